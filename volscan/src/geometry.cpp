/*
 * Turns a decoded FAT boot sector into FatGeometry and derives the sector and byte positions of
 * clusters from it. decode refuses FAT12 and any variant that disagrees with the requested kind.
 * It then limits max_cluster by both the boot sector's size and the device's actual size.
 */
#include "geometry.h"

#include <algorithm>

namespace volscan {

Expected<FatGeometry> FatGeometry::decode(tobrin::Bytes boot, FileSystem kind,
                                          std::uint64_t device_size) {
    namespace fat = tobrin::formats::fat;
    const auto decoded = fat::decode_boot_sector(boot);
    if (!decoded) return Failure::corrupt;
    const fat::Geometry& b = *decoded;
    const bool fat32 = b.variant == fat::Variant::fat32;
    if (kind != (fat32 ? FileSystem::fat32 : FileSystem::fat16) ||
        b.variant == fat::Variant::fat12) {
        return Failure::corrupt;
    }
    FatGeometry g;
    g.variant = b.variant;
    g.bytes_per_sector = b.bytes_per_sector;
    g.sectors_per_cluster = b.sectors_per_cluster;
    g.bytes_per_cluster = b.bytes_per_cluster();
    g.reserved_sectors = b.reserved_sectors;
    g.total_sectors = b.total_sectors;
    // Below total_sectors, which decoding checked.
    g.first_data_sector = static_cast<std::uint32_t>(b.first_data_sector());
    if (fat32) {
        g.root_cluster = b.root_cluster;
    } else {
        g.root_entry_count = b.root_entries;
        g.root_first_sector = static_cast<std::uint32_t>(b.root_dir_sector());
        // FAT16 files are capped at 2 GiB for the entry check.
        g.max_file_size = 0x80000000;
    }
    // Example: 1,000,000 recorded sectors on an 800,000-sector device, with data starting at
    // sector 2000 and 8 sectors per cluster, gives 99,750 clusters and a max_cluster of 99,751,
    // since numbering starts at 2.
    const std::uint64_t device_sectors = device_size / g.bytes_per_sector;
    const std::uint64_t last_sector = std::min<std::uint64_t>(g.total_sectors, device_sectors);
    const std::uint64_t clusters = last_sector > g.first_data_sector
                                       ? (last_sector - g.first_data_sector) / g.sectors_per_cluster
                                       : 0;
    // Cluster numbers stop below the bad-cluster mark of the variant.
    g.max_cluster = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(clusters + 1, fat::entry_coding(g.variant).bad - 1));
    return g;
}

tobrin::formats::fat::ChainRules FatGeometry::chain_rules() const {
    // The first FAT starts right after the reserved sectors.
    return {variant, std::uint64_t{reserved_sectors} * bytes_per_sector, bytes_per_sector,
            max_cluster};
}

std::optional<std::uint64_t> FatGeometry::cluster_sector(std::uint32_t c) const {
    if (c < 2) return std::nullopt;
    // Cluster 2 is the first data cluster. Example: cluster 5 with 8 sectors per cluster and data
    // at sector 2000 gives sector 2024.
    return (std::uint64_t{c} - 2) * sectors_per_cluster + first_data_sector;
}

std::optional<std::uint64_t> FatGeometry::cluster_offset(std::uint32_t c) const {
    const auto sector = cluster_sector(c);
    if (!sector) return std::nullopt;
    return *sector * bytes_per_sector;
}

}  // namespace volscan
