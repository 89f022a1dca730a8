/*
 * Maps device names and drive roots onto the disks and volumes of the shared machine().
 * DeviceHandle::open turns a name into a whole-disk handle or a volume handle, and a volume handle
 * wraps its byte range in a SliceDevice so reads start at the partition. Each later query looks
 * its disk up again through the stored disk index; only volume handles answer the partition and
 * bitmap queries. The free functions answer drive-letter questions straight from the machine's
 * volume list.
 */
#include "tobrin/platform/handle.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "tobrin/platform/boot_sector.h"
#include "tobrin/platform/machine.h"
#include "volume_bitmap.h"

namespace tobrin::platform {
namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";

bool iequals_prefix(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// Accepts only a whole run of decimal digits; empty input, a sign, trailing characters or a value
// beyond 32 bits give nullopt.
std::optional<std::uint32_t> parse_disk_index(std::string_view digits) {
    std::uint32_t index = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return index;
}

const Volume* volume_of_root(std::string_view root) {
    // Only two or three characters with a colon second, the third being a backslash, reach the
    // lookup; anything else gives nullptr.
    const bool shaped =
        (root.size() == 2 || (root.size() == 3 && root[2] == '\\')) && root[1] == ':';
    if (!shaped) return nullptr;
    return machine().volume(root[0]);
}

}  // namespace

DeviceHandle::DeviceHandle(std::shared_ptr<const BlockDevice> device, std::uint32_t disk,
                           std::optional<std::uint32_t> volume_index)
    : device_(std::move(device)), disk_(disk), volume_(volume_index) {}

std::unique_ptr<DeviceHandle> DeviceHandle::open(std::string_view name) {
    if (!name.starts_with(kDevicePrefix)) return nullptr;
    name.remove_prefix(kDevicePrefix.size());
    const Machine& m = machine();
    if (iequals_prefix(name, "PhysicalDrive")) {
        // 13 is the length of PhysicalDrive, so the rest must be the index: PhysicalDrive1 gives
        // 1, which must be below the disk count.
        const auto index = parse_disk_index(name.substr(13));
        if (!index || *index >= m.disks.size()) return nullptr;
        return std::unique_ptr<DeviceHandle>(
            new DeviceHandle(m.disks[*index].device, *index, std::nullopt));
    }
    if (name.size() != 2 || name[1] != ':') return nullptr;
    const Volume* v = m.volume(name[0]);
    if (!v) return nullptr;
    auto slice = std::make_shared<SliceDevice>(m.disks[v->disk].device, v->start, v->length);
    // The volume's position in m.volumes, found by pointer difference, is the index partition_info
    // later uses.
    const auto index = static_cast<std::uint32_t>(v - m.volumes.data());
    return std::unique_ptr<DeviceHandle>(new DeviceHandle(std::move(slice), v->disk, index));
}

DiskGeometry DeviceHandle::geometry() const {
    DiskGeometry g;
    g.bytes_per_sector = machine().disks[disk_].sector_size;
    g.tracks_per_cylinder = 255;
    g.sectors_per_track = 63;
    // A fixed layout of 255 heads and 63 sectors: with 512-byte sectors a cylinder is 8225280
    // bytes, so a 16450560-byte disk reports 2, and any remainder is dropped.
    g.cylinders = disk_size() / (std::uint64_t{255} * 63 * g.bytes_per_sector);
    return g;
}

// The whole disk's size, also for a volume handle.
std::uint64_t DeviceHandle::disk_size() const {
    return machine().disks[disk_].device->size();
}

std::optional<PartitionInfo> DeviceHandle::partition_info() const {
    if (!volume_) return std::nullopt;
    const Volume& v = machine().volumes[*volume_];
    return PartitionInfo{v.start, v.length, v.partition_number, v.type};
}

std::optional<std::uint32_t> DeviceHandle::disk_number() const {
    if (!volume_) return std::nullopt;
    return disk_;
}

bool DeviceHandle::removable() const {
    return machine().disks[disk_].removable;
}

std::optional<VolumeBitmap> DeviceHandle::volume_bitmap() const {
    if (!volume_) return std::nullopt;
    return read_volume_bitmap(*device_, machine().disks[disk_].sector_size);
}

std::uint32_t logical_drives() {
    std::uint32_t mask = 0;
    // Bit n stands for letter 'A' + n, so volumes C and D give 0b1100.
    for (const Volume& v : machine().volumes) mask |= 1u << (v.letter - 'A');
    return mask;
}

DriveType drive_type(std::string_view root) {
    const Volume* v = volume_of_root(root);
    if (!v) return DriveType::no_root;
    return machine().disks[v->disk].removable ? DriveType::removable : DriveType::fixed;
}

std::optional<std::uint32_t> bytes_per_sector(std::string_view root) {
    const Volume* v = volume_of_root(root);
    if (!v) return std::nullopt;
    return machine().disks[v->disk].sector_size;
}

}  // namespace tobrin::platform
