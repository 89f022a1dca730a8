// Target files, heap blocks handed across library boundaries, and shell services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "tobrin/platform/file_times.h"

namespace tobrin::platform {

// A new file opened for writing; creation fails when the path exists.
class OutputFile {
  public:
    static std::optional<OutputFile> create_new(const std::string& path);
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    ~OutputFile();
    // Writes all bytes; false when the system wrote fewer.
    bool write(std::span<const std::uint8_t> bytes);
    // As set_recorded_times, once the last byte is written.
    bool set_times(const RecordedTimes& times);

  private:
    explicit OutputFile(int fd) : fd_(fd) {}
    int fd_;
};

// Zeroed block for buffers that an engine hands to its caller; null on failure.
void* heap_alloc(std::size_t bytes);
void heap_free(void* block);

// The user's desktop folder: XDG_DESKTOP_DIR, else ~/Desktop; empty when neither exists.
std::string desktop_directory();

// Which whole disk a recovery reads from and which one a target directory lies on,
// named as sysfs names them ("sda", "nvme0n1"); empty when there is none to name: an
// image file, a file system without a block device behind it, or no sysfs entry.
// `sysfs` is the root of the sysfs tree; tests hand in a tree of their own.
std::string whole_disk_of_device(const std::string& device_path, const std::string& sysfs = "/sys");
std::string whole_disk_holding(const std::string& directory, const std::string& sysfs = "/sys");

// Opens a folder in the system file browser (xdg-open). Tests replace the opener.
using FolderOpener = std::function<void(const std::string& folder)>;
void set_folder_opener(FolderOpener opener);
void open_in_file_browser(const std::string& folder);

}  // namespace tobrin::platform
