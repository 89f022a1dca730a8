/*
 * Checks what describe_volume reports (device, file-system name, size and label) for volumes
 * loaded through use_disks. The volumes come either from disk-image fixtures or from an in-memory
 * MBR disk whose only partition has no recognisable file system. Each case calls use_disks before
 * it queries machine(), so the volume letters and disks[0] belong to that case's image.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tobrin/platform/volume_info.h"
#include "tobrin/testing/fixtures.h"

namespace tobrin::platform {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// One expected description: the fixture image, the drive letter its volume should get, and what
// describe_volume should report. A size of 0 stands for a volume spanning the whole image, and the
// test then compares with the disk's own size.
struct DescribedVolume {
    std::string image;
    char letter;
    std::string device_suffix;  // after the image's path
    std::string file_system;
    std::uint64_t size;
    std::string label;
};

TEST(VolumeInfo, EachLetterNamesItsDeviceFileSystemSizeAndLabel) {
    const std::vector<DescribedVolume> cases = {
        {"demo.img", 'C', "#1", "NTFS", 24 * kMiB, "TOBRIN"},
        {"demo.img", 'D', "#2", "FAT32", 40 * kMiB, "TOBRIN"},
        {"fat16.img", 'C', "", "FAT16", 0, "TOBRIN"},
        {"ntfs.img", 'C', "", "NTFS", 0, "TOBRIN"},
    };
    for (const DescribedVolume& c : cases) {
        const std::string path = testing::fixture_path(c.image).string();
        DiskSource source;
        source.path = path;
        // Only an empty result from use_disks counts as success here; the image path goes into the
        // failure message.
        ASSERT_TRUE(use_disks({source}).empty()) << path;
        const Volume* volume = machine().volume(c.letter);
        ASSERT_NE(volume, nullptr) << c.image << " " << c.letter;
        const VolumeDescription d = describe_volume(machine(), *volume);
        // A partitioned image names each volume by appending a suffix to the image path, so
        // demo.img's C: must read as the path followed by "#1", while a whole-image volume keeps
        // the bare path.
        EXPECT_EQ(d.device, path + c.device_suffix);
        EXPECT_EQ(d.file_system, c.file_system) << d.device;
        // A whole image is one volume as long as the image.
        EXPECT_EQ(d.size, c.size ? c.size : machine().disks[0].device->size()) << d.device;
        EXPECT_EQ(d.label, c.label) << d.device;
    }
}

TEST(VolumeInfo, AVolumeWithoutAKnownFileSystemIsUnknownAndUnlabelled) {
    // An MBR with one FAT32-typed partition whose boot sector is blank.
    std::vector<std::uint8_t> disk(4 * kMiB);
    // The first MBR partition entry begins at byte 446, and byte 4 of the entry holds its type.
    disk[446 + 4] = 0x0C;
    disk[446 + 8] = 8;                  // starts at sector 8
    // The entry's sector count is little-endian at bytes 12 to 15, so 0x10 in its second byte
    // gives 0x1000, which is 4096 sectors.
    disk[446 + 12 + 1] = 0x10;          // 4096 sectors
    // Bytes 510 and 511 hold the 0x55 0xAA MBR signature.
    disk[510] = 0x55;
    disk[511] = 0xAA;
    DiskSource source;
    source.path = "memory";
    source.device = std::make_shared<MemoryDevice>(std::move(disk));
    ASSERT_TRUE(use_disks({source}).empty());
    ASSERT_EQ(machine().volumes.size(), 1u);
    const VolumeDescription d = describe_volume(machine(), machine().volumes[0]);
    EXPECT_EQ(d.device, "memory#1");
    EXPECT_EQ(d.file_system, "unknown");
    // The size is the partition's 4096 sectors of 512 bytes (2 MiB), not the 4 MiB of the whole
    // buffer.
    EXPECT_EQ(d.size, 4096u * 512);
    EXPECT_EQ(d.label, "");
}

}  // namespace
}  // namespace tobrin::platform
