// The preview's fixed-size work file, reached through a read-write mapping
// while holding an exclusive lock, so two users of the file never mix, and the
// names it takes in the preview's own directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tobrin::shell {

// Creates or truncates the file and extends it to `size` zero bytes.
bool CreateSizedFile(const std::string& path, std::uint64_t size);
// Sets the first `length` bytes of an existing file to zero (growing it if shorter).
bool ZeroFileContents(const std::string& path, std::uint64_t length);
// Copies min(data.size(), file_size) bytes of `data` to the start of an
// existing file, which is at least `file_size` bytes long afterwards.
bool WriteFileContents(const std::string& path, std::uint64_t file_size,
                       std::span<const std::byte> data);
// True when the file exists and cannot be locked and mapped for exclusive read-write use.
bool IsFileInUse(const std::string& path);

// The work file is always this long: the largest file a preview shows.
constexpr std::uint64_t kWorkFileSize = 10'485'760;
constexpr std::string_view kWorkFileName = "ViewFile.tmp";
constexpr std::string_view kTextWorkFileName = "ViewFile.txt";

// The preview's own directory, $XDG_CACHE_HOME/tobrin/preview (by default
// ~/.cache/tobrin/preview); what is missing of it is made with mode 0700. Empty,
// with `error` set, when it cannot be made. The names a previewed file brings
// from the disk stay inside it, away from the program's own files.
std::string PreviewDirectory(std::string& error);

// The one work file of a preview directory under the name the current view needs:
// "ViewFile.tmp" at rest, "ViewFile.txt" for text, the previewed file's own name
// for pictures. Toolkit-free; called on the UI thread.
class WorkFile {
  public:
    explicit WorkFile(std::string directory = {});

    const std::string& directory() const { return directory_; }
    const std::string& current_name() const { return current_; }
    std::string current_path() const { return PathOf(current_); }
    std::string base_path() const { return PathOf(kWorkFileName); }

    // Back to "ViewFile.tmp" without touching the file, as a new preview starts.
    void Reset() { current_ = kWorkFileName; }
    // Renames the file back to "ViewFile.tmp"; false when that failed.
    bool RestoreBaseName();
    // Restores the base name, then renames the file to `name`, made one harmless
    // path component (SafeComponent); false when either rename failed.
    bool RenameTo(std::string_view name);

  private:
    std::string PathOf(std::string_view name) const;

    std::string directory_;
    std::string current_{kWorkFileName};
};

}  // namespace tobrin::shell
