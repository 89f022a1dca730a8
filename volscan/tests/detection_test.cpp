/*
 * Checks how first sectors are classified. Small builders write minimal NTFS and FAT boot sectors.
 * Table-driven cases change one byte each and pass the sector to classify_first_sector with a
 * fixed 4 MiB volume size. Later tests mount whole images and open them through InitVolumeInfo to
 * check the same boundaries and the geometry read from an NTFS volume.
 */
#include "detection.h"

#include <gtest/gtest.h>

#include "context.h"
#include "image_builders.h"

namespace volscan {
namespace {

using namespace volscan::testing;

ByteVector ntfs_boot(std::uint32_t sector_size = 512) {
    // The buffer is never shorter than 512 bytes, so smaller sector sizes still hold every field
    // set here.
    ByteVector b(sector_size < 512 ? 512 : sector_size);
    b[0] = 0xEB;
    std::memcpy(&b[3], "NTFS    ", 8);
    // The sector size is stored little-endian: 512 puts 0 at byte 11 and 2 at byte 12, and the
    // cases below change those bytes one at a time.
    put16(b, 11, static_cast<std::uint16_t>(sector_size));
    b[13] = 8;
    b[21] = 0xF8;
    b[64] = 0xF6;
    b[68] = 1;
    return b;
}

// A boot sector whose geometry yields `clusters` data clusters (one sector each).
ByteVector fat_boot(std::uint32_t clusters, bool fat32) {
    ByteVector b(512);
    const std::uint32_t reserved = fat32 ? 32 : 4, root_entries = fat32 ? 0 : 512;
    // There is one FAT entry per cluster plus two, at 2 bytes each for FAT16 or 4 for FAT32,
    // rounded up to whole 512-byte sectors: 4085 FAT16 clusters need 8174 bytes, which is 16
    // sectors.
    const std::uint32_t fat_sectors = ((clusters + 2) * (fat32 ? 4 : 2) + 511) / 512;
    // The volume holds the reserved sectors, two FAT copies, the root folder at 16 entries per
    // sector, then the data: 4085 FAT16 clusters give 4 + 32 + 32 + 4085 = 4153 sectors.
    const std::uint32_t total = reserved + 2 * fat_sectors + root_entries / 16 + clusters;
    b[0] = 0xEB;
    put16(b, 11, 512);
    b[13] = 1;
    put16(b, 14, static_cast<std::uint16_t>(reserved));
    b[16] = 2;
    put16(b, 17, static_cast<std::uint16_t>(root_entries));
    b[21] = 0xF8;
    if (fat32) {
        put32(b, 36, fat_sectors);
    } else {
        put16(b, 22, static_cast<std::uint16_t>(fat_sectors));
    }
    put32(b, 32, total);
    return b;
}

// A volume large enough for every geometry the cases give.
constexpr std::uint64_t kVolumeBytes = 4 << 20;

bool is_ntfs(const ByteVector& sector, std::uint32_t reported_sector_size) {
    return classify_first_sector(sector, reported_sector_size, kVolumeBytes) == FileSystem::ntfs;
}

FileSystem classify_fat_sector(const ByteVector& sector) {
    return classify_first_sector(sector, 512, kVolumeBytes);
}

TEST(NtfsTest, BootSectorFields) {
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        bool passes;
    };
    const Case cases[] = {
        {"as formatted", 0, 0xEB, true},
        {"id", 6, 'X', false},
        {"byte 11", 11, 1, false},
        {"sector size differs", 12, 4, false},
        {"3 sectors per cluster", 13, 3, false},
        {"128 sectors per cluster", 13, 128, true},
        {"byte 14", 14, 1, false},
        {"byte 20", 20, 1, false},
        {"byte 21 (media)", 21, 0, true},
        {"byte 22", 22, 1, false},
        {"byte 35", 35, 1, false},
        {"record -9", 64, 0xF7, true},
        {"record -8", 64, 0xF8, false},
        {"record -31", 64, 0xE1, true},
        {"record -32", 64, 0xE0, false},
        {"record 64", 64, 64, true},
        {"record 3", 64, 3, false},
        {"record 0", 64, 0, false},
        {"index -8", 68, 0xF8, false},
        {"index 65", 68, 65, false},
        {"index 2", 68, 2, true},
    };
    // Each case starts from an intact sector, so only its one byte differs.
    for (const Case& c : cases) {
        ByteVector b = ntfs_boot();
        b[c.at] = c.value;
        EXPECT_EQ(is_ntfs(b, 512), c.passes) << c.what;
    }
    EXPECT_TRUE(is_ntfs(ntfs_boot(4096), 4096));
    EXPECT_TRUE(is_ntfs(ntfs_boot(8192), 8192));
    ByteVector too_large = ntfs_boot();
    // Setting byte 12 to 64 makes the sector size 16384; even when the device reports that same
    // size, the sector does not pass.
    too_large[12] = 64;
    EXPECT_FALSE(is_ntfs(too_large, 16384));
    // A zeroed 68-byte buffer, too short to reach byte 68, does not pass.
    EXPECT_FALSE(is_ntfs(ByteVector(68), 512));
}

TEST(FatClassifier, ClusterCountBoundaries) {
    // 4085 clusters is the least a FAT16 volume may have; with one fewer the sector is no file
    // system at all.
    EXPECT_EQ(classify_fat_sector(fat_boot(4084, false)), FileSystem::none);
    EXPECT_EQ(classify_fat_sector(fat_boot(4085, false)), FileSystem::fat16);
    EXPECT_EQ(classify_fat_sector(fat_boot(65524, false)), FileSystem::fat16);
    EXPECT_EQ(classify_fat_sector(fat_boot(65525, true)), FileSystem::fat32);
}

TEST(FatClassifier, BiosParameterBlockFields) {
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        FileSystem result;
    };
    const Case cases[] = {
        {"jump 0xE9", 0, 0xE9, FileSystem::fat16},
        {"jump 0x49", 0, 0x49, FileSystem::fat16},
        {"no jump", 0, 0x00, FileSystem::none},
        {"608-byte sectors", 11, 96, FileSystem::none},
        {"3 sectors per cluster", 13, 3, FileSystem::none},
        {"no reserved sectors", 14, 0, FileSystem::none},
        {"no FATs", 16, 0, FileSystem::none},
        {"no root entries", 17, 0, FileSystem::none},
        {"media 0x00", 21, 0x00, FileSystem::fat16},
        {"media 0x01", 21, 0x01, FileSystem::fat16},
        {"media 0xF0", 21, 0xF0, FileSystem::fat16},
        {"media 0xF1", 21, 0xF1, FileSystem::none},
        {"media 0xF7", 21, 0xF7, FileSystem::none},
    };
    for (const Case& c : cases) {
        ByteVector b = fat_boot(5000, false);
        b[c.at] = c.value;
        // 512 root entries put 2 at byte 18, so that byte is cleared too for the count to become
        // zero.
        if (c.at == 17) b[18] = 0;
        EXPECT_EQ(classify_fat_sector(b), c.result) << c.what;
    }
    // The 16-bit total is never set by the builder, so clearing the 32-bit total leaves no sector
    // count, and the sector fails.
    ByteVector no_total = fat_boot(5000, false);
    put32(no_total, 32, 0);
    EXPECT_EQ(classify_fat_sector(no_total), FileSystem::none);
}

