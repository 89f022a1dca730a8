#include "ntfs_rawscan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "rawscan.h"
#include "sample_images.h"
#include "tobrin/platform/files.h"

namespace rawscan::ntfs {
namespace {

using namespace rawscan::testing;
using tobrin::platform::use_disks;

class NtfsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tobrin::platform::system_settings() = {};
        lines().clear();
    }
    void prepare(NtfsImage& img) {
        use_disks({memory_disk(mbr_disk(img.bytes(), 0x07), false)});
        ASSERT_EQ(engine_.Prepare(0, "C:\\", &start_, &length_), 1);
    }
    CRawscan engine_;
    std::uint64_t start_ = 2048 * 512;
    std::uint64_t length_ = NtfsImage::kBytes;
};

TEST_F(NtfsTest, IntactPartition) {
    NtfsImage img = sample_ntfs();
    prepare(img);
    EXPECT_EQ(engine_.Scan(keep_line), 1);
    EXPECT_EQ(lines(), ntfs_sample_lines());
    EXPECT_EQ(engine_.flags(), kBootValid | kBackupValid | kMftFound | kMftRunsUsable);
    EXPECT_EQ(engine_.cluster_size(), 512u);
    EXPECT_EQ(engine_.record_size(), 1024u);
}

// A whole copy takes the times of $STANDARD_INFORMATION, live or deleted; the folders
// above a file keep theirs as far as its chain is known.
TEST_F(NtfsTest, RecoveredFilesKeepTheirRecordedTimes) {
    constexpr std::uint64_t kFolder = 0x01C0000000000000ull, kFile = 0x01C8000000000000ull;
    NtfsImage img;
    img.record(16, img.builder(16, 3)
                       .standard_information(0x10, kFolder)
                       .file_name(reference(5, 5), u"docs", 1, 0x10000000)
                       .index_root()
                       .build());
    img.record(17, img.builder(17, 0)
                       .standard_information(0x20, kFile)
                       .file_name(reference(16, 1), u"a.txt")
                       .resident(0x80, {'a'})
                       .build());
    prepare(img);
    ASSERT_EQ(engine_.Scan(keep_line), 1);
    ASSERT_EQ(lines().size(), 2u);  // $MFT and a.txt
    const auto target =
        std::filesystem::temp_directory_path() / ("tobrin_raw_times_" + std::to_string(::getpid()));
    std::filesystem::remove(target);
    ASSERT_EQ(engine_.Recover(1, target.c_str(), nullptr), 1);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    std::filesystem::remove(target);
    EXPECT_EQ(info.st_mtime, static_cast<std::int64_t>(kFile / 10000000) - 11644473600ll);
    EXPECT_EQ(engine_.FileTimes(1, 1)->modification, kFolder);
    EXPECT_FALSE(engine_.FileTimes(1, 2));  // the root
    EXPECT_FALSE(engine_.FileTimes(2, 0));
}

// The walk reads the MFT in blocks; a record it cannot read is lost alone.
TEST_F(NtfsTest, UnreadableRecordCostsOnlyItself) {
    NtfsImage img = sample_ntfs();
    auto disk = memory_disk(mbr_disk(img.bytes(), 0x07), false);
    const std::uint64_t record_18 = start_ + NtfsImage::kMftByte + 18 * img.record_size();
    std::static_pointer_cast<tobrin::platform::MemoryDevice>(disk.device)
        ->fail_reads(record_18, img.record_size());
    use_disks({disk});
    ASSERT_EQ(engine_.Prepare(0, "C:\\", &start_, &length_), 1);
    EXPECT_EQ(engine_.Scan(keep_line), 1);
    std::vector<std::string> names, expected;
    for (const std::string& line : lines()) names.push_back(line.substr(0, line.find('|')));
    for (const std::string& line : ntfs_sample_lines()) {
        const std::string name = line.substr(0, line.find('|'));
        if (name != "gone.txt") expected.push_back(name);
    }
    EXPECT_EQ(names, expected);
}

TEST_F(NtfsTest, BootSectorZeroedUsesTheBackup) {
    NtfsImage img = sample_ntfs();
    img.zero_sector(0);
    prepare(img);
    EXPECT_EQ(engine_.Scan(keep_line), 1);
    EXPECT_EQ(lines(), ntfs_sample_lines());
    EXPECT_EQ(engine_.flags() & 0xF, kBackupValid);
}

