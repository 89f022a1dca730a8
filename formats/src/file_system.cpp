/*
 * Names the file system in a boot sector by trying the NTFS, exFAT and FAT decoders in turn and
 * taking the first that accepts it.
 */
#include "tobrin/formats/file_system.h"

#include "tobrin/formats/exfat.h"
#include "tobrin/formats/ntfs.h"

namespace tobrin::formats {

FileSystem file_system_of(fat::Variant variant) {
    switch (variant) {
        case fat::Variant::fat12:
            return FileSystem::fat12;
        case fat::Variant::fat16:
            return FileSystem::fat16;
        case fat::Variant::fat32:
            break;
    }
    return FileSystem::fat32;
}

FileSystem recognise(Bytes sector, std::uint64_t volume_bytes) {
    // NTFS is tried with the volume size, which its geometry check needs to bound the MFT
    // position.
    if (ntfs::decode_geometry(sector, volume_bytes)) return FileSystem::ntfs;
    if (exfat::decode_boot_sector(sector)) return FileSystem::exfat;
    const auto fat = fat::decode_boot_sector(sector);
    return fat ? file_system_of(fat->variant) : FileSystem::none;
}

}  // namespace tobrin::formats
