/*
 * Implements the boot-sector checks by handing decoding to the shared FAT and NTFS decoders. Each
 * check then rejects a result that disagrees with where it sits: a FAT total sector count
 * different from the partition's, or an NTFS sector size different from the disk's.
 * Sectors-per-cluster selection orders the boot sector, the backup and their agreement.
 */
#include "boot_sectors.h"

namespace rawscan {

FileSystem classify_fat_boot_sector(tobrin::Bytes s, std::uint64_t partition_sectors) {
    // The count in use must describe exactly this partition.
    const auto geometry = tobrin::formats::fat::decode_boot_sector(s);
    if (!geometry || geometry->total_sectors != partition_sectors) return FileSystem::none;
    return tobrin::formats::file_system_of(geometry->variant);
}

std::optional<tobrin::formats::ntfs::Geometry> ntfs_geometry(tobrin::Bytes sector,
                                                             std::uint32_t sector_size,
                                                             std::uint64_t partition_bytes) {
    const auto geometry = tobrin::formats::ntfs::decode_geometry(sector, partition_bytes);
    if (!geometry || geometry->bytes_per_sector != sector_size) return std::nullopt;
    return *geometry;
}

std::optional<std::uint64_t> boot_sectors_per_cluster(bool boot_valid, bool backup_valid,
                                                      std::uint8_t boot, std::uint8_t backup,
                                                      std::uint64_t least) {
    const auto acceptable = [&](std::uint64_t spc) {
        return tobrin::is_cluster_factor(spc) && spc >= least;
    };
    if (boot_valid && acceptable(boot)) return boot;
    // A valid boot sector whose value is rejected is never overridden by the backup: this step
    // needs the boot sector invalid, and the next tests the same rejected value.
    if (!boot_valid && backup_valid && acceptable(backup)) return backup;
    if (boot == backup && acceptable(boot)) return boot;
    return std::nullopt;
}

}  // namespace rawscan
