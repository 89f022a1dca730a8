/*
 * Provides the block devices the engines read from: a descriptor on an image file or block device
 * read with pread, an in-memory byte vector with injectable failing ranges, and a window onto
 * another device. All three clamp a read to the device's end and report short_read when fewer
 * bytes than were asked for come back. A thread can register a continue flag with
 * ReadsStopWhenCleared. Once that flag reads zero, FileDevice reads on that thread fail before
 * their next pread.
 */
#include "tobrin/platform/device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tobrin::platform {
namespace {

// The continue flag the reads of this thread answer to; null: none.
thread_local const std::atomic<std::int32_t>* t_keep_going = nullptr;

bool reads_stopped() {
    // Reads on a thread with no registered flag never stop.
    return t_keep_going && t_keep_going->load(std::memory_order_relaxed) == 0;
}

// Clamps a read of `wanted` bytes at `offset` to a device of `size` bytes.
std::size_t readable_bytes(std::uint64_t size, std::uint64_t offset, std::size_t wanted) {
    // Example: size 1000, offset 900, wanted 512 gives 100. An offset at or past the end gives 0,
    // which finish reports as a short read of 0 bytes unless 0 were wanted.
    if (offset >= size) return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, size - offset));
}

ReadResult finish(std::size_t delivered, std::size_t wanted) {
    // Compared with the caller's full request rather than the clamped count, so a read cut at the
    // device's end reports short_read.
    return {delivered == wanted ? ReadStatus::ok : ReadStatus::short_read, delivered};
}

class FileDevice final : public BlockDevice {
  public:
    FileDevice(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileDevice() override { ::close(fd_); }
    FileDevice(const FileDevice&) = delete;
    FileDevice& operator=(const FileDevice&) = delete;

    std::uint64_t size() const override { return size_; }

    ReadResult read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        const std::size_t wanted = readable_bytes(size_, offset, out.size());
        std::size_t done = 0;
        while (done < wanted) {
            // Checked before each pread, so a cleared flag stops a long read between pieces;
            // `done` still reports the bytes already read.
            if (reads_stopped()) return {ReadStatus::failed, done};
            const ssize_t n =
                ::pread(fd_, out.data() + done, wanted - done, static_cast<off_t>(offset + done));
            // An interrupted call is retried. A return of 0 means the file ended before the size
            // recorded at open, and the read ends as a short read.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return {ReadStatus::failed, done};
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return finish(done, out.size());
    }

  private:
    int fd_;
    std::uint64_t size_;
};

}  // namespace

std::shared_ptr<BlockDevice> open_file_device(const std::string& path, std::string& error,
                                              int* error_number) {
    // Fills `error` and, only when the caller passed a pointer, the error code.
    const auto fail = [&](std::string message, int code) {
        error = std::move(message);
        if (error_number) *error_number = code;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        fail("cannot open disk " + path + ": " + std::strerror(code), code);
        return nullptr;
    }
    struct stat st {};
    std::uint64_t size = 0;
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        fail("cannot read disk " + path + ": " + std::strerror(code), code);
        ::close(fd);
        return nullptr;
    }
    // A block device's size comes from BLKGETSIZE64. A failed query leaves it 0, so every read of
    // that device returns short_read with no bytes. An image file's size is its length at open
    // time.
    if (S_ISBLK(st.st_mode)) {
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0) size = 0;
    } else if (S_ISREG(st.st_mode)) {
        size = static_cast<std::uint64_t>(st.st_size);
    } else {
        // Any other kind of file, such as a directory or character device, is reported with
        // ENOTBLK.
        fail("cannot use " + path + ": not an image file or block device", ENOTBLK);
        ::close(fd);
        return nullptr;
    }
    // The descriptor passes to FileDevice, which closes it when the last shared owner lets go.
    return std::make_shared<FileDevice>(fd, size);
}

ReadsStopWhenCleared::ReadsStopWhenCleared(const std::atomic<std::int32_t>& keep_going)
    : previous_(t_keep_going) {
    t_keep_going = &keep_going;
}

ReadsStopWhenCleared::~ReadsStopWhenCleared() {
    t_keep_going = previous_;
}

ReadResult MemoryDevice::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    const std::size_t n = readable_bytes(bytes_.size(), offset, out.size());
    for (const Range& bad : bad_) {
        // If the clamped read overlaps any failing range at all, a default ReadResult is returned
        // and nothing is copied.
        if (offset < bad.offset + bad.length && bad.offset < offset + n) return {};
    }
    if (n > 0) std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
    return finish(n, out.size());
}

void MemoryDevice::fail_reads(std::uint64_t offset, std::uint64_t length) {
    bad_.push_back({offset, length});
}

SliceDevice::SliceDevice(std::shared_ptr<const BlockDevice> base, std::uint64_t start,
                         std::uint64_t length)
    : base_(std::move(base)), start_(start), length_(length) {
    const std::uint64_t base_size = base_->size();
    // The window is clamped to the base device. Example: base 1000 bytes, start 900, length 500
    // gives start 900 and length 100. A start past the end gives an empty slice.
    start_ = std::min(start_, base_size);
    length_ = std::min(length_, base_size - start_);
}

ReadResult SliceDevice::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    const std::size_t n = readable_bytes(length_, offset, out.size());
    // Only the part inside the window is read. A failed base read is passed on unchanged;
    // otherwise the result is measured against the full request.
    ReadResult r = base_->read_at(start_ + offset, out.first(n));
    if (r.status == ReadStatus::failed) return r;
    return finish(r.bytes, out.size());
}

}  // namespace tobrin::platform
