/*
 * Opens one physical disk by index and serves reads confined to a single partition, turning
 * partition-relative offsets into disk offsets. open accepts only a disk whose sector size passes
 * usable_sector_size; read bounds-checks before touching the device; read_sector scales a sector
 * number into a byte offset; the Reader class wraps read in the on-disk layer's ByteReader
 * interface.
 */
#include "partition_disk.h"

#include <string>

namespace rawscan {

std::string disk_device_name(std::uint32_t disk_index) {
    return "\\\\.\\PhysicalDrive" + std::to_string(disk_index);
}

bool usable_sector_size(std::uint32_t bytes) {
    return bytes != 0 && bytes % 512 == 0 && bytes <= 65536;
}

std::unique_ptr<PartitionDisk> PartitionDisk::open(std::uint32_t disk_index, std::uint64_t start,
                                                   std::uint64_t length) {
    auto handle = tobrin::platform::DeviceHandle::open(disk_device_name(disk_index));
    if (!handle) return nullptr;
    const std::uint32_t sector_size = handle->geometry().bytes_per_sector;
    // The later sector arithmetic divides and multiplies by this size, so a zero or odd size is
    // turned away here.
    if (!usable_sector_size(sector_size)) return nullptr;
    return std::unique_ptr<PartitionDisk>(
        new PartitionDisk(std::move(handle), sector_size, start, length));
}

ReadStatus PartitionDisk::read(std::uint64_t offset, tobrin::MutableBytes out) const {
    // Testing offset first keeps the subtraction from wrapping; with length 1000 and offset 990, a
    // 10-byte read passes and a 20-byte read is outside.
    if (offset > length_ || out.size() > length_ - offset) return ReadStatus::outside;
    // The disk offset start_ + offset must not wrap past 64 bits.
    if (start_ > UINT64_MAX - offset) return ReadStatus::outside;
    return tobrin::platform::read_exact(*handle_, start_ + offset, out) ? ReadStatus::ok
                                                                         : ReadStatus::failed;
}

ReadStatus PartitionDisk::read_sector(std::uint64_t sector, tobrin::MutableBytes out) const {
    // Rejects sector numbers whose byte offset would overflow; sector_size_ is never zero after
    // open.
    if (sector > UINT64_MAX / sector_size_) return ReadStatus::outside;
    return read(sector * sector_size_, out);
}

tobrin::formats::Outcome<tobrin::formats::Done> PartitionDisk::Reader::read(
    std::uint64_t offset, tobrin::MutableBytes out) {
    // Both failed and outside become read_failed; the reason is not passed on.
    if (disk_.read(offset, out) != ReadStatus::ok) return tobrin::formats::Fault::read_failed;
    return tobrin::formats::done;
}

}  // namespace rawscan