TEST_F(NtfsTest, BothBootSectorsZeroedFindsTheMftBySearch) {
    NtfsImage img = sample_ntfs();
    img.zero_sector(0);
    img.zero_sector(img.sectors() - 1);
    prepare(img);
    EXPECT_EQ(engine_.Scan(keep_line), 1);
    EXPECT_EQ(lines(), ntfs_sample_lines());
    EXPECT_EQ(engine_.flags(),
              kClusterSizeEstimated | kRecordSizeEstimated | kMftFound | kMftRunsUsable);
}

// Disks with 4096-byte sectors hold one record per sector; the walk steps one sector.
TEST_F(NtfsTest, FourKilobyteSectors) {
    for (const bool boots : {true, false}) {
        NtfsImage img = sample_ntfs(4096);
        if (!boots) {
            img.zero_sector(0);
            img.zero_sector(img.sectors() - 1);
        }
        use_disks({memory_disk(img.bytes(), true, 4096)});
        const std::uint64_t start = 0;
        ASSERT_EQ(engine_.Prepare(0, "C:\\", &start, &length_), 1);
        lines().clear();
        EXPECT_EQ(engine_.Scan(keep_line), 1);
        EXPECT_EQ(lines(), ntfs_sample_lines(64 * 4096)) << boots;
        EXPECT_EQ(engine_.record_size(), 4096u);
        ASSERT_EQ(engine_.files().size(), 9u);
        std::uint64_t size = 0;
        void* buffer = engine_.GetClusters(8, 0, 1, &size);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(size, 2 * 4096u);
        EXPECT_EQ(static_cast<char*>(buffer)[4096], 'q');
        ReleaseRawFileBuffer(buffer);
    }
}

TEST_F(NtfsTest, UnusableRunsFallBackToTheZoneWalk) {
    NtfsImage img = sample_ntfs();
    // $MFT's runs now point past the partition: the walk covers the MFT zone instead.
    img.record(0, RecordBuilder(0, 1, 1)
                      .standard_information(0x6)
                      .file_name(reference(5, 5), u"$MFT", 3, 0x6)
                      .non_resident(0x80, {0x22, 0x80, 0x00, 0x00, 0x40, 0x00}, 128, 512, 65536)
                      .build());
    prepare(img);
    EXPECT_EQ(engine_.Scan(keep_line), 1);
    EXPECT_EQ(engine_.flags() & kMftRunsUsable, 0u);
    EXPECT_EQ(lines(), ntfs_sample_lines());
}

