/*
 * Gives the integrity tests their fixture disks, content digests of files and folder trees, and
 * the list of this process's descriptors open on a file, read from Linux procfs. fixture_images
 * pairs each image with its sector size, and Image::disk_argument renders that pair for --disk.
 * file_digest runs an external script in a child process and keeps the first 64 characters it
 * prints. tree_listing uses file_digest for each regular file. writable_descriptors and
 * descriptors_on both filter the (descriptor, flags) pairs that open_on collects from
 * /proc/self/fd and /proc/self/fdinfo.
 */
#include "integrity_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tobrin/testing/fixtures.h"

namespace tobrin::integrity {
namespace fs = std::filesystem;

std::string Image::disk_argument() const {
    // 512 is the default, so it adds no suffix: a 512-byte image gives "ntfs.img" and the
    // 4096-byte one gives "fat32-4k.img@4096".
    return sector_size == 512 ? path.string() : path.string() + "@" + std::to_string(sector_size);
}

std::vector<Image> fixture_images() {
    // The folder is found through a file that is known to be there, so fixture_path's own check
    // for a missing file applies.
    const fs::path folder = testing::fixture_path("ntfs.img").parent_path();
    std::vector<Image> images;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".img") continue;
        // fat32-4k.img is the only image that gets 4096-byte sectors, matched by its exact file
        // name; every other .img is read as 512.
        const bool big_sectors = entry.path().filename() == "fat32-4k.img";
        images.push_back({entry.path(), big_sectors ? 4096u : 512u});
    }
    // directory_iterator yields entries in no fixed order, so sorting by path keeps the run order,
    // and the SCOPED_TRACE output, the same on every run.
    std::sort(images.begin(), images.end(),
              [](const Image& a, const Image& b) { return a.path < b.path; });
    return images;
}

// image_digest.py rather than the test library's portable SHA-256: the images claim
// gigabytes, mostly holes, and are digested several times per run, sanitized builds
// too; the script reads only the extents that hold data.
std::string file_digest(const fs::path& path) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child == 0) {
        // The child sends its stdout into the pipe and then closes both original ends, so the
        // parent's read ends only when the script exits.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(TOBRIN_PYTHON, TOBRIN_PYTHON, TOBRIN_IMAGE_DIGEST, path.c_str(),
              static_cast<char*>(nullptr));
        // This line is reached only if execl fails. 127 is a non-zero exit status, so the parent
        // throws.
        _exit(127);
    }
    // The parent must close its copy of the write end, or read would never return 0 and the loop
    // would block forever.
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // The call fails on a fork error, on an abnormal or non-zero exit, or when the script prints
    // fewer than 64 characters. Anything after the first 64 characters, such as a trailing
    // newline, is dropped.
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.size() < 64) {
        throw std::runtime_error("image_digest.py failed on " + path.string());
    }
    return text.substr(0, 64);
}

namespace {

// The descriptors of this process open on `path`, with their open flags.
std::vector<std::pair<int, int>> open_on(const fs::path& path) {
    std::vector<std::pair<int, int>> found;
    // fs::canonical throws if the path does not exist. The link targets in /proc/self/fd are
    // absolute and resolved, so they are compared with the canonical form.
    const fs::path wanted = fs::canonical(path);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        // Descriptors whose link cannot be read are skipped, for example one closed while the
        // folder is being listed.
        if (error || target != wanted) continue;
        const std::string fd = entry.path().filename().string();
        std::ifstream info("/proc/self/fdinfo/" + fd);
        std::string key;
        std::string value;
        // Each fdinfo line is read as key/value pairs. The "flags:" value is written in octal,
        // hence base 8.
        while (info >> key >> value) {
            if (key == "flags:") found.emplace_back(std::stoi(fd), std::stoi(value, nullptr, 8));
        }
    }
    return found;
}

}  // namespace

std::vector<int> writable_descriptors(const fs::path& path) {
    std::vector<int> writable;
    for (const auto& [fd, flags] : open_on(path)) {
        // Only the access-mode bits count. For example, flags 0100002 masks to 2 (O_RDWR), which
        // is writable, while 0100000 masks to O_RDONLY and is not.
        if ((flags & O_ACCMODE) != O_RDONLY) writable.push_back(fd);
    }
    return writable;
}

std::size_t descriptors_on(const fs::path& path) {
    return open_on(path).size();
}

std::vector<std::string> tree_listing(const fs::path& root) {
    std::vector<std::string> rows;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        // Links are tested first, because is_regular_file follows a link. A link to a file would
        // otherwise be digested through its target.
        if (entry.is_symlink()) {
            rows.push_back(relative + " -> " + fs::read_symlink(entry.path()).string());
        } else if (entry.is_regular_file()) {
            rows.push_back(relative + " " + file_digest(entry.path()));
        } else {
            // Anything that is neither a link nor a regular file, mostly a folder, is recorded by
            // name with a trailing slash. This way an empty folder still shows in the listing.
            rows.push_back(relative + "/");
        }
    }
    // The rows are sorted, so two listings of the same tree compare equal whatever order the
    // iterator used.
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace tobrin::integrity
