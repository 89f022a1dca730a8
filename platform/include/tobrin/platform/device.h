// Read-only block devices: image files, real block devices, memory buffers.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tobrin::platform {

enum class ReadStatus { ok, short_read, failed };

struct ReadResult {
    ReadStatus status = ReadStatus::failed;
    std::size_t bytes = 0;  // bytes delivered into the buffer
    bool ok() const { return status == ReadStatus::ok; }
};

// A source of sectors. Implementations never write to what they read from.
class BlockDevice {
  public:
    virtual ~BlockDevice() = default;
    virtual std::uint64_t size() const = 0;
    // Fills `out` from `offset`. Past the end the read is short; an I/O error fails it.
    virtual ReadResult read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

// Fills `out` entirely from `offset` of a device or handle; a short or failed read
// is false. The one way every layer reads bytes it cannot do without.
template <class Source>
bool read_exact(const Source& source, std::uint64_t offset, std::span<std::uint8_t> out) {
    const ReadResult result = source.read_at(offset, out);
    return result.ok() && result.bytes == out.size();
}

// `length` bytes from `offset`; none when the source cannot give them all (or has fewer).
template <class Source>
std::optional<std::vector<std::uint8_t>> read_bytes(const Source& source, std::uint64_t offset,
                                                    std::uint64_t length) {
    if (length > source.size()) return std::nullopt;
    std::vector<std::uint8_t> bytes(length);
    if (!read_exact(source, offset, bytes)) return std::nullopt;
    return bytes;
}

// Fills `out` from `offset` through `read_exact` (bool(offset, span)): in one read when
// it succeeds, else `unit` bytes at a time, zeroing each unit the source will not give
// so that every later byte keeps its offset. Returns the bytes zeroed: the one policy
// every extraction follows for unreadable clusters.
template <class ReadExact>
std::uint64_t fill_or_zero(ReadExact&& read_exact, std::uint64_t offset,
                           std::span<std::uint8_t> out, std::uint64_t unit) {
    if (read_exact(offset, out)) return 0;
    if (unit == 0) unit = out.size();
    std::uint64_t zeroed = 0;
    for (std::uint64_t at = 0; at < out.size(); at += unit) {
        const auto piece = out.subspan(at, std::min<std::uint64_t>(unit, out.size() - at));
        if (!read_exact(offset + at, piece)) {
            std::fill(piece.begin(), piece.end(), std::uint8_t{0});
            zeroed += piece.size();
        }
    }
    return zeroed;
}

// Opens an image file or block device read-only. On failure returns null, sets
// `error` to a sentence naming the path and, when given, `error_number` to the
// system's error code.
std::shared_ptr<BlockDevice> open_file_device(const std::string& path, std::string& error,
                                              int* error_number = nullptr);

// A device over bytes held in memory, for tests and fuzzers. Ranges marked with
// fail_reads() behave like unreadable sectors.
class MemoryDevice final : public BlockDevice {
  public:
    explicit MemoryDevice(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    ReadResult read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;
    void fail_reads(std::uint64_t offset, std::uint64_t length);

  private:
    struct Range {
        std::uint64_t offset, length;
    };
    std::vector<std::uint8_t> bytes_;
    std::vector<Range> bad_;
};

// While one lives on a thread, every read that thread makes from an image or block
// device fails at once as soon as `keep_going` reads 0. The engines read much of a
// disk before they report a first line (the whole MFT, a partition's layout) and
// listen to nothing but their line callbacks; a read that fails is what they
// already handle, so this is how a scan told to stop leaves the engine promptly.
class ReadsStopWhenCleared {
  public:
    explicit ReadsStopWhenCleared(const std::atomic<std::int32_t>& keep_going);
    ~ReadsStopWhenCleared();
    ReadsStopWhenCleared(const ReadsStopWhenCleared&) = delete;
    ReadsStopWhenCleared& operator=(const ReadsStopWhenCleared&) = delete;

  private:
    const std::atomic<std::int32_t>* previous_;
};

// A window [start, start + length) of another device, as a partition is of its disk.
class SliceDevice final : public BlockDevice {
  public:
    SliceDevice(std::shared_ptr<const BlockDevice> base, std::uint64_t start, std::uint64_t length);
    std::uint64_t size() const override { return length_; }
    ReadResult read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

  private:
    std::shared_ptr<const BlockDevice> base_;
    std::uint64_t start_, length_;
};

}  // namespace tobrin::platform
