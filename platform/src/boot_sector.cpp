#include "tobrin/platform/boot_sector.h"

#include "tobrin/formats/fat.h"
#include "tobrin/formats/ntfs.h"

namespace tobrin::platform {
namespace {

bool is_ntfs(Bytes s) {
    const auto boot = formats::ntfs::decode_boot_sector(s);
    return boot && boot->ntfs_oem_id;
}

}  // namespace

FileSystem classify_boot_sector(Bytes sector) {
    if (is_ntfs(sector)) return FileSystem::ntfs;
    const auto fat = formats::fat::decode_boot_sector(sector);
    if (!fat) return FileSystem::none;
    switch (fat->variant) {
        case formats::fat::Variant::fat12:
            return FileSystem::fat12;
        case formats::fat::Variant::fat16:
            return FileSystem::fat16;
        case formats::fat::Variant::fat32:
            break;
    }
    return FileSystem::fat32;
}

std::uint8_t partition_type_of(FileSystem fs) {
    switch (fs) {
        case FileSystem::ntfs:
            return 7;
        case FileSystem::fat32:
            return 12;
        case FileSystem::fat16:
            return 6;
        case FileSystem::fat12:
            return 1;
        case FileSystem::none:
            break;
    }
    return 0;
}

}  // namespace tobrin::platform
