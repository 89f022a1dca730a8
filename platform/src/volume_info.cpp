/*
 * Builds the description of one volume that is shown to the user: its device path, size, file
 * system name and label. describe_volume looks at the volume's byte range of its disk through a
 * SliceDevice and asks file_system_of which file system that range holds. It then reads the label
 * where that file system keeps it: the $Volume record for NTFS, the root folder for exFAT, the
 * boot sector for FAT16 and FAT32. A failed read at any step leaves the label empty, and the rest
 * of the description is still filled in.
 */
#include "tobrin/platform/volume_info.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "tobrin/formats/bytes.h"
#include "tobrin/formats/exfat_tree.h"
#include "tobrin/formats/ntfs.h"
#include "tobrin/platform/boot_sector.h"
#include "tobrin/platform/device_reader.h"
#include "tobrin/platform/text.h"

namespace tobrin::platform {
namespace {

constexpr std::size_t kFatLabelLength = 11;
constexpr std::uint64_t kFat16LabelOffset = 43;
constexpr std::uint64_t kFat32LabelOffset = 71;

std::string_view file_system_name(FileSystem fs) {
    switch (fs) {
        case FileSystem::ntfs: return "NTFS";
        case FileSystem::fat32: return "FAT32";
        case FileSystem::fat16: return "FAT16";
        case FileSystem::exfat: return "exFAT";
        default: return "unknown";
    }
}

// The resident value of $VOLUME_NAME in the $Volume record.
std::string ntfs_label(const BlockDevice& volume) {
    const auto geometry = read_ntfs_geometry(volume);
    // An unreadable NTFS geometry, record or attribute gives an empty label rather than an error.
    if (!geometry) return {};
    const auto record = read_ntfs_system_record(volume, *geometry, kNtfsVolumeRecord);
    const auto attribute =
        record ? formats::ntfs::find_attribute(*record, formats::ntfs::kVolumeName) : std::nullopt;
    if (!attribute) return {};
    const auto value = attribute->value();
    if (!value) return {};
    // The value is UTF-16LE, two bytes per character, so an odd trailing byte is dropped by the
    // halving; for example, 7 bytes give 3 characters.
    std::u16string name(value->size() / 2, u'\0');
    for (std::size_t i = 0; i < name.size(); ++i) {
        name[i] = static_cast<char16_t>(load_le<std::uint16_t>(*value, 2 * i));
    }
    return utf16_to_ansi(name);
}

// The boot sector's label field; "NO NAME" is what formatting tools write for none.
std::string fat_label(Bytes boot, FileSystem fs) {
    // FAT32 keeps the label field at 71 and FAT16 at 43, so any file system other than fat32 that
    // reaches here is read at 43.
    const std::uint64_t offset = fs == FileSystem::fat32 ? kFat32LabelOffset : kFat16LabelOffset;
    if (!fits(boot, offset, kFatLabelLength)) return {};
    const Bytes field = boot.subspan(offset, kFatLabelLength);
    std::string label = oem_to_ansi({reinterpret_cast<const char*>(field.data()), field.size()});
    // Trailing spaces pad the fixed 11-byte field. When the field is all spaces, find_last_not_of
    // returns npos, npos + 1 wraps to 0, and the whole string is erased.
    label.erase(label.find_last_not_of(' ') + 1);
    return label == "NO NAME" ? std::string{} : label;
}

// The volume label entry of the root folder.
std::string exfat_label(const BlockDevice& volume) {
    namespace exfat = formats::exfat;
    DeviceReader reader(volume);
    const auto geometry = exfat::read_boot_region(reader);
    if (!geometry) return {};
    const auto root = exfat::read_root_entries(reader, *geometry);
    return root ? utf16_to_ansi(root->label) : std::string{};
}

}  // namespace

VolumeDescription describe_volume(const Machine& machine, const Volume& volume) {
    const Disk& disk = machine.disks.at(volume.disk);
    VolumeDescription description;
    // A volume that covers the whole disk, as a superfloppy does, is named by the disk path alone;
    // a partition gets "#" and its number, e.g. "disk.img#2".
    const bool whole_disk = volume.start == 0 && volume.length == disk.device->size();
    description.device =
        whole_disk ? disk.path : disk.path + "#" + std::to_string(volume.partition_number);
    description.size = volume.length;
    const SliceDevice device(disk.device, volume.start, volume.length);
    const FileSystem fs = file_system_of(device, disk.sector_size);
    description.file_system = file_system_name(fs);
    if (fs == FileSystem::ntfs) description.label = ntfs_label(device);
    if (fs == FileSystem::exfat) description.label = exfat_label(device);
    if (fs == FileSystem::fat16 || fs == FileSystem::fat32) {
        // At least 512 bytes are read so that both label fields (the FAT32 one ends at byte 82)
        // fit even when the disk reports a smaller sector size.
        const auto boot = read_bytes(device, 0, std::max<std::uint32_t>(disk.sector_size, 512));
        if (boot) description.label = fat_label(*boot, fs);
    }
    return description;
}

}  // namespace tobrin::platform
