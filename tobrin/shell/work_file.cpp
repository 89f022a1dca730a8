/*
 * Keeps the preview's work file in a usable state: each operation opens the file with a
 * non-blocking exclusive flock, resizes it with ftruncate and works on it through a shared
 * read-write mmap. A LockedFile is built first and a Mapping second, so the mapping is released
 * before the descriptor closes and the lock drops. PreviewDirectory finds or makes the directory
 * the file lives in. WorkFile renames that one file there, and every rename to a view's name
 * starts from the base name.
 */
#include "work_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "target_names.h"

namespace tobrin::shell {
namespace {

// An open descriptor holding an exclusive lock on its file.
class LockedFile {
  public:
    static std::optional<LockedFile> Open(const std::string& path, int flags) {
        // O_RDWR is always added because the mapping is PROT_WRITE with MAP_SHARED. The 0644 mode
        // only matters when the caller passes O_CREAT.
        LockedFile file(::open(path.c_str(), flags | O_RDWR | O_CLOEXEC, 0644));
        // LOCK_NB makes a file locked by another holder fail at once instead of waiting, and
        // IsFileInUse relies on that. On failure the destructor of `file` closes any open
        // descriptor.
        if (file.fd_ < 0 || ::flock(file.fd_, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
        return file;
    }
    // Leaving -1 behind means only one object ever closes the descriptor.
    LockedFile(LockedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    LockedFile& operator=(LockedFile&&) = delete;
    ~LockedFile() {
        if (fd_ >= 0) ::close(fd_);
    }

    int fd() const { return fd_; }

    std::optional<std::uint64_t> Size() const {
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || info.st_size < 0) return std::nullopt;
        return static_cast<std::uint64_t>(info.st_size);
    }

    bool Resize(std::uint64_t size) const {
        // Sizes above off_t's maximum are refused before the cast, so the cast cannot change the
        // value.
        return size <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) &&
               ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
    }

    bool GrowTo(std::uint64_t size) const {
        const auto current = Size();
        // This only grows the file: a 20 MiB file asked for 10 MiB stays 20 MiB. It fails when the
        // size cannot be read.
        return current && (*current >= size || Resize(size));
    }

  private:
    explicit LockedFile(int fd) : fd_(fd) {}
    int fd_;
};

// A shared read-write mapping of a file's first bytes.
class Mapping {
  public:
    static std::optional<Mapping> Map(const LockedFile& file, std::uint64_t length) {
        // mmap rejects a zero length, so an empty request gives a null mapping, which the
        // destructor skips.
        if (length == 0) return Mapping(nullptr, 0);
        // Where size_t is 32 bits, a length over 4 GiB cannot be mapped.
        if (length > std::numeric_limits<std::size_t>::max()) return std::nullopt;
        const auto size = static_cast<std::size_t>(length);
        // MAP_SHARED makes writes through bytes() land in the file itself.
        void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.fd(), 0);
        if (address == MAP_FAILED) return std::nullopt;
        return Mapping(static_cast<std::byte*>(address), size);
    }
    Mapping(Mapping&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    Mapping& operator=(Mapping&&) = delete;
    ~Mapping() {
        if (data_ != nullptr) ::munmap(data_, size_);
    }

    std::span<std::byte> bytes() const { return {data_, size_}; }

  private:
    Mapping(std::byte* data, std::size_t size) : data_(data), size_(size) {}
    std::byte* data_;
    std::size_t size_;
};

// Locks an existing file, grows it to `length` and maps that much of it.
template <typename Use>
bool WithMappedFile(const std::string& path, std::uint64_t length, Use use) {
    const auto file = LockedFile::Open(path, 0);
    // No O_CREAT is passed, so a missing file makes this fail.
    if (!file || !file->GrowTo(length)) return false;
    const auto mapping = Mapping::Map(*file, length);
    if (!mapping) return false;
    // `use` runs while both the lock and the mapping are held.
    use(mapping->bytes());
    return true;
}

// An absolute directory from the environment, else empty.
std::string AbsoluteDirectory(const char* variable) {
    const char* value = std::getenv(variable);
    // A relative or empty value counts as unset.
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

}  // namespace

bool CreateSizedFile(const std::string& path, std::uint64_t size) {
    // The mapping at the end only proves the file can be mapped. It is released at once, before
    // the lock.
    const auto file = LockedFile::Open(path, O_CREAT);
    // Truncating first leaves no old bytes behind the new end.
    return file && file->Resize(0) && file->Resize(size) && Mapping::Map(*file, size).has_value();
}

bool ZeroFileContents(const std::string& path, std::uint64_t length) {
    return WithMappedFile(
        path, length, [](std::span<std::byte> bytes) { std::ranges::fill(bytes, std::byte{0}); });
}

bool WriteFileContents(const std::string& path, std::uint64_t file_size,
                       std::span<const std::byte> data) {
    return WithMappedFile(path, file_size, [data](std::span<std::byte> bytes) {
        // At most the mapped length is copied, so data past file_size is dropped and shorter data
        // leaves the rest of the file untouched.
        std::copy_n(data.begin(), std::min(bytes.size(), data.size()), bytes.begin());
    });
}

bool IsFileInUse(const std::string& path) {
    struct stat info {};
    // A file that does not exist counts as not in use.
    if (::stat(path.c_str(), &info) != 0) return false;
    const auto file = LockedFile::Open(path, 0);
    // Both a lock held elsewhere and any other open failure report the file as in use.
    if (!file) return true;
    const auto size = file->Size();
    // A zero-size file maps as an empty mapping, so it counts as free.
    return !size || !Mapping::Map(*file, *size);
}

std::string PreviewDirectory(std::string& error) {
    std::string cache = AbsoluteDirectory("XDG_CACHE_HOME");
    if (cache.empty()) {
        const std::string home = AbsoluteDirectory("HOME");
        if (home.empty()) {
            error = "no home folder is set (HOME)";
            return {};
        }
        cache = home + "/.cache";
    }
    std::string path;
    // Each level is made in turn, so the cache directory is only created when its parent exists.
    // EEXIST is tolerated at every step.
    for (const std::string& part : {cache, std::string("/tobrin"), std::string("/preview")}) {
        path += part;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            error = path + ": " + std::strerror(errno);
            return {};
        }
    }
    struct stat info {};
    // EEXIST is also returned when a non-directory sits at the path, hence this final check.
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = path + ": not a folder";
        return {};
    }
    return path;
}

WorkFile::WorkFile(std::string directory) : directory_(std::move(directory)) {}

std::string WorkFile::PathOf(std::string_view name) const {
    std::string path = directory_;
    path += '/';
    path += name;
    return path;
}

// File names on Linux differ by case, so only the very same name needs no rename.
bool WorkFile::RestoreBaseName() {
    // The comparison is exact, so "viewfile.tmp" would still be renamed.
    if (current_ == kWorkFileName) return true;
    if (std::rename(current_path().c_str(), base_path().c_str()) != 0) return false;
    current_ = kWorkFileName;
    return true;
}

bool WorkFile::RenameTo(std::string_view name) {
    // The rename always starts from the base name, so a file that currently carries a picture's
    // name is brought back first.
    if (!RestoreBaseName()) return false;
    const std::string safe = SafeComponent(name);
    // If this rename fails, current_ is left at the base name that the restore just set.
    if (std::rename(base_path().c_str(), PathOf(safe).c_str()) != 0) return false;
    current_ = safe;
    return true;
}

}  // namespace tobrin::shell
