#include "geometry.h"

#include <algorithm>

#include "tobrin/formats/ntfs.h"

namespace volscan {
namespace {

using tobrin::Bytes;

bool is_power_of_two_in(std::uint32_t v, std::uint32_t low, std::uint32_t high) {
    return v >= low && v <= high && (v & (v - 1)) == 0;
}

}  // namespace

Expected<NtfsGeometry> NtfsGeometry::decode(Bytes boot, std::uint32_t record_size,
                                            std::uint64_t device_size) {
    const auto fields = tobrin::formats::ntfs::decode_boot_sector(boot);
    if (!fields) return Failure::corrupt;
    NtfsGeometry g;
    g.bytes_per_sector = fields->bytes_per_sector;
    g.sectors_per_cluster = fields->sectors_per_cluster;
    if (!is_power_of_two_in(g.bytes_per_sector, 256, 8192) ||
        !is_power_of_two_in(g.sectors_per_cluster, 1, 128)) {
        return Failure::corrupt;
    }
    g.bytes_per_cluster = g.bytes_per_sector * g.sectors_per_cluster;
    g.cluster_count = device_size / g.bytes_per_cluster;
    const std::uint64_t mft_cluster = fields->mft_cluster;
    if (mft_cluster >= g.cluster_count) return Failure::corrupt;
    g.mft_offset = mft_cluster * g.bytes_per_cluster;
    // Fixups cover every 512-byte block, so a record is a whole number of them.
    if (record_size < 512 || record_size % 512 != 0 || record_size > (1u << 20)) {
        return Failure::corrupt;
    }
    g.record_size = record_size;
    return g;
}

Expected<FatGeometry> FatGeometry::decode(Bytes boot, FsKind kind, std::uint64_t device_size) {
    namespace fat = tobrin::formats::fat;
    const auto decoded = fat::decode_boot_sector(boot);
    if (!decoded) return Failure::corrupt;
    const fat::Geometry& b = *decoded;
    const bool fat32 = b.variant == fat::Variant::fat32;
    if (kind != (fat32 ? FsKind::fat32 : FsKind::fat16) || b.variant == fat::Variant::fat12) {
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
        g.max_file_size = 0x80000000;
    }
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
    return {variant, std::uint64_t{reserved_sectors} * bytes_per_sector, bytes_per_sector,
            max_cluster};
}

std::optional<std::uint64_t> FatGeometry::cluster_sector(std::uint32_t c) const {
    if (c < 2) return std::nullopt;
    return (std::uint64_t{c} - 2) * sectors_per_cluster + first_data_sector;
}

std::optional<std::uint64_t> FatGeometry::cluster_offset(std::uint32_t c) const {
    const auto sector = cluster_sector(c);
    if (!sector) return std::nullopt;
    return *sector * bytes_per_sector;
}

}  // namespace volscan
