// Recognising NTFS and FAT boot sectors. Both checks take the partition's size, since a
// boot sector that claims more than its partition is not trusted.
#pragma once

#include <cstdint>
#include <optional>

#include "tobrin/formats/bytes.h"
#include "tobrin/formats/fat.h"
#include "tobrin/formats/file_system.h"
#include "tobrin/formats/ntfs.h"

namespace rawscan {

using tobrin::formats::FileSystem;

// BPB offsets shared by FAT and NTFS boot sectors (NTFS's own are in formats/ntfs).
namespace bpb {
using tobrin::formats::fat::bpb::kBytesPerSector;
using tobrin::formats::fat::bpb::kFatSize32;
using tobrin::formats::fat::bpb::kReservedSectors;
using tobrin::formats::fat::bpb::kSectorsPerCluster;
}  // namespace bpb

// What kind of FAT the sector describes; none unless every field is plausible and
// its total sector count equals the partition's.
FileSystem classify_fat_boot_sector(tobrin::Bytes sector, std::uint64_t partition_sectors);

// The geometry of an NTFS boot sector that holds on a partition of `partition_bytes`
// on a disk of `sector_size`-byte sectors.
std::optional<tobrin::formats::ntfs::Geometry> ntfs_geometry(tobrin::Bytes sector,
                                                             std::uint32_t sector_size,
                                                             std::uint64_t partition_bytes);

// Sectors per cluster taken from the boot sectors: the valid boot sector's, else (when
// only the backup is valid) the backup's, else the value both hold; each only when it
// is a cluster factor not below `least`. Nullopt when none qualifies: the caller then
// estimates the cluster size.
std::optional<std::uint64_t> boot_sectors_per_cluster(bool boot_valid, bool backup_valid,
                                                      std::uint8_t boot, std::uint8_t backup,
                                                      std::uint64_t least);

}  // namespace rawscan
