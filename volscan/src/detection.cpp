/*
 * Decides which file system the engine scans on a volume: first from the boot sector, then from
 * the exFAT backup boot region. detect_kind checks the reported sector size, opens its own device
 * handle, reads the first sector and passes it to classify_first_sector. Only when that gives none
 * does it try the backup region through a VolumeReader.
 */
#include "detection.h"

#include <string>
#include <vector>

#include "device_io.h"
#include "tobrin/formats/exfat.h"
#include "tobrin/formats/ntfs.h"
#include "tobrin/platform/handle.h"

namespace volscan {

FileSystem classify_first_sector(tobrin::Bytes sector, std::uint32_t reported_sector_size,
                                 std::uint64_t volume_bytes) {
    if (const auto ntfs = tobrin::formats::ntfs::decode_geometry(sector, volume_bytes)) {
        // An NTFS geometry whose sector size disagrees with the system's (say 4096 against a
        // reported 512) gives none at once and never reaches the FAT checks.
        return ntfs->bytes_per_sector == reported_sector_size ? FileSystem::ntfs : FileSystem::none;
    }
    const FileSystem fs = tobrin::formats::recognise(sector, volume_bytes);
    const bool scanned = fs == FileSystem::fat32 || fs == FileSystem::fat16 || fs == FileSystem::exfat;
    return scanned ? fs : FileSystem::none;
}

FileSystem detect_kind(std::string_view root) {
    if (root.size() < 2) return FileSystem::none;
    const auto sector_size = tobrin::platform::bytes_per_sector(root);
    // A missing, zero or over-64 KiB sector size is refused before the sector buffer is sized from
    // it.
    if (!sector_size || *sector_size == 0 || *sector_size > (1u << 16)) return FileSystem::none;
    const auto handle =
        tobrin::platform::DeviceHandle::open("\\\\.\\" + std::string(root.substr(0, 2)));
    if (!handle) return FileSystem::none;
    std::vector<std::uint8_t> sector(*sector_size);
    const FileSystem fs = read_exact(*handle, 0, sector)
                              ? classify_first_sector(sector, *sector_size, handle->size())
                              : FileSystem::none;
    if (fs != FileSystem::none) return fs;
    // exFAT keeps a backup boot region: a volume whose first sector is lost is one still.
    VolumeReader reader(*handle);
    return tobrin::formats::exfat::read_boot_region(reader) ? FileSystem::exfat : FileSystem::none;
}

}  // namespace volscan