// The same boundaries through InitVolumeInfo on whole volumes.
TEST(Detection, KindsOfWholeVolumes) {
    struct Case {
        const char* what;
        bool fat32;
        std::uint32_t clusters;
        std::optional<FileSystem> kind;
    };
    const Case cases[] = {
        {"FAT16 at 4085 clusters", false, 4085, FileSystem::fat16},
        {"4084 clusters", false, 4084, std::nullopt},
        {"FAT32 at 65525 clusters", true, 65525, FileSystem::fat32},
    };
    for (const Case& c : cases) {
        // Whole images go through mount and InitVolumeInfo; a null context is expected wherever a
        // case gives no kind.
        FatImage image(c.fat32, c.clusters);
        mount({image.bytes()});
        ContextPtr context(InitVolumeInfo("C:"));
        EXPECT_EQ(context != nullptr, c.kind.has_value()) << c.what;
        if (context && c.kind) {
            EXPECT_EQ(context->kind, *c.kind) << c.what;
        }
    }
}

TEST(Detection, NtfsIdWithABadIndexSizeFailsEveryTest) {
    NtfsImage image;
    ByteVector bytes = image.bytes();
    // Byte 68 is set as in the "index -8" case that classify_first_sector rejects, and the volume
    // must then open as no other kind either.
    bytes[68] = 0xF8;
    mount({bytes});
    EXPECT_EQ(InitVolumeInfo("C:"), nullptr);
}

TEST(Detection, NtfsVolumeOpensAsKind0) {
    NtfsImage image;
    mount({image.bytes()});
    ContextPtr context(InitVolumeInfo("C:"));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->kind, FileSystem::ntfs);
    EXPECT_STREQ(context->root_path.data(), "C:\\");
    // These are the image's cluster size, its MFT offset (cluster 4) and its record size, as the
    // decoded geometry gives them.
    EXPECT_EQ(context->ntfs().geometry.bytes_per_cluster(), 4096u);
    EXPECT_EQ(context->ntfs().geometry.mft_offset(), 4u * 4096);
    EXPECT_EQ(context->ntfs().geometry.record_size, 1024u);
}

}  // namespace
}  // namespace volscan
