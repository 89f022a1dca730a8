/*
 * Builds a cluster allocation bitmap, one bit per cluster, plus the cluster count.
 * read_volume_bitmap identifies the file system and hands off to an NTFS, exFAT or FAT reader.
 * NTFS copies its bitmap record's data runs, exFAT reads the bitmap its root folder names, and FAT
 * sets a bit for each nonzero table entry. FAT12 and boot sectors that fail to decode give
 * nullopt.
 */
#include "volume_bitmap.h"

#include <algorithm>

#include "tobrin/platform/boot_sector.h"
#include "tobrin/platform/device_reader.h"
#include "tobrin/formats/bytes.h"
#include "tobrin/formats/exfat_tree.h"
#include "tobrin/formats/fat.h"
#include "tobrin/formats/ntfs.h"

namespace tobrin::platform {
namespace {

namespace ntfs = formats::ntfs;

std::optional<VolumeBitmap> ntfs_bitmap(const BlockDevice& volume) {
    const auto geometry = read_ntfs_geometry(volume);
    if (!geometry) return std::nullopt;
    const std::uint64_t cluster_size = geometry->bytes_per_cluster();
    const auto record = read_ntfs_system_record(volume, *geometry, kNtfsBitmapRecord);
    const auto data = record ? ntfs::find_attribute(*record, ntfs::kData) : std::nullopt;
    if (!data) return std::nullopt;
    const auto runs = ntfs::runs_of(*data);
    if (!runs) return std::nullopt;
    const std::uint64_t clusters = geometry->cluster_count();
    // Rounded up to whole bytes: 10 clusters need 2.
    VolumeBitmap bitmap{clusters, std::vector<std::uint8_t>((clusters + 7) / 8)};
    std::uint64_t filled = 0;
    for (const ntfs::Run& run : *runs) {
        if (filled >= bitmap.bits.size()) break;
        // A run gives at most its clusters' bytes and never more than the bitmap still needs; a
        // 3000-byte bitmap fills from one 4096-byte cluster, and bytes no run reaches stay zero.
        const std::uint64_t want =
            std::min<std::uint64_t>(bitmap.bits.size() - filled,
                                    static_cast<std::uint64_t>(run.cluster_count) * cluster_size);
        const auto got =
            volume.read_at(static_cast<std::uint64_t>(run.first_cluster) * cluster_size,
                           MutableBytes(bitmap.bits).subspan(filled, want));
        if (!got.ok()) return std::nullopt;
        filled += want;
    }
    return bitmap;
}

std::optional<VolumeBitmap> fat_bitmap(const BlockDevice& volume, const formats::fat::Geometry& g) {
    const std::uint64_t cluster_size = g.bytes_per_cluster();
    // Clusters are capped by what the volume holds, and the table read by its declared size and by
    // the entries those clusters use, the two reserved ones included.
    const std::uint64_t clusters = std::min(g.cluster_count(), volume.size() / cluster_size);
    const unsigned width = g.variant == formats::fat::Variant::fat32 ? 4 : 2;
    const std::uint64_t fat_bytes =
        std::min(std::uint64_t{g.fat_sectors} * g.bytes_per_sector, (clusters + 2) * width);
    const auto fat =
        read_bytes(volume, std::uint64_t{g.reserved_sectors} * g.bytes_per_sector, fat_bytes);
    if (!fat) return std::nullopt;
    VolumeBitmap bitmap{clusters, std::vector<std::uint8_t>((clusters + 7) / 8)};
    for (std::uint64_t n = 0; n < clusters; ++n) {
        const auto entry = formats::fat::fat_entry(g.variant, *fat, static_cast<std::uint32_t>(n + 2));
        // A short table ends the scan; clusters past it stay clear.
        if (!entry) break;
        // Entry n + 2 belongs to cluster n, so cluster 9 sets bit 1 of byte 1; any nonzero entry
        // counts as in use.
        if (*entry != 0) bitmap.bits[n / 8] |= static_cast<std::uint8_t>(1u << (n % 8));
    }
    return bitmap;
}

// The allocation bitmap the root folder names, bit n for cluster n + 2.
std::optional<VolumeBitmap> exfat_bitmap(const BlockDevice& volume) {
    namespace exfat = formats::exfat;
    DeviceReader reader(volume);
    const auto geometry = exfat::read_boot_region(reader);
    if (!geometry) return std::nullopt;
    const auto root = exfat::read_root_entries(reader, *geometry);
    if (!root || !root->bitmap) return std::nullopt;
    auto bits = exfat::read_allocation_bitmap(reader, *geometry, *root->bitmap);
    if (!bits) return std::nullopt;
    return VolumeBitmap{geometry->cluster_count, std::move(*bits)};
}

}  // namespace

std::optional<VolumeBitmap> read_volume_bitmap(const BlockDevice& volume,
                                               std::uint32_t sector_size) {
    const FileSystem fs = file_system_of(volume, sector_size);
    if (fs == FileSystem::ntfs) return ntfs_bitmap(volume);
    if (fs == FileSystem::exfat) return exfat_bitmap(volume);
    // At least 512 bytes, even with smaller sectors.
    std::vector<std::uint8_t> boot(std::max<std::uint32_t>(sector_size, 512));
    if (!read_exact(volume, 0, boot)) return std::nullopt;
    const auto fat = formats::fat::decode_boot_sector(boot);
    if (!fat || fat->variant == formats::fat::Variant::fat12) return std::nullopt;
    return fat_bitmap(volume, *fat);
}

}  // namespace tobrin::platform
