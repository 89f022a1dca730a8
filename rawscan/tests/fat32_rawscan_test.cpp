/*
 * Checks the FAT32 engine directly and through the plain and Ex exports. Each test edits the
 * sample image (directory entries, FAT links, zeroed or unreadable sectors), registers it as
 * partition 0 of an in-memory MBR disk, and calls Prepare before Scan. Scan hands each found file
 * to the line callback, and tests compare those lines with kSampleLines together with the layout
 * values and flags the engine worked out. SetUp resets the platform settings and clears the shared
 * line collector, so no lines from a previous test leak in.
 */
#include "fat32_rawscan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "rawscan.h"
#include "sample_images.h"

namespace rawscan::fat32 {
namespace {

using namespace rawscan::testing;
using tobrin::platform::use_disks;

class Fat32Test : public ::testing::Test {
  protected:
    void SetUp() override {
        tobrin::platform::system_settings() = {};
        lines().clear();
    }
    // The image as partition 0 of an MBR disk, prepared through the engine itself.
    void prepare(FatImage& img) {
        use_disks({memory_disk(mbr_disk(img.bytes(), 0x0C), false)});
        // start_ and length_ go in by pointer and hold the partition start (1048576) and the image
        // length in bytes.
        ASSERT_EQ(engine_.Prepare(0, "C:\\", &start_, &length_), 1);
    }
    // One engine per test; each call to prepare reuses it on the newly registered disk.
    CRawscan engine_;
    std::uint64_t start_ = 2048 * 512;
    std::uint64_t length_ = std::uint64_t{FatImage::kSectors} * 512;
};

// A whole copy takes the entry's write time and access date; the folders above a file
// take their entries' times.
TEST_F(Fat32Test, RecoveredFilesKeepTheirRecordedTimes) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    FatImage img = sample_fat();
    // Writes bytes 18-19 of entry 3 in cluster 2, the root folder, as a DOS date: (28 << 9) | (4
    // << 5) | 5 is year 1980 + 28 = 2008, month 4, day 5, which gives the access time 1207353600
    // checked below.
    put16(img.bytes(), img.cluster_offset(2) + 32 * 3 + 18, (28 << 9) | (4 << 5) | 5);
    prepare(img);
    ASSERT_EQ(engine_.Scan(keep_line), 1);
    // The process id keeps the target name apart from other runs; it is removed first because
    // recovery refuses an existing target.
    const auto target = std::filesystem::temp_directory_path() /
                        ("tobrin_raw_fat_times_" + std::to_string(::getpid()));
    std::filesystem::remove(target);
    ASSERT_EQ(engine_.Recover(1, target.c_str(), nullptr), 1);  // README.TXT
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The target is removed before the checks, which only record failures, so it is gone whether
    // they pass or not.
    std::filesystem::remove(target);
    EXPECT_EQ(info.st_mtime, 1207217736);  // 4/3/2008 10:15:36, as its line shows it
    EXPECT_EQ(info.st_atime, 1207353600);  // 2008-04-05
    // INNER.BIN lies in DIR, whose entry carries the same stamp; DIR lies in the root.
    const auto folder = engine_.FileTimes(3, 1);
    ASSERT_TRUE(folder);
    // modification counts 100-ns units since 1601; dividing by 10^7 gives seconds, and subtracting
    // 11644473600, the seconds from 1601 to 1970, gives Unix time.
    EXPECT_EQ(folder->modification / 10000000 - 11644473600ull, 1207217736u);
    EXPECT_FALSE(engine_.FileTimes(3, 2));
}

// An undamaged image yields exactly the sample lines, finds both boot sectors and both FATs, and
// reports layout values equal to the image's own constants, with the FAT in use at kReserved.
TEST_F(Fat32Test, IntactPartition) {
    FatImage img = sample_fat();
    prepare(img);
    EXPECT_EQ(engine_.Scan(keep_line), 1);
    EXPECT_EQ(lines(), kSampleLines);
    EXPECT_EQ(engine_.flags(),
              kBootValid | kBackupValid | kFat1Found | kFat2Found | kDataStartKnown);
    EXPECT_EQ(engine_.fat_size(), FatImage::kFatSize);
    EXPECT_EQ(engine_.data_start(), FatImage::kDataStart);
    EXPECT_EQ(engine_.fat_in_use(), FatImage::kReserved);
}

// Slots 11 and up of the sample's root folder are free.
TEST_F(Fat32Test, DeletedEntriesWithoutANameAreSkipped) {
    FatImage img = sample_fat();
    // A first byte of 0xE5 marks an entry deleted; when the remaining name bytes are zero or
    // blank, the entry, file or folder, gives no line.
    img.entry(2, 11, "\xE5\0\0\0\0\0\0\0\0\0\0", 0x20, 60, 10);
    img.entry(2, 12, "\xE5          ", 0x20, 61, 10);
    img.entry(2, 13, "\xE5\0\0\0\0\0\0\0\0\0\0", 0x10, 62, 0);
    // A long name still names its deleted short entry, blank or not.
    const std::uint32_t parts = img.long_name(2, 14, u"Gone.txt", true);
    img.entry(2, 14 + parts, "\xE5          ", 0x20, 63, 10);
    prepare(img);
    EXPECT_EQ(engine_.Scan(keep_line), 1);
    std::vector<std::string> expected = kSampleLines;
    // Fields are name, folder, size, time, index and deleted: the named deleted file gets index 7,
    // after the sample's seven files, and a final 1.
    expected.push_back(std::string("Gone.txt|C:\\|10|") + kTime + "|7|1");
    EXPECT_EQ(lines(), expected);
    // Seven sample files plus the one named deleted file; the skipped entries add nothing.
    EXPECT_EQ(engine_.files().size(), 8u);
}

// A long name binds to the short entry that carries its checksum, whatever its
// attribute byte.
TEST_F(Fat32Test, LongNamesBindByChecksum) {
    struct Case {
        const char* what;
        std::uint8_t attribute;
        bool spoil_checksum;
        const char* shown;
    };
    // The first two cases bind the name whatever the attribute; in the third the long entry's
    // checksum no longer matches, so the short name is shown instead.
    const Case cases[] = {
        {"attribute 0", 0x00, false, "Plain name.txt"},
        {"archive", 0x20, false, "Plain name.txt"},
        {"another checksum", 0x20, true, "PLAINN~1.TXT"},
    };
    for (const Case& c : cases) {
        FatImage img = sample_fat();
        const std::uint32_t parts = img.long_name(2, 11, u"Plain name.txt");
        img.entry(2, 11 + parts, "PLAINN~1TXT", c.attribute, 60, 10);
        // Byte 13 of a long-name entry holds the short-name checksum; flipping its low bit breaks
        // the match.
        if (c.spoil_checksum) img.bytes()[img.cluster_offset(2) + 32 * 11 + 13] ^= 1;
        prepare(img);
        // Each case scans a freshly built image, so lines from the previous case are dropped.
        lines().clear();
        EXPECT_EQ(engine_.Scan(keep_line), 1);
        ASSERT_EQ(lines().size(), 8u) << c.what;
        // Index 7 follows the sample's seven files; the final 0 marks a live file.
        EXPECT_EQ(lines()[7], std::string(c.shown) + "|C:\\|10|" + kTime + "|7|0") << c.what;
    }
}

// A folder whose chain runs into a free FAT entry is counted as corrupt after its first cluster is
// read, and a folder cluster that can't be read is counted as unreadable, losing the file inside
// it.
TEST_F(Fat32Test, FoldersCutShortAreCountedAsPassedOver) {
    FatImage img = sample_fat();
    prepare(img);
    EXPECT_EQ(engine_.Scan(keep_line), 1);
    EXPECT_FALSE(engine_.passed_over().any());

    img.link(20, 0);  // the folder DIR's chain meets a free entry
    prepare(img);
    lines().clear();
    EXPECT_EQ(engine_.Scan(keep_line), 1);
    EXPECT_EQ(lines(), kSampleLines);  // its one cluster is still walked
    EXPECT_EQ(engine_.passed_over().corrupt, 1u);

    // Restores an end-of-chain mark so only the read failure set below affects the next scan.
    img.link(20, 0x0FFFFFFF);
    // The device is built by hand so the read failure can be set before the disk is registered;
    // start_ still holds the partition start, so the failure covers cluster 20 of the image.
    auto device = std::make_shared<tobrin::platform::MemoryDevice>(mbr_disk(img.bytes(), 0x0C));
    device->fail_reads(start_ + img.cluster_offset(20), 512);
    use_disks({{"memory", 512, device, false}});
    // A newly registered disk needs a new Prepare before Scan.
    ASSERT_EQ(engine_.Prepare(0, "C:\\", &start_, &length_), 1);
    lines().clear();
    EXPECT_EQ(engine_.Scan(keep_line), 1);
    EXPECT_EQ(engine_.passed_over().unreadable, 1u);
    EXPECT_EQ(engine_.passed_over().corrupt, 0u);
    EXPECT_EQ(lines().size(), kSampleLines.size() - 1);  // INNER.BIN is out of reach
}

// cluster_list follows the FAT from cluster 50 and, though asked for 5000, returns only 50 and 51
// because the chain ends there; a link pointing past the partition also ends the list at 51.
TEST_F(Fat32Test, LoopingChainEnds) {
    FatImage img = sample_fat();
    prepare(img);
    engine_.Scan(nullptr);
    EXPECT_EQ(engine_.cluster_list(50, 5000, CRawscan::ListMode::live_file),
              (std::vector<std::uint32_t>{50, 51}));
    img.link(51, FatImage::kSectors);  // past the partition
    prepare(img);
    engine_.Scan(nullptr);
    EXPECT_EQ(engine_.cluster_list(50, 5000, CRawscan::ListMode::live_file),
              (std::vector<std::uint32_t>{50, 51}));
}

// Sectors 0 and 6 hold the primary and backup boot sectors; with both zeroed, the layout comes
// from a search, the lines stay the same and neither boot-valid flag is set.
TEST_F(Fat32Test, BothBootSectorsZeroed) {
    FatImage img = sample_fat();
    img.zero_sector(0);
    img.zero_sector(6);
    prepare(img);
    EXPECT_EQ(engine_.Scan(keep_line), 1);
    EXPECT_EQ(lines(), kSampleLines);
    // Cluster size from the size table, corrected from the FAT size found by search.
    EXPECT_EQ(engine_.flags(), kFat1Found | kFat2Found | kDataStartKnown);
    EXPECT_EQ(engine_.cluster_size(), 512u);
    EXPECT_EQ(engine_.fat_size(), FatImage::kFatSize);
    EXPECT_EQ(engine_.data_start(), FatImage::kDataStart);
}

// Zeroing the first sector of each FAT as well leaves no FAT to find: every line is marked
// deleted, and a chain is taken as consecutive clusters, so 600 bytes from cluster 10 cover
// clusters 10 and 11 of 512 bytes each.
TEST_F(Fat32Test, WithoutAnyFatEverythingIsDeletedAndContiguous) {
    FatImage img = sample_fat();
    img.zero_sector(0);
    img.zero_sector(6);
    img.zero_sector(FatImage::kReserved);
    img.zero_sector(FatImage::kFat2);
    prepare(img);
    EXPECT_EQ(engine_.Scan(keep_line), 1);
    EXPECT_TRUE(engine_.flags() & kFat1Missing);
    EXPECT_FALSE(engine_.fat_in_use());
    EXPECT_EQ(engine_.data_start(), FatImage::kDataStart);
    ASSERT_EQ(lines().size(), kSampleLines.size());
    // The last field of each line is the deleted mark.
    for (const std::string& line : lines()) EXPECT_TRUE(line.ends_with("|1")) << line;
    EXPECT_EQ(engine_.cluster_list(10, 600, CRawscan::ListMode::live_file),
              (std::vector<std::uint32_t>{10, 11}));
}

// A callback that stops at the first line still lets Scan report success, and scanning again
// without a new Prepare adds no line.
TEST_F(Fat32Test, StopAtFirstLineEndsTheScan) {
    FatImage img = sample_fat();
    prepare(img);
    EXPECT_EQ(engine_.Scan(stop_at_first_line), 1);
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_EQ(engine_.Scan(keep_line), 1);  // no new Prepare: nothing more
    EXPECT_EQ(lines().size(), 1u);
}

// An unreadable sector 6, the backup boot sector, is enough to make Prepare fail; Scan then
// reports 0, and partition 1 doesn't exist on this single disk.
TEST_F(Fat32Test, UnreadableBootSectorFailsPrepare) {
    FatImage img = sample_fat();
    auto device = std::make_shared<tobrin::platform::MemoryDevice>(mbr_disk(img.bytes(), 0x0C));
    device->fail_reads(start_ + 6 * 512, 512);
    tobrin::platform::DiskSource source;
    source.path = "memory";
    source.device = device;
    source.removable = false;
    use_disks({source});
    EXPECT_EQ(engine_.Prepare(0, "C:\\", &start_, &length_), 0);
    EXPECT_EQ(engine_.Scan(keep_line), 0);
    EXPECT_EQ(engine_.Prepare(1, "C:\\", &start_, &length_), 0);
}

// Through the plain exports, partition 0 scans to the sample lines, while partition 1, which no
// disk provides, gives 0.
TEST_F(Fat32Test, ThroughThePlainExports) {
    FatImage img = sample_fat();
    use_disks({memory_disk(mbr_disk(img.bytes(), 0x0C), false)});
    void* ctx = InitRawRecovery(keep_list);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(PrepareRawRecovery(ctx, 0), 1);
    EXPECT_EQ(ScanRawPartition(ctx, 0, keep_line), 1);
    EXPECT_EQ(lines(), kSampleLines);
    EXPECT_EQ(ScanRawPartition(ctx, 1, keep_line), 0);
    ReleaseRawRecovery(ctx);
}

// Two copies of the sample become partitions 0 and 1, lettered C: and D:. The first three scans
// pass a null fourth argument, one of them also a null callback, and each returns 0.
TEST_F(Fat32Test, ThroughTheExFamily) {
    FatImage img = sample_fat();
    use_disks({memory_disk(mbr_disk(img.bytes(), 0x0C), false),
               memory_disk(mbr_disk(img.bytes(), 0x0C), false)});
    void* m = InitRawRecoveryEx(keep_list);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(PrepareRawRecoveryEx(m, "1|7|1000|x"), 1);
    EXPECT_EQ(ScanRawPartitionEx(m, keep_line, 0, nullptr), 0);
    EXPECT_EQ(ScanRawPartitionEx(m, keep_line, 3, nullptr), 0);
    EXPECT_EQ(ScanRawPartitionEx(m, nullptr, 1, nullptr), 0);
    EXPECT_EQ(ScanRawPartitionEx(m, keep_line, 0, "0"), 1);  // not prepared: nothing
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(ScanRawPartitionEx(m, keep_line, 0, "0|1"), 1);
    ASSERT_EQ(lines().size(), kSampleLines.size());
    for (std::size_t i = 0; i < lines().size(); ++i) {
        std::string expected = kSampleLines[i];
        expected.replace(expected.find("C:"), 2, "D:");  // partition 1 is the second disk's
        EXPECT_EQ(lines()[i], expected);
    }
    // Preparing again leaves the engine and its results alone.
    EXPECT_EQ(PrepareRawRecoveryEx(m, "1|0"), 1);
    std::uint64_t size = 0;
    // File 1 of partition 1 can still be read after the second prepare: one 512-byte cluster
    // starting with "hello".
    void* buffer = GetRawFileClusterEx(m, 1, 1, 1, 0, &size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 512u);
    EXPECT_EQ(std::string(static_cast<char*>(buffer), 5), "hello");
    ReleaseRawFileBuffer(buffer);
    EXPECT_EQ(GetRawFileClusterEx(m, 0, 1, 1, 0, &size), nullptr);  // prepared, not scanned
    EXPECT_EQ(GetRawFileClusterEx(m, 2, 0, 1, 0, &size), nullptr);
    EXPECT_EQ(ReleaseRawRecoveryEx(m), 1);
    // Releasing a null handle reports success, while preparing one fails.
    EXPECT_EQ(ReleaseRawRecoveryEx(nullptr), 1);
    EXPECT_EQ(PrepareRawRecoveryEx(nullptr, "0"), 0);
}

}  // namespace
}  // namespace rawscan::fat32
