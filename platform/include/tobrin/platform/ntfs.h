// NTFS on-disk rules shared by everything that reads MFT records: update-sequence
// fixups and mapping pairs (run lists).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "tobrin/formats/bytes.h"

namespace tobrin {

struct NtfsRun {
    std::int64_t first_cluster = 0;  // absolute
    std::int64_t cluster_count = 0;
};

// Decodes the mapping pairs at the start of `pairs` up to the terminating 0 header.
// Fails (nullopt) on a pair that runs past the buffer, a field wider than 8 bytes, a
// negative length, a zero offset (sparse run), or a cluster number that leaves the
// signed 64-bit range or goes below 0.
std::optional<std::vector<NtfsRun>> decode_ntfs_runs(Bytes pairs);

// An attribute's bytes (the MFT's, a bitmap's) as one logical stream over its runs, so
// that a record split across two runs is read from both.
class NtfsRunStream {
  public:
    NtfsRunStream(const std::vector<NtfsRun>& runs, std::uint64_t cluster_size) {
        for (const NtfsRun& run : runs) {
            const std::uint64_t length = static_cast<std::uint64_t>(run.cluster_count) * cluster_size;
            if (length == 0) continue;
            extents_.push_back({size_, static_cast<std::uint64_t>(run.first_cluster) * cluster_size,
                                length});
            size_ += length;
        }
    }

    std::uint64_t size() const { return size_; }

    // Fills `out` from logical `offset` through `read_device(device_offset, piece)` for each
    // piece; false when the range leaves the stream or a device read fails.
    template <typename ReadDevice>
    bool read(std::uint64_t offset, MutableBytes out, ReadDevice&& read_device) const {
        auto extent =
            std::upper_bound(extents_.begin(), extents_.end(), offset,
                             [](std::uint64_t at, const Extent& e) { return at < e.logical; });
        if (extent == extents_.begin()) return false;
        --extent;
        while (!out.empty()) {
            if (extent == extents_.end()) return false;
            const std::uint64_t within = offset - extent->logical;
            const std::uint64_t piece = std::min<std::uint64_t>(out.size(), extent->length - within);
            if (!read_device(extent->physical + within, out.first(piece))) return false;
            out = out.subspan(piece);
            offset += piece;
            ++extent;
        }
        return true;
    }

  private:
    struct Extent {
        std::uint64_t logical, physical, length;
    };
    std::vector<Extent> extents_;
    std::uint64_t size_ = 0;
};

// Checks the update-sequence words at the end of every 512-byte block of a record (the
// block size whatever the sector size) and, only when all match, puts the saved words
// back. False, with the record untouched, for a torn or malformed record.
bool apply_ntfs_fixups(MutableBytes record);

constexpr std::uint32_t kNtfsDataAttribute = 0x80;
constexpr std::uint32_t kNtfsBitmapAttribute = 0xB0;

// The first unnamed attribute of `type` in a record whose fixups are applied; none when
// the record has none or its attribute chain breaks off before it.
std::optional<Bytes> find_ntfs_attribute(Bytes record, std::uint32_t type);
// The run list of a non-resident attribute; none for a resident one or broken pairs.
std::optional<std::vector<NtfsRun>> ntfs_attribute_runs(Bytes attribute);
// The value of a resident attribute; none for a non-resident one or a value out of bounds.
std::optional<Bytes> ntfs_resident_value(Bytes attribute);

}  // namespace tobrin
