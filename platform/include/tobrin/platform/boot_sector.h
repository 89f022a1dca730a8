// Recognising a volume's boot sector, as the system does before it mounts one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tobrin/formats/bytes.h"
#include "tobrin/platform/device.h"

namespace tobrin::platform {

enum class FileSystem { none, ntfs, fat12, fat16, fat32 };

FileSystem classify_boot_sector(Bytes sector);

// The MBR type byte the system reports for a volume of that file system.
std::uint8_t partition_type_of(FileSystem fs);

// The geometry an NTFS boot sector gives, checked against the volume's size.
struct NtfsBoot {
    std::uint32_t bytes_per_sector = 0;
    std::uint32_t cluster_size = 0;
    std::uint64_t mft_cluster = 0;
    std::uint64_t total_sectors = 0;
    std::uint32_t record_size = 0;
};

std::optional<NtfsBoot> read_ntfs_boot(const BlockDevice& volume);

// System files of the master file table, whose records lie at fixed places in its start.
constexpr std::uint32_t kNtfsVolumeRecord = 3;  // $Volume
constexpr std::uint32_t kNtfsBitmapRecord = 6;  // $Bitmap

// MFT record `number`, its fixups applied; none when unreadable, unsigned or torn.
std::optional<std::vector<std::uint8_t>> read_ntfs_system_record(const BlockDevice& volume,
                                                                 const NtfsBoot& boot,
                                                                 std::uint32_t number);

}  // namespace tobrin::platform
