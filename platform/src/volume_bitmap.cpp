#include "volume_bitmap.h"

#include <algorithm>

#include "tobrin/platform/boot_sector.h"
#include "tobrin/formats/bytes.h"
#include "tobrin/formats/fat.h"
#include "tobrin/formats/ntfs.h"

namespace tobrin::platform {
namespace {

std::optional<std::vector<std::uint8_t>> read_bytes(const BlockDevice& dev, std::uint64_t offset,
                                                    std::uint64_t length) {
    if (length > dev.size()) return std::nullopt;
    std::vector<std::uint8_t> bytes(length);
    if (!read_exact(dev, offset, bytes)) return std::nullopt;
    return bytes;
}

namespace ntfs = formats::ntfs;

std::optional<VolumeBitmap> ntfs_bitmap(const BlockDevice& volume) {
    const auto boot = read_ntfs_boot(volume);
    if (!boot) return std::nullopt;
    const std::uint64_t cluster_size = boot->cluster_size;
    const auto record = read_ntfs_system_record(volume, *boot, kNtfsBitmapRecord);
    const auto data = record ? ntfs::find_attribute(*record, ntfs::kData) : std::nullopt;
    if (!data) return std::nullopt;
    const auto runs = ntfs::runs_of(*data);
    if (!runs) return std::nullopt;
    const std::uint64_t sectors =
        std::min(boot->total_sectors, volume.size() / boot->bytes_per_sector);
    const std::uint64_t clusters = sectors * boot->bytes_per_sector / cluster_size;
    VolumeBitmap bitmap{clusters, std::vector<std::uint8_t>((clusters + 7) / 8)};
    std::uint64_t filled = 0;
    for (const ntfs::Run& run : *runs) {
        if (filled >= bitmap.bits.size()) break;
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
        if (!entry) break;
        if (*entry != 0) bitmap.bits[n / 8] |= static_cast<std::uint8_t>(1u << (n % 8));
    }
    return bitmap;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_ntfs_system_record(const BlockDevice& volume,
                                                                 const NtfsBoot& boot,
                                                                 std::uint32_t number) {
    const std::uint64_t offset = boot.mft_cluster * std::uint64_t{boot.cluster_size} +
                                 std::uint64_t{number} * boot.record_size;
    auto record = read_bytes(volume, offset, boot.record_size);
    if (!record || !ntfs::has_file_signature(*record) ||
        ntfs::apply_fixup(*record) != ntfs::Fixup::applied) {
        return std::nullopt;
    }
    return record;
}

std::optional<NtfsBoot> read_ntfs_boot(const BlockDevice& volume) {
    const auto sector = read_bytes(volume, 0, ntfs::boot::kSize);
    if (!sector || classify_boot_sector(*sector) != FileSystem::ntfs) return std::nullopt;
    const auto boot = ntfs::decode_boot_sector(*sector);
    if (!boot) return std::nullopt;
    NtfsBoot b;
    b.bytes_per_sector = boot->bytes_per_sector;
    b.cluster_size = boot->bytes_per_sector * boot->sectors_per_cluster;
    b.mft_cluster = boot->mft_cluster;
    b.total_sectors = boot->total_sectors;
    const auto record_size = ntfs::size_from_code(boot->record_size_code, b.cluster_size);
    const bool sane = b.bytes_per_sector >= 512 && b.cluster_size != 0 && record_size &&
                      *record_size >= 512 && *record_size <= (1u << 20) &&
                      b.mft_cluster < volume.size() / b.cluster_size;
    if (!sane) return std::nullopt;
    b.record_size = static_cast<std::uint32_t>(*record_size);
    return b;
}

std::optional<VolumeBitmap> read_volume_bitmap(const BlockDevice& volume,
                                               std::uint32_t sector_size) {
    std::vector<std::uint8_t> boot(std::max<std::uint32_t>(sector_size, 512));
    if (!read_exact(volume, 0, boot)) return std::nullopt;
    if (classify_boot_sector(boot) == FileSystem::ntfs) return ntfs_bitmap(volume);
    const auto fat = formats::fat::decode_boot_sector(boot);
    if (!fat || fat->variant == formats::fat::Variant::fat12) return std::nullopt;
    return fat_bitmap(volume, *fat);
}

}  // namespace tobrin::platform
