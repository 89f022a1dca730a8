/*
 * Linux services for the engines: exclusive creation and full writes of output files, zeroed heap
 * blocks, naming the whole disk behind a device or directory through sysfs, finding the desktop
 * folder, and opening a folder in the file browser. The folder opener is process-wide state behind
 * a mutex. Tests set it with set_folder_opener; when it is empty, open_in_file_browser runs
 * xdg-open in a detached grandchild.
 */
#include "tobrin/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace tobrin::platform {

std::optional<OutputFile> OutputFile::create_new(const std::string& path) {
    // O_EXCL with O_CREAT makes creation fail when anything, a symlink included, already exists at
    // the path, so no existing file is overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return std::nullopt;
    return OutputFile(fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(other.fd_) {
    // The moved-from object holds -1, so its destructor closes nothing.
    other.fd_ = -1;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::write(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 also counts as failure, so a write that makes no progress cannot loop
        // forever.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// /sys/dev/block/MAJ:MIN links to the device's folder; a partition's folder holds a
// "partition" file and sits inside its disk's folder.
std::string whole_disk_of(dev_t device, const std::string& sysfs) {
    namespace fs = std::filesystem;
    // Example: device 8:1 looks up SYSFS/dev/block/8:1. canonical resolves the link, so the folder
    // and parent names below are the real ones.
    const fs::path link = fs::path(sysfs) / "dev" / "block" /
                          (std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    std::error_code error;
    const fs::path folder = fs::canonical(link, error);
    if (error) return {};
    // A partition's folder (say sda1) sits in its disk's folder, so the parent's name is the whole
    // disk.
    if (fs::exists(folder / "partition", error)) return folder.parent_path().filename().string();
    return folder.filename().string();
}

}  // namespace

std::string whole_disk_of_device(const std::string& device_path, const std::string& sysfs) {
    struct stat info {};
    // Only a block device node names a disk; st_rdev is the device the node stands for.
    if (::stat(device_path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return {};
    return whole_disk_of(info.st_rdev, sysfs);
}

std::string whole_disk_holding(const std::string& directory, const std::string& sysfs) {
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) return {};
    // st_dev is the device holding the directory's file system; with no sysfs entry for it, the
    // result is empty.
    return whole_disk_of(info.st_dev, sysfs);
}

void* heap_alloc(std::size_t bytes) {
    // calloc zeroes the block. A request for 0 bytes still gets a 1-byte block, so a null result
    // means only failure.
    return std::calloc(bytes ? bytes : 1, 1);
}

void heap_free(void* block) {
    std::free(block);
}

namespace {

// XDG_DESKTOP_DIR as user-dirs.dirs writes it: XDG_DESKTOP_DIR="$HOME/Desktop".
std::string xdg_desktop(const std::string& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string dirs =
        (config && *config ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
    std::ifstream in(dirs);
    for (std::string line; std::getline(in, line);) {
        const std::string key = "XDG_DESKTOP_DIR=\"";
        // Only a line that starts exactly with the key and ends in a quote counts, and the first
        // such line wins; indented or commented lines are skipped.
        if (!line.starts_with(key) || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // $HOME is replaced only as a prefix: "$HOME/Desktop" becomes HOME followed by "/Desktop".
        if (value.starts_with("$HOME")) value = home + value.substr(5);
        return value;
    }
    return {};
}

std::mutex g_opener_mutex;
FolderOpener g_opener;

}  // namespace

std::string desktop_directory() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    std::error_code ec;
    // The XDG entry is tried first and used only if it names an existing directory; an error from
    // is_directory counts as "not a directory".
    for (const std::string& candidate : {xdg_desktop(home), std::string(home) + "/Desktop"}) {
        if (!candidate.empty() && std::filesystem::is_directory(candidate, ec)) return candidate;
    }
    return {};
}

void set_folder_opener(FolderOpener opener) {
    std::lock_guard lock(g_opener_mutex);
    g_opener = std::move(opener);
}

void open_in_file_browser(const std::string& folder) {
    FolderOpener opener;
    {
        std::lock_guard lock(g_opener_mutex);
        // Copied under the lock and called outside it, so an opener may itself call
        // set_folder_opener without deadlock.
        opener = g_opener;
    }
    if (opener) {
        opener(folder);
        return;
    }
    // Detached through a short-lived child so that no zombie is left behind.
    const pid_t child = ::fork();
    // The child forks a grandchild to run xdg-open and exits at once. The parent reaps only the
    // child, and the grandchild, now orphaned, is reaped by init. If exec fails, the grandchild
    // also reaches _exit(0).
    if (child == 0) {
        if (::fork() == 0) {
            ::execlp("xdg-open", "xdg-open", folder.c_str(), static_cast<char*>(nullptr));
        }
        ::_exit(0);
    }
    // A failed fork opens nothing and reports nothing.
    if (child > 0) ::waitpid(child, nullptr, 0);
}

}  // namespace tobrin::platform