// A disk whose first bytes are held in memory and whose remainder reads as zeros, so
// that a partition above 3 GiB costs no memory. It counts the reads it served.
class ZeroTailDevice final : public tobrin::platform::BlockDevice {
  public:
    ZeroTailDevice(std::vector<std::uint8_t> head, std::uint64_t size)
        : head_(std::move(head)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    tobrin::platform::ReadResult read_at(std::uint64_t offset,
                                         std::span<std::uint8_t> out) const override {
        ++reads;
        if (offset > size_ || out.size() > size_ - offset) return {};
        std::fill(out.begin(), out.end(), 0);
        if (offset < head_.size()) {
            const std::size_t n = std::min<std::uint64_t>(out.size(), head_.size() - offset);
            std::copy_n(head_.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
        }
        return {tobrin::platform::ReadStatus::ok, out.size()};
    }
    mutable std::uint64_t reads = 0;

  private:
    std::vector<std::uint8_t> head_;
    std::uint64_t size_;
};

// mkntfs keeps the MFT near the start of volumes above 3 GiB, below the sector the
// engine would guess: the sector the boot sector names is probed first and taken when
// its record is $MFT.
TEST_F(NtfsTest, BootSectorMftBelowTheGuessOnALargeVolume) {
    constexpr std::uint64_t kLarge = std::uint64_t{4} << 30;
    for (const bool mft_intact : {true, false}) {
        NtfsImage img = sample_ntfs();
        // 4 KiB clusters, as on every volume of that size: the MFT at cluster 8 (sector
        // 64); its own record then tells the engine the image's real 512-byte clusters.
        img.bytes()[13] = 8;
        put64(img.bytes(), 48, 8);
        put64(img.bytes(), 56, 24);
        if (!mft_intact) {
            img.zero_sector(NtfsImage::kMftByte / 512);
            img.zero_sector(NtfsImage::kMftByte / 512 + 1);
        }
        auto device = std::make_shared<ZeroTailDevice>(mbr_disk(img.bytes(), 0x07), start_ + kLarge);
        tobrin::platform::DiskSource source;
        source.path = "large";
        source.device = device;
        source.removable = false;
        use_disks({source});
        length_ = kLarge;
        ASSERT_EQ(engine_.Prepare(0, "C:\\", &start_, &length_), 1);
        lines().clear();
        EXPECT_EQ(engine_.Scan(keep_line), 1);
        if (mft_intact) {
            EXPECT_EQ(lines(), ntfs_sample_lines());
            EXPECT_TRUE(engine_.flags() & kMftFound);
            EXPECT_LT(device->reads, 100u);
        } else {
            // Without $MFT there the engine searches from the guess as before, now in
            // blocks (a record at a time it took over a million reads).
            EXPECT_FALSE(engine_.flags() & kMftFound);
            EXPECT_TRUE(lines().empty());
            EXPECT_LT(device->reads, 20000u);
        }
    }
}

// Past the initialized size a file holds zeros, whatever its clusters hold; the slack
// past its size stays as the disk has it in a whole-cluster buffer.
TEST_F(NtfsTest, BytesPastTheInitializedSizeReadAsZeros) {
    struct Case {
        std::uint64_t initialized;
        std::size_t kept;  // bytes of the file taken from the disk
    };
    for (const Case c : {Case{1000, 1000}, Case{999, 999}, Case{600, 600}, Case{0, 0}}) {
        NtfsImage img;
        img.record(16, img.builder(16, 0)
                           .standard_information(0x20)
                           .file_name(reference(5, 5), u"init.bin")
                           .non_resident(0x80, {0x21, 0x02, 0x2E, 0x01, 0x00}, 2, 512, 1000,
                                         c.initialized)
                           .build());
        img.fill_cluster(302, 'r');
        img.fill_cluster(303, 's');
        prepare(img);
        lines().clear();
        ASSERT_EQ(engine_.Scan(keep_line), 1);
        ASSERT_EQ(lines().size(), 2u);
        std::string expected(1000, '\0');
        for (std::size_t i = 0; i < c.kept; ++i) expected[i] = i < 512 ? 'r' : 's';
        const auto target = std::filesystem::temp_directory_path() /
                            ("tobrin_init_" + std::to_string(c.initialized) + ".bin");
        std::filesystem::remove(target);
        ASSERT_EQ(engine_.Recover(1, target.c_str(), nullptr), 1);
        std::ifstream in(target, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected) << c.initialized;
        std::filesystem::remove(target);
        std::uint64_t size = 0;
        auto* buffer = static_cast<char*>(engine_.GetClusters(1, 2, 1, &size));
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(size, 1024u);
        EXPECT_EQ(std::string(buffer, 1000), expected) << c.initialized;
        EXPECT_EQ(std::string(buffer + 1000, 24), std::string(24, 's'));
        tobrin::platform::heap_free(buffer);
    }
}

// A cluster holding only bytes past the initialized size is zeros without a read, so
// its failing read loses nothing; one holding a single initialized byte is read, and
// its failing read is zeroed and counted, the file still recovered.
TEST_F(NtfsTest, UnreadableClustersPastTheInitializedSizeCostNothing) {
    struct Case {
        std::uint64_t initialized;
        std::uint64_t unreadable;
    };
    for (const Case c : {Case{512, 0}, Case{513, 488}}) {
        NtfsImage img;
        img.record(16, img.builder(16, 0)
                           .standard_information(0x20)
                           .file_name(reference(5, 5), u"gaps.bin")
                           .non_resident(0x80, {0x21, 0x02, 0x2E, 0x01, 0x00}, 2, 512, 1000,
                                         c.initialized)
                           .build());
        img.fill_cluster(302, 'r');
        img.fill_cluster(303, 's');
        auto disk = memory_disk(mbr_disk(img.bytes(), 0x07), false);
        std::static_pointer_cast<tobrin::platform::MemoryDevice>(disk.device)
            ->fail_reads(start_ + 303 * 512, 512);
        use_disks({disk});
        ASSERT_EQ(engine_.Prepare(0, "C:\\", &start_, &length_), 1);
        lines().clear();
        ASSERT_EQ(engine_.Scan(keep_line), 1);
        const auto target = std::filesystem::temp_directory_path() /
                            ("tobrin_gaps_" + std::to_string(c.initialized) + ".bin");
        std::filesystem::remove(target);
        engine_.clear_unreadable_bytes();
        ASSERT_EQ(engine_.Recover(1, target.c_str(), nullptr), 1) << c.initialized;
        EXPECT_EQ(engine_.unreadable_bytes(), c.unreadable) << c.initialized;
        std::ifstream in(target, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
                  std::string(512, 'r') + std::string(488, '\0'))
            << c.initialized;
        std::filesystem::remove(target);
    }
}

// "Not content indexed" only asks the search indexer to pass a file over.
TEST_F(NtfsTest, NotContentIndexedFilesAreListed) {
    struct Case {
        std::uint32_t attributes;
        bool listed;
    };
    for (const Case c : {Case{0x2000, true}, Case{0x2020, true}, Case{0x2800, false},
                         Case{0x1000, false}}) {
        NtfsImage img;
        img.record(16, img.builder(16, 0)
                           .standard_information(c.attributes)
                           .file_name(reference(5, 5), u"quiet.txt")
                           .resident(0x80, {'q'})
                           .build());
        prepare(img);
        lines().clear();
        ASSERT_EQ(engine_.Scan(keep_line), 1);
        EXPECT_EQ(lines().size(), c.listed ? 2u : 1u) << c.attributes;
    }
}

// NTFS 3.0 headers (array at 42) carry no record number: folders take theirs from
// their place in the MFT, so their files keep their paths.
TEST_F(NtfsTest, Ntfs30HeadersNumberFoldersByPosition) {
    NtfsImage img;
    img.folder(16, reference(5, 5), u"live");
    img.file(17, reference(16, 1), u"in.txt", "i");
    for (const std::uint64_t number : {5, 16, 17}) {
        const std::uint64_t at = NtfsImage::kMftByte + number * img.record_size();
        auto& b = img.bytes();
        std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at + 48), 6,
                    b.begin() + static_cast<std::ptrdiff_t>(at + 42));
        put16(b, at + 4, 42);
    }
    prepare(img);
    lines().clear();
    ASSERT_EQ(engine_.Scan(keep_line), 1);
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_TRUE(lines()[1].starts_with("in.txt|C:\\live\\|1|")) << lines()[1];
}

