// Recognising a volume's boot sector, as the system does before it mounts one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tobrin/formats/bytes.h"
#include "tobrin/formats/file_system.h"
#include "tobrin/formats/ntfs.h"
#include "tobrin/platform/device.h"

namespace tobrin::platform {

using formats::FileSystem;

// What the first sector of `volume` holds, or an exFAT volume whose backup boot region
// holds when that sector does not; none when it cannot be read.
FileSystem file_system_of(const BlockDevice& volume, std::uint32_t sector_size);

// The MBR type byte the system reports for a volume of that file system.
std::uint8_t partition_type_of(FileSystem fs);

// The geometry of an NTFS volume's boot sector; none when it is no NTFS volume or its
// records cannot be read.
std::optional<formats::ntfs::Geometry> read_ntfs_geometry(const BlockDevice& volume);

// System files of the master file table, whose records lie at fixed places in its start.
constexpr std::uint32_t kNtfsVolumeRecord = 3;  // $Volume
constexpr std::uint32_t kNtfsBitmapRecord = 6;  // $Bitmap

// MFT record `number`, its fixups applied; none when unreadable, unsigned or torn.
std::optional<std::vector<std::uint8_t>> read_ntfs_system_record(
    const BlockDevice& volume, const formats::ntfs::Geometry& geometry, std::uint32_t number);

}  // namespace tobrin::platform
