// Recognising NTFS, FAT32, FAT16 and exFAT from a volume's boot sector.
#pragma once

#include <cstdint>
#include <string_view>

#include "tobrin/formats/bytes.h"
#include "tobrin/formats/file_system.h"

namespace volscan {

using tobrin::formats::FileSystem;

// What a volume's first sector makes it for the engine: NTFS when its geometry holds
// and names the sector size the system reports for the volume, exFAT by its boot
// sector (its region is judged when the volume is opened), FAT32 or FAT16 by the FAT
// boot sector; none for anything else, FAT12 included.
FileSystem classify_first_sector(tobrin::Bytes sector, std::uint32_t reported_sector_size,
                                 std::uint64_t volume_bytes);

// The same for the volume at `root` ("C:\"), its first sector read through a handle of
// its own, or exFAT when that sector is no boot sector but the backup region holds;
// none when it cannot be read.
FileSystem detect_kind(std::string_view root);

}  // namespace volscan
