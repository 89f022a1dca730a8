// The one kind of file system every layer names: what a boot sector holds.
#pragma once

#include <cstdint>

#include "tobrin/formats/bytes.h"
#include "tobrin/formats/fat.h"

namespace tobrin::formats {

enum class FileSystem { none, ntfs, fat12, fat16, fat32, exfat };

// The file system a FAT boot sector's variant makes of its volume.
FileSystem file_system_of(fat::Variant variant);

// NTFS when the sector's geometry holds on a volume of `volume_bytes`, exFAT when its
// boot sector's does, else the FAT variant its boot sector gives, else none. An exFAT
// volume whose main boot sector is lost is known by its backup region
// (`exfat::read_boot_region`), which takes more than one sector.
FileSystem recognise(Bytes boot_sector, std::uint64_t volume_bytes);

}  // namespace tobrin::formats