TEST_F(NtfsTest, PassedOverRecordsAreCountedByFault) {
    NtfsImage img = sample_ntfs();
    const auto slot = [&](std::uint64_t number) {
        return NtfsImage::kMftByte + number * img.record_size();
    };
    put16(img.bytes(), slot(30), 0);  // not a record yet: its signature is written below
    std::memcpy(img.bytes().data() + slot(30), "FILE", 4);
    put16(img.bytes(), slot(30) + 4, 48);
    put16(img.bytes(), slot(30) + 6, 3);
    put16(img.bytes(), slot(30) + 48, 7);  // no stride carries the check word: torn
    std::memcpy(img.bytes().data() + slot(31), "FILE", 4);
    put16(img.bytes(), slot(31) + 4, 48);
    put16(img.bytes(), slot(31) + 6, 2);  // one word short of a 1024-byte record
    auto disk = memory_disk(mbr_disk(img.bytes(), 0x07), false);
    std::static_pointer_cast<tobrin::platform::MemoryDevice>(disk.device)
        ->fail_reads(start_ + slot(40), img.record_size());
    use_disks({disk});
    void* ctx = InitRawRecovery(keep_list);
    ASSERT_EQ(PrepareRawRecovery(ctx, 0), 1);
    ASSERT_EQ(ScanRawPartition(ctx, 0, keep_line), 1);
    std::uint64_t corrupt = 9, torn = 9, unreadable = 9;
    ASSERT_EQ(GetRawScanPassedOver(ctx, 0, &corrupt, &torn, &unreadable), 1);
    EXPECT_EQ(corrupt, 1u);
    EXPECT_EQ(torn, 1u);
    EXPECT_EQ(unreadable, 1u);
    EXPECT_EQ(GetRawScanPassedOver(ctx, 7, &corrupt, &torn, &unreadable), 0);
    EXPECT_EQ(GetRawScanPassedOver(ctx, 0, nullptr, &torn, &unreadable), 0);
    ReleaseRawRecovery(ctx);
}

