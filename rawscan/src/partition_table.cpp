/*
 * Builds the partition table. The disk count comes from the registry, and mounted fixed and
 * removable volumes are gathered once. Each disk's partition table is then read, and each entry is
 * matched to a mounted volume for its root and type. Records are appended disk by disk in walk
 * order. Only after every record exists are removable partitions retyped from their own sectors.
 * partition_list_text flattens the result, and its index field is a record's position in that
 * vector.
 */
#include "partition_table.h"

#include <cstring>

#include "boot_sectors.h"
#include "partition_disk.h"
#include "tobrin/formats/partitions.h"
#include "tobrin/platform/device_reader.h"
#include "tobrin/platform/handle.h"
#include "tobrin/platform/system.h"

namespace rawscan {
namespace {

using tobrin::platform::DeviceHandle;

// Size above which a removable partition is treated as FAT32 unless it is FAT32 already or holds
// an intact NTFS file system.
constexpr std::uint64_t kTwoGiB = std::uint64_t{1} << 31;

std::optional<std::vector<std::uint8_t>> read_sector_at(const DeviceHandle& disk,
                                                        std::uint64_t offset,
                                                        std::uint32_t sector_size) {
    std::vector<std::uint8_t> sector(sector_size);
    // Any read that is not fully ok yields nullopt, so callers never see a partial sector.
    if (!disk.read_at(offset, sector).ok()) return std::nullopt;
    return sector;
}

struct DiskShape {
    std::uint32_t sector_size = 0;
    std::uint64_t size = 0;
};

// On OS version 5.0 the size is the product of the reported geometry, e.g. 1000 cylinders × 255
// tracks × 63 sectors × 512 bytes = 8,225,280,000; otherwise the disk's own size is used.
std::optional<DiskShape> disk_shape(const DeviceHandle& disk) {
    const auto g = disk.geometry();
    if (!usable_sector_size(g.bytes_per_sector)) return std::nullopt;
    const auto os = tobrin::platform::os_version();
    if (os.major == 5 && os.minor == 0) {
        return DiskShape{g.bytes_per_sector, g.cylinders * g.tracks_per_cylinder *
                                                 g.sectors_per_track * g.bytes_per_sector};
    }
    return DiskShape{g.bytes_per_sector, disk.disk_size()};
}

std::vector<MountedVolume> mounted_volumes() {
    using tobrin::platform::DriveType;
    std::vector<MountedVolume> volumes;
    const std::uint32_t mask = tobrin::platform::logical_drives();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        // Bit 0 of the mask stands for A and bit 2 for C; drives without their bit set are
        // skipped.
        if (!(mask & (1u << (letter - 'A')))) continue;
        const char name[3] = {letter, ':', 0};
        const DriveType kind = tobrin::platform::drive_type(name);
        // Only fixed and removable drives are considered, and a drive that cannot be opened or
        // gives no partition info is dropped silently.
        if (kind != DriveType::fixed && kind != DriveType::removable) continue;
        const auto volume = DeviceHandle::open(std::string("\\\\.\\") + name);
        if (!volume) continue;
        const auto info = volume->partition_info();
        if (!info) continue;
        // The root is written as a drive letter, colon and backslash, ending with a terminator in
        // the 4-byte field.
        volumes.push_back({{letter, ':', '\\', 0},
                           info->type,
                           volume->disk_number().value_or(255),
                           info->number,
                           info->start,
                           info->length});
    }
    return volumes;
}

PartitionRecord make_record(std::uint32_t disk_index, const DiskPartitionEntry& entry,
                            const std::vector<MountedVolume>& volumes) {
    for (const MountedVolume& v : volumes) {
        // A match needs the same disk, the entry's ordinal equal to the volume's partition number,
        // and the same start.
        if (v.disk_number == disk_index && v.partition_number == entry.ordinal &&
            v.start == entry.start) {
            // Type and length come from the mounted volume, while flags come from the disk entry.
            PartitionRecord r{disk_index, {}, v.type, entry.flags, v.length, v.start};
            std::memcpy(r.root, v.root, sizeof r.root);
            return r;
        }
    }
    // An unmatched entry gets root "NIL", type 0 and flags 0, so the removable retyping later
    // skips it.
    return {disk_index, {'N', 'I', 'L', 0}, 0, 0, entry.length, entry.start};
}

bool ntfs_at(const DeviceHandle& disk, const PartitionRecord& r, std::uint32_t sector_size) {
    // Zero whole sectors returns false here, which keeps (sectors - 1) from wrapping below.
    const std::uint64_t sectors = r.length / sector_size;
    if (sectors == 0) return false;
    // Checks the first sector and the last whole sector. For example, a 1,048,576-byte partition
    // with 512-byte sectors is checked at start and at start + 1,048,064.
    for (const std::uint64_t offset : {r.start, r.start + (sectors - 1) * sector_size}) {
        const auto sector = read_sector_at(disk, offset, sector_size);
        if (sector && ntfs_geometry(*sector, sector_size, r.length)) return true;
    }
    return false;
}

// The type the system reports for a FAT volume of that kind; `otherwise` for none.
std::uint32_t type_of(FileSystem fs, std::uint32_t otherwise) {
    switch (fs) {
        case FileSystem::fat32:
            return kTypeFat32;
        case FileSystem::fat16:
            return 6;
        case FileSystem::fat12:
            return 1;
        case FileSystem::ntfs:
        case FileSystem::exfat:
        case FileSystem::none:
            break;
    }
    return otherwise;
}

// Removable media report the type of what they held when inserted; it is taken again
// from the partition itself.
void correct_removable_type(PartitionRecord& r) {
    const auto disk = DeviceHandle::open(disk_device_name(r.disk_index));
    // A missing handle gives sector size 0, which usable_sector_size rejects.
    const std::uint32_t sector_size = disk ? disk->geometry().bytes_per_sector : 0;
    const bool readable = disk && usable_sector_size(sector_size);
    if (r.length > kTwoGiB) {
        if (engine_kind(r.type) == FileSystem::fat32) return;
        // An intact NTFS file system keeps its engine.
        if (r.type == kTypeNtfs && readable && ntfs_at(*disk, r, sector_size)) return;
        r.type = kTypeFat32;
        return;
    }
    // Small partitions on an unreadable disk keep the type they reported.
    if (!readable) return;
    if (const auto sector = read_sector_at(*disk, r.start, sector_size)) {
        // A boot sector that classifies as none, NTFS or exFAT leaves the existing type unchanged.
        r.type = type_of(classify_fat_boot_sector(*sector, r.length / sector_size), r.type);
    }
}

}  // namespace

