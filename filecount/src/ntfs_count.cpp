/*
 * Estimates the deleted files an NTFS scan reports, by counting MFT records that are neither in
 * use nor folders and that are base records with a name or an attribute list. Record 0 must read
 * and pass its fixup, because it yields both the MFT's run list and its own bitmap. The records
 * are then walked in blocks of about 1 MiB, and a block the bitmap marks as wholly in use is
 * skipped without being read. Anything the walk passes over is discarded, since the result is only
 * an estimate.
 */
#include <algorithm>
#include <optional>
#include <vector>

#include "counters.h"
#include "tobrin/formats/ntfs_mft.h"
#include "tobrin/platform/boot_sector.h"
#include "tobrin/platform/device_reader.h"

namespace filecount {
namespace {

using tobrin::Bytes;
using tobrin::MutableBytes;
using tobrin::platform::BlockDevice;
namespace ntfs = tobrin::formats::ntfs;

// About 1 MiB of records per block, so 1024 records when a record is 1024 bytes.
constexpr std::uint64_t kReadBlockBytes = std::uint64_t{1} << 20;

bool read_exact(const BlockDevice& volume, std::uint64_t offset, MutableBytes out) {
    return volume.read_at(offset, out).ok();
}

// The lambda captures `volume` by reference, so it must not outlive that device.
auto reader(const BlockDevice& volume) {
    return [&volume](std::uint64_t offset, MutableBytes out) { return read_exact(volume, offset, out); };
}

// The $MFT's own $BITMAP: bit n set while record n is in use. Empty when it cannot be
// read, which makes every block of records count as worth reading.
std::vector<std::uint8_t> mft_bitmap(const BlockDevice& volume, Bytes record0,
                                     std::uint64_t cluster_size) {
    // A resident bitmap is copied out of record 0. A non-resident one is read through its runs,
    // trimmed to the smaller of what the runs cover and its data size. Any failure gives an empty
    // bitmap.
    const auto attribute = ntfs::find_attribute(record0, ntfs::kBitmap);
    if (!attribute) return {};
    if (attribute->resident()) {
        const auto value = attribute->value();
        if (!value) return {};
        return {value->begin(), value->end()};
    }
    const auto runs = ntfs::runs_of(*attribute);
    if (!runs) return {};
    const ntfs::RunStream stream(*runs, cluster_size);
    const std::uint64_t length = std::min<std::uint64_t>(stream.size(), attribute->data_size());
    std::vector<std::uint8_t> bits(length);
    if (!stream.read(0, bits, reader(volume))) return {};
    return bits;
}

// A bit past the bitmap's end reads as not in use, so an empty bitmap sends every block to be
// walked. For example, first 1024 with count 1024 checks bytes 128 to 255.
bool all_in_use(const std::vector<std::uint8_t>& bitmap, std::uint64_t first, std::uint64_t count) {
    for (std::uint64_t n = first; n < first + count; ++n) {
        if (n / 8 >= bitmap.size() || !(bitmap[n / 8] & (1u << (n % 8)))) return false;
    }
    return true;
}

// A base record behind an attribute list may keep its names in extension records.
bool is_deleted_file(const ntfs::MftRecord& record) {
    // Extension records are left out, so that each file counts once, through its base record.
    return !record.header.is_extension() &&
           (ntfs::find_attribute(record.bytes, ntfs::kFileName) ||
            ntfs::find_attribute(record.bytes, ntfs::kAttributeList));
}

// Files not in use; folders are never counted.
bool deleted_flags(std::uint16_t flags) {
    // This is the filter the walk applies to each record's flags before handing the record to the
    // callback.
    return !(flags & (ntfs::record::kInUse | ntfs::record::kDirectory));
}

}  // namespace

std::uint64_t count_ntfs(const BlockDevice& volume) {
    const auto geometry = tobrin::platform::read_ntfs_geometry(volume);
    if (!geometry) return 0;
    const std::uint64_t cluster_size = geometry->bytes_per_cluster();
    std::vector<std::uint8_t> record0(geometry->record_size);
    // A short read or a fixup that is not fully applied means record 0 cannot be trusted, and the
    // count is 0.
    if (!read_exact(volume, geometry->mft_offset(), record0) ||
        ntfs::apply_fixup(record0) != ntfs::Fixup::applied) {
        return 0;
    }
    tobrin::platform::DeviceReader<BlockDevice> volume_reader(volume);
    const auto runs = ntfs::mft_runs(record0, geometry->record_size, cluster_size, volume_reader);
    if (!runs) return 0;
    ntfs::MftRecords mft(volume_reader, ntfs::extents_of(*runs, cluster_size),
                         geometry->record_size);
    const std::vector<std::uint8_t> bitmap = mft_bitmap(volume, record0, cluster_size);

    const std::uint64_t records = mft.count();
    // At least 1 record per block, even when a record is larger than 1 MiB.
    const std::uint64_t per_block =
        std::max<std::uint64_t>(kReadBlockBytes / geometry->record_size, 1);
    std::uint64_t deleted = 0;
    tobrin::formats::PassedOver passed_over;  // the count is an estimate: nothing to report
    for (std::uint64_t first = 0; first < records; first += per_block) {
        // The last block is shortened. For example, with 2500 records the blocks are [0,1024),
        // [1024,2048) and [2048,2500).
        const std::uint64_t end = std::min(first + per_block, records);
        if (all_in_use(bitmap, first, end - first)) continue;
        mft.walk(
            passed_over, deleted_flags,
            [&](ntfs::MftRecord& record) {
                // The bool adds 0 or 1, and returning true lets the walk go on.
                deleted += is_deleted_file(record);
                return true;
            },
            first, end);
    }
    return deleted;
}

}  // namespace filecount