// A live folder whose name moved to extension record 17; a deleted file (base 30,
// extension 31, both freed: sequence 1 -> 2) whose name and second data extent lie in
// its extension; a live file (40) whose resident data lies in its extension (41).
NtfsImage listed_image() {
    NtfsImage img;
    img.record(16, img.builder(16, 3)
                       .standard_information(0x10)
                       .attribute_list({{0x10, reference(16, 1)}, {0x30, reference(17, 1)}})
                       .index_root()
                       .build());
    img.record(17, img.builder(17, 1)
                       .base(reference(16, 1))
                       .file_name(reference(5, 5), u"moved", 1, 0x10000000)
                       .build());
    img.record(30, img.builder(30, 0, 2)
                       .standard_information(0x20)
                       .attribute_list({{0x30, reference(31, 1)},
                                        {0x80, reference(30, 1)},
                                        {0x80, reference(31, 1), 2}})
                       .non_resident(0x80, {0x21, 0x02, 0x2C, 0x01, 0x00}, 2, 512, 1100)
                       .build());
    img.record(31, img.builder(31, 0, 2)
                       .base(reference(30, 1))
                       .file_name(reference(16, 1), u"split.bin")
                       .non_resident(0x80, {0x21, 0x01, 0x40, 0x01, 0x00}, 1, 512, 0, 0, 2)
                       .build());
    img.record(40, img.builder(40, 1)
                       .standard_information(0x20)
                       .attribute_list({{0x30, reference(40, 1)}, {0x80, reference(41, 1)}})
                       .file_name(reference(16, 1), u"small.txt")
                       .build());
    img.record(41, img.builder(41, 1)
                       .base(reference(40, 1))
                       .resident(0x80, {'s', 'm', 'a', 'l', 'l'})
                       .build());
    img.fill_cluster(300, 'a');
    img.fill_cluster(301, 'b');
    img.fill_cluster(320, 'c');
    return img;
}