FileSystem engine_kind(std::uint32_t type) {
    if (type == kTypeNtfs) return FileSystem::ntfs;
    if (type == kTypeFat32 || type == kTypeFat32Lba) return FileSystem::fat32;
    return FileSystem::none;
}

std::vector<DiskPartitionEntry> read_disk_partitions(std::uint32_t disk_index) {
    const auto disk = DeviceHandle::open(disk_device_name(disk_index));
    if (!disk) return {};
    const auto shape = disk_shape(*disk);
    if (!shape) return {};
    const bool removable = disk->removable();
    // Every entry of a removable disk carries the removable flag, which enumerate_partitions later
    // uses to pick records for retyping.
    const std::uint32_t flags = removable ? kFlagRemovable : 0;
    const auto sector0 = read_sector_at(*disk, 0, shape->sector_size);
    const bool table = sector0 && (mbr_table_valid(*sector0, shape->sector_size, shape->size) ||
                                   tobrin::formats::holds_protective_entry(*sector0));
    // A removable disk with neither a valid MBR nor a protective entry is returned as one
    // whole-disk entry, ordinal 1, starting at 0 and spanning the full size.
    if (removable && !table) return {{1, kFlagRemovable | kFlagWholeDisk, 0, shape->size}};
    tobrin::platform::DeviceReader<DeviceHandle> reader(*disk);
    const auto read = tobrin::formats::read_partition_table(reader, {shape->sector_size, shape->size});
    std::vector<DiskPartitionEntry> entries;
    // If the table walk yields no partition list, the disk contributes no entries.
    if (!read.partitions) return entries;
    for (const tobrin::formats::Partition& p : *read.partitions) {
        entries.push_back({p.number, flags, p.start, p.length});
    }
    return entries;
}

std::optional<PartitionTable> enumerate_partitions() {
    const auto count = tobrin::platform::registry_disk_count();
    if (!count) return std::nullopt;
    // Volumes are listed once and then shared across every disk's matching.
    const std::vector<MountedVolume> volumes = mounted_volumes();
    PartitionTable table;
    table.disk_count = *count;
    for (std::uint32_t disk = 0; disk < *count; ++disk) {
        for (const DiskPartitionEntry& entry : read_disk_partitions(disk)) {
            table.records.push_back(make_record(disk, entry, volumes));
        }
    }
    // This runs after every record is built, so retyping opens each removable record's disk again.
    for (PartitionRecord& r : table.records) {
        if (r.flags & kFlagRemovable) correct_removable_type(r);
    }
    return table;
}

std::string partition_list_text(const PartitionTable& table) {
    std::string text = std::to_string(table.disk_count);
    for (std::size_t i = 0; i < table.records.size(); ++i) {
        const PartitionRecord& r = table.records[i];
        // Each record adds five fields after the leading disk count, e.g. "2|0|C:\|1048576|0|7".
        // root is appended up to its terminator.
        text += "|" + std::to_string(r.disk_index) + "|" + r.root + "|" + std::to_string(r.length) +
                "|" + std::to_string(i) + "|" + std::to_string(r.type);
    }
    return text;
}

}  // namespace rawscan
