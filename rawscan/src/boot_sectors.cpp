#include "boot_sectors.h"

#include <cstring>

#include "tobrin/formats/fat.h"
#include "tobrin/formats/ntfs.h"

namespace rawscan {
namespace {

using tobrin::Bytes;
using tobrin::fits;
using tobrin::load_le;
namespace ntfs = tobrin::formats::ntfs;

bool all_zero(Bytes sector, std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t i = from; i < to; ++i) {
        if (sector[i] != 0) return false;
    }
    return true;
}

}  // namespace

bool is_cluster_factor(std::uint64_t v) {
    return v != 0 && v <= 128 && (v & (v - 1)) == 0;
}

FatKind classify_fat_boot_sector(Bytes s, std::uint64_t partition_sectors) {
    namespace fat = tobrin::formats::fat;
    const auto geometry = fat::decode_boot_sector(s);
    // The count in use must describe exactly this partition.
    if (!geometry || geometry->total_sectors != partition_sectors) return FatKind::none;
    switch (geometry->variant) {
        case fat::Variant::fat12:
            return FatKind::fat12;
        case fat::Variant::fat16:
            return FatKind::fat16;
        case fat::Variant::fat32:
            break;
    }
    return FatKind::fat32;
}

bool ntfs_boot_sector_valid(Bytes s, std::uint32_t sector_size, std::uint64_t partition_sectors) {
    const auto boot = ntfs::decode_boot_sector(s);
    if (!boot || !boot->ntfs_oem_id) return false;
    if (s[11] != 0 || s[12] > 32 || std::uint32_t{s[12]} * 256 != sector_size) return false;
    const std::uint64_t spc = boot->sectors_per_cluster;
    if (!is_cluster_factor(spc)) return false;
    if (!all_zero(s, 14, 21) || s[22] != 0 || s[23] != 0 || !all_zero(s, 32, 36)) return false;
    if (boot->total_sectors > partition_sectors) return false;
    // Cluster numbers are capped first so that the products cannot wrap.
    const std::uint64_t max_cluster = partition_sectors / spc;
    if (boot->mft_cluster > max_cluster || boot->mirror_cluster > max_cluster) return false;
    return ntfs::valid_size_code(boot->record_size_code) &&
           ntfs::valid_size_code(boot->index_size_code);
}

std::optional<std::uint64_t> boot_sectors_per_cluster(bool boot_valid, bool backup_valid,
                                                      std::uint8_t boot, std::uint8_t backup,
                                                      std::uint64_t least) {
    const auto acceptable = [&](std::uint64_t spc) {
        return is_cluster_factor(spc) && spc >= least;
    };
    if (boot_valid && acceptable(boot)) return boot;
    if (!boot_valid && backup_valid && acceptable(backup)) return backup;
    if (boot == backup && acceptable(boot)) return boot;
    return std::nullopt;
}


}  // namespace rawscan