TEST_F(NtfsTest, AttributeListsGatherNamesAndDataFromExtensionRecords) {
    NtfsImage img = listed_image();
    prepare(img);
    ASSERT_EQ(engine_.Scan(keep_line), 1);
    ASSERT_EQ(lines().size(), 3u);
    EXPECT_TRUE(lines()[1].starts_with("split.bin|C:\\moved\\|1100|")) << lines()[1];
    EXPECT_TRUE(lines()[1].ends_with("|1|1")) << lines()[1];
    EXPECT_TRUE(lines()[2].starts_with("small.txt|C:\\moved\\|5|")) << lines()[2];
    const auto recovered = [&](std::uint32_t index) {
        const auto target = std::filesystem::temp_directory_path() /
                            ("tobrin_listed_" + std::to_string(index));
        std::filesystem::remove(target);
        EXPECT_EQ(engine_.Recover(index, target.c_str(), nullptr), 1);
        std::ifstream in(target, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        std::filesystem::remove(target);
        return bytes;
    };
    EXPECT_EQ(recovered(1), std::string(512, 'a') + std::string(512, 'b') + std::string(76, 'c'));
    EXPECT_EQ(recovered(2), "small");
}

// ntfs-3g moves a crowded folder's $INDEX_ROOT into an extension record too: the
// folder stays on its files' paths.
TEST_F(NtfsTest, AFolderWhoseIndexRootMovedOutKeepsItsFiles) {
    NtfsImage img = listed_image();
    img.record(16, img.builder(16, 3)
                       .standard_information(0x10)
                       .attribute_list({{0x10, reference(16, 1)},
                                        {0x30, reference(17, 1)},
                                        {0x90, reference(17, 1)}})
                       .build());
    img.record(17, img.builder(17, 1)
                       .base(reference(16, 1))
                       .file_name(reference(5, 5), u"moved", 1, 0x10000000)
                       .index_root()
                       .build());
    prepare(img);
    ASSERT_EQ(engine_.Scan(keep_line), 1);
    ASSERT_EQ(lines().size(), 3u);
    EXPECT_TRUE(lines()[1].starts_with("split.bin|C:\\moved\\|1100|")) << lines()[1];
}

TEST_F(NtfsTest, AnExtensionRecordOfAnotherFileIsCorrupt) {
    NtfsImage img = listed_image();
    img.record(41, img.builder(41, 1)
                       .base(reference(39, 1))
                       .resident(0x80, {'x'})
                       .build());
    prepare(img);
    ASSERT_EQ(engine_.Scan(keep_line), 1);
    EXPECT_EQ(lines().size(), 2u);  // small.txt is passed over
    EXPECT_EQ(engine_.passed_over().corrupt, 1u);
}

// $MFT's record maps only its first 32 records; extension record 20 maps the rest.
TEST_F(NtfsTest, TheMftsOwnAttributeListIsFollowed) {
    NtfsImage img;
    const std::uint8_t first = NtfsImage::kMftByte / 512;
    img.record(0, img.builder(0, 1, 1)
                      .standard_information(0x6)
                      .attribute_list({{0x10, reference(0, 1)},
                                       {0x30, reference(0, 1)},
                                       {0x80, reference(0, 1)},
                                       {0x80, reference(20, 1), 64}})
                      .file_name(reference(5, 5), u"$MFT", 3, 0x6)
                      // Sizes as this extent alone holds them, which the system-record
                      // check compares.
                      .non_resident(0x80, {0x11, 64, first, 0x00}, 64, 512, 32768)
                      .build());
    img.record(20, img.builder(20, 1)
                       .base(reference(0, 1))
                       .non_resident(0x80, {0x21, 64, static_cast<std::uint8_t>(first + 64), 0x00, 0x00},
                                     64, 512, 0, 0, 64)
                       .build());
    img.file(50, reference(5, 5), u"far.txt", "f", false);
    prepare(img);
    ASSERT_EQ(engine_.Scan(keep_line), 1);
    EXPECT_TRUE(engine_.flags() & kMftRunsUsable);
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_TRUE(lines()[1].starts_with("far.txt|C:\\|1|")) << lines()[1];
}

TEST_F(NtfsTest, NothingFoundReportsNothing) {
    NtfsImage img;
    std::fill(img.bytes().begin(), img.bytes().end(), 0);
    prepare(img);
    EXPECT_EQ(engine_.Scan(keep_line), 1);
    EXPECT_TRUE(lines().empty());
}

TEST_F(NtfsTest, StopAtFirstLine) {
    NtfsImage img = sample_ntfs();
    prepare(img);
    EXPECT_EQ(engine_.Scan(stop_at_first_line), 1);
    EXPECT_EQ(lines().size(), 1u);
}

TEST_F(NtfsTest, UnpreparedEngine) {
    EXPECT_EQ(engine_.Scan(keep_line), 1);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(engine_.Recover(0, "/nonexistent/x", nullptr), 0);
    std::uint64_t size = 1;
    EXPECT_EQ(engine_.GetClusters(0, 1, 0, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(NtfsTest, SecondPrepareThroughThePlainFamilyDiscardsTheFirstResults) {
    NtfsImage first = sample_ntfs();
    NtfsImage second;
    second.file(16, reference(5, 5), u"only.txt", "1");
    use_disks({memory_disk(mbr_disk(first.bytes(), 0x07), false),
               memory_disk(mbr_disk(second.bytes(), 0x07), false)});
    void* ctx = InitRawRecovery(keep_list);
    ASSERT_EQ(PrepareRawRecovery(ctx, 0), 1);
    ScanRawPartition(ctx, 0, keep_line);
    EXPECT_EQ(lines().size(), 9u);
    lines().clear();
    ASSERT_EQ(PrepareRawRecovery(ctx, 1), 1);
    std::uint64_t size = 0;
    EXPECT_EQ(GetRawFileCluster(ctx, 0, 1, 1, 0, &size), nullptr);  // results are gone
    ScanRawPartition(ctx, 0, keep_line);  // answers for the partition prepared last
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_TRUE(lines()[1].starts_with("only.txt|D:\\|1|"));
    ReleaseRawRecovery(ctx);
}

}  // namespace
}  // namespace rawscan::ntfs
