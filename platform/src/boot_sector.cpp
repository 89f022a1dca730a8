/*
 * Recognises which file system a volume holds from its first sector, falling back to reading an
 * exFAT boot region when that sector names none, and maps the result to the MBR type byte the
 * volume list reports. For NTFS it also decodes the boot sector's geometry and reads MFT records
 * by number through it. read_ntfs_geometry must succeed first, because read_ntfs_system_record
 * takes its result for the record offset and size.
 */
#include "tobrin/platform/boot_sector.h"

#include <algorithm>

#include "tobrin/formats/exfat.h"
#include "tobrin/platform/device_reader.h"

namespace tobrin::platform {

FileSystem file_system_of(const BlockDevice& volume, std::uint32_t sector_size) {
    // At least 512 bytes are read even when the sector size is smaller, so the boot sector is seen
    // whole. A failed read leaves `sector` empty, and the check falls through to exFAT.
    const auto sector = read_bytes(volume, 0, std::max<std::uint32_t>(sector_size, 512));
    const FileSystem fs = sector ? formats::recognise(*sector, volume.size()) : FileSystem::none;
    if (fs != FileSystem::none) return fs;
    DeviceReader reader(volume);
    return formats::exfat::read_boot_region(reader) ? FileSystem::exfat : FileSystem::none;
}

std::uint8_t partition_type_of(FileSystem fs) {
    switch (fs) {
        case FileSystem::ntfs:
        case FileSystem::exfat:
            // NTFS and exFAT share one type byte, so the byte alone cannot tell them apart.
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

std::optional<formats::ntfs::Geometry> read_ntfs_geometry(const BlockDevice& volume) {
    const auto sector = read_bytes(volume, 0, formats::ntfs::boot::kSize);
    if (!sector) return std::nullopt;
    auto geometry = formats::ntfs::decode_geometry(*sector, volume.size());
    // A geometry whose record size the NTFS reader cannot handle is refused here, so
    // read_ntfs_system_record never gets one.
    if (!geometry || !formats::ntfs::readable_record_size(geometry->record_size))
        return std::nullopt;
    return *geometry;
}

std::optional<std::vector<std::uint8_t>> read_ntfs_system_record(
    const BlockDevice& volume, const formats::ntfs::Geometry& geometry, std::uint32_t number) {
    namespace ntfs = formats::ntfs;
    const std::uint64_t offset =
        geometry.mft_offset() + std::uint64_t{number} * geometry.record_size;
    auto record = read_bytes(volume, offset, geometry.record_size);
    if (!record || ntfs::apply_fixup(*record) != ntfs::Fixup::applied) return std::nullopt;
    return record;
}

}  // namespace tobrin::platform
