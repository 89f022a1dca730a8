// Recognising NTFS and FAT boot sectors. Both checks take the partition's length in
// sectors, since a boot sector that claims more than its partition is not trusted.
#pragma once

#include <cstdint>
#include <optional>

#include "tobrin/formats/bytes.h"
#include "tobrin/formats/fat.h"

namespace rawscan {

// BPB offsets shared by FAT and NTFS boot sectors (NTFS's own are in formats/ntfs).
namespace bpb {
using tobrin::formats::fat::bpb::kBytesPerSector;
using tobrin::formats::fat::bpb::kFatSize32;
using tobrin::formats::fat::bpb::kReservedSectors;
using tobrin::formats::fat::bpb::kSectorsPerCluster;
}  // namespace bpb

enum class FatKind : int { none = 0, fat32 = 1, fat16 = 2, fat12 = 3 };

// What kind of FAT the sector describes; none unless every field is plausible and
// its total sector count equals the partition's.
FatKind classify_fat_boot_sector(tobrin::Bytes sector, std::uint64_t partition_sectors);

bool ntfs_boot_sector_valid(tobrin::Bytes sector, std::uint32_t sector_size,
                            std::uint64_t partition_sectors);

// 1, 2, 4, ..., 128.
bool is_cluster_factor(std::uint64_t sectors_per_cluster);

// Sectors per cluster taken from the boot sectors: the valid boot sector's, else (when
// only the backup is valid) the backup's, else the value both hold; each only when it
// is a cluster factor not below `least`. Nullopt when none qualifies: the caller then
// estimates the cluster size.
std::optional<std::uint64_t> boot_sectors_per_cluster(bool boot_valid, bool backup_valid,
                                                      std::uint8_t boot, std::uint8_t backup,
                                                      std::uint64_t least);

}  // namespace rawscan
