/*
 * Copies a file's data from a volume device, extent by extent, either into an output file one
 * allocation unit at a time or into one zeroed heap block. Unreadable data does not stop the copy:
 * read_or_zero fills it with zeros, and its result feeds unreadable_bytes. In both paths, bytes
 * between the initialized size and the file size end up as zeros. Any extent reaching past end_
 * stops the copy with CopyFault::outside.
 */
#include "tobrin/platform/extents.h"

#include <algorithm>

#include "tobrin/platform/device.h"

namespace tobrin::platform {
namespace {

// Buffers are capped at the largest 32-bit size; to_buffer refuses more with too_large.
constexpr std::uint64_t kMaxBufferBytes = std::numeric_limits<std::uint32_t>::max();

}  // namespace

bool ExtentCopier::inside(const Extent& extent) const {
    // Written as a subtraction so that offset + length cannot wrap: an extent is inside only when
    // it ends at or before end_.
    return extent.offset <= end_ && extent.length <= end_ - extent.offset;
}

std::uint64_t ExtentCopier::read_or_zero(std::uint64_t offset, MutableBytes out) const {
    return fill_or_zero(
        [this](std::uint64_t at, MutableBytes piece) { return device_.read(at, piece).ok(); },
        offset, out, unit_);
}

formats::Outcome<CopiedFile, CopyFault> ExtentCopier::to_file(
    const FileExtents& file, OutputFile& out, const std::function<bool()>& progress) const {
    // A zero unit would keep the loops from advancing and would divide by zero, so it is refused
    // first.
    if (unit_ == 0) return CopyFault::outside;
    CopiedFile copied;
    std::vector<std::uint8_t> unit(unit_);
    std::uint64_t at = 0;  // file offset of the unit in hand
    for (const Extent& extent : file.extents) {
        if (!inside(extent)) return CopyFault::outside;
        for (std::uint64_t within = 0; within < extent.length && at < file.size; within += unit_) {
            // The last chunk is cut to the file size. Example: a 5000-byte file with 4096-byte
            // units writes 4096 bytes, then 904, even when its extents hold more.
            const std::uint64_t chunk = std::min(file.size - at, unit_);
            // Past the initialized size nothing was ever written: no read, nothing lost.
            if (at >= file.initialized) {
                std::fill(unit.begin(), unit.end(), std::uint8_t{0});
            } else if (read_or_zero(extent.offset + within, unit) != 0) {
                copied.unreadable_bytes += chunk;
            }
            // Zeroes the part of this unit past the initialized size when that boundary falls
            // inside it.
            zero_uninitialized(unit, at, file.initialized, file.size);
            if (!out.write(Bytes(unit).first(chunk))) return CopyFault::write_failed;
            at += chunk;
            // Progress is asked after every unit. A file that has just been completed returns
            // before a stop request can mark it stopped.
            const bool go_on = !progress || progress();
            if (at == file.size) return copied;
            if (!go_on) {
                copied.stopped = true;
                return copied;
            }
        }
    }
    return copied;
}

formats::Outcome<CopiedBuffer, CopyFault> ExtentCopier::to_buffer(const FileExtents& file,
                                                                  std::uint64_t max_units) const {
    if (unit_ == 0) return CopyFault::outside;
    std::uint64_t held = 0;
    for (const Extent& extent : file.extents) {
        if (!inside(extent)) return CopyFault::outside;
        held += extent.length / unit_;
    }
    // No file holds more units than its volume.
    const std::uint64_t units = std::min({held, max_units, end_ / unit_});
    // Checked by division so that units × unit_ cannot overflow.
    if (units > kMaxBufferBytes / unit_) return CopyFault::too_large;
    CopiedBuffer buffer;
    buffer.block.reset(static_cast<std::uint8_t*>(heap_alloc(units * unit_)));
    if (!buffer.block) return CopyFault::too_large;
    for (const Extent& extent : file.extents) {
        // Each extent contributes at most what is left of the block, so the last extent may be cut
        // and later ones skipped.
        const std::uint64_t piece = std::min(extent.length, units * unit_ - buffer.bytes);
        if (piece == 0) break;
        buffer.unreadable_bytes +=
            read_or_zero(extent.offset, MutableBytes(buffer.block.get() + buffer.bytes, piece));
        buffer.bytes += piece;
    }
    // The buffer starts at file offset 0, so every byte past the initialized size is zeroed.
    zero_uninitialized(MutableBytes(buffer.block.get(), buffer.bytes), 0, file.initialized,
                       file.size);
    return buffer;
}

void zero_uninitialized(MutableBytes piece, std::uint64_t at, std::uint64_t initialized,
                        std::uint64_t size) {
    const auto clamp = [&](std::uint64_t offset) {
        // Maps a file offset into the piece. Example: piece at 4096 of 4096 bytes, initialized
        // 5000, size 9000 zeroes piece bytes 904 to 4096.
        return static_cast<std::ptrdiff_t>(std::clamp(offset, at, at + piece.size()) - at);
    };
    // Nothing is zeroed when all bytes are initialized, or when the piece's end would pass the
    // 64-bit range.
    if (initialized >= size || piece.size() > UINT64_MAX - at) return;
    std::fill(piece.begin() + clamp(initialized), piece.begin() + clamp(size), 0);
}

}  // namespace tobrin::platform
