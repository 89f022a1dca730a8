/*
 * Exercises file extraction through the plain exports on two in-memory MBR disks, one holding the
 * sample FAT32 image and one the sample NTFS image. Before every test, SetUp registers both disks,
 * creates a context, and prepares and then scans each partition, so tests start from complete scan
 * results; it also makes a fresh per-process target folder. Tests then write files with
 * RecoverRawFile or RecoverRawFileWithGaps, or fetch buffers with GetRawFileCluster that must go
 * back through ReleaseRawFileBuffer. Read failures injected on the memory devices make chosen byte
 * ranges unreadable.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "rawscan.h"
#include "sample_images.h"

namespace rawscan {
namespace {

using namespace rawscan::testing;
namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a path that can't be opened gives an empty string, so a
// missing target and an empty one compare the same.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Call counter shared by both progress callbacks; SetUp and the per-case loops reset it so each
// expectation counts only the calls of the recovery just made.
int progress_calls = 0;
// Lets the copy go on; the expected counts below match one call per cluster, a resident value
// counting once, e.g. 600 bytes in 512-byte clusters give 2 calls.
int count_progress(int) {
    ++progress_calls;
    return 1;
}
// Returning 0 ends the copy after the first call, so only the first cluster reaches the target
// while RecoverRawFile still returns 1.
int stop_progress(int) {
    ++progress_calls;
    return 0;
}

// Partition 0: the sample FAT32 partition; partition 1: the sample NTFS partition.
class ExtractionTest : public ::testing::Test {
  protected:
    // Indexes follow the order in which SetUp hands the disks to use_disks.
    static constexpr std::uint32_t kFat = 0, kNtfs = 1;

    void SetUp() override {
        // Resets the platform settings to their defaults so nothing set by an earlier test carries
        // over.
        tobrin::platform::system_settings() = {};
        FatImage fat = sample_fat();
        NtfsImage ntfs = sample_ntfs();
        // mbr_disk places the image at kPartitionStart with partition type 0x07; the FAT disk
        // below uses 0x0C.
        auto ntfs_disk = memory_disk(mbr_disk(ntfs.bytes(), 0x07), false);
        // The typed handle lets tests inject read failures after the disk is registered; the cast
        // gives null for a device of another type.
        ntfs_device_ = std::dynamic_pointer_cast<tobrin::platform::MemoryDevice>(ntfs_disk.device);
        auto fat_disk = memory_disk(mbr_disk(fat.bytes(), 0x0C), false);
        fat_device_ = std::dynamic_pointer_cast<tobrin::platform::MemoryDevice>(fat_disk.device);
        // Absolute disk byte of FAT cluster 10: 1048576 plus that cluster's offset inside the
        // image.
        fat_cluster10_ = kPartitionStart + fat.cluster_offset(10);
        tobrin::platform::use_disks({fat_disk, ntfs_disk});
        ctx_ = InitRawRecovery(keep_list);
        // Each partition is prepared and then scanned with no line callback; a failed ASSERT here
        // stops the test before its body runs.
        ASSERT_EQ(PrepareRawRecovery(ctx_, kFat), 1);
        ASSERT_EQ(PrepareRawRecovery(ctx_, kNtfs), 1);
        ASSERT_EQ(ScanRawPartition(ctx_, kFat, nullptr), 1);
        ASSERT_EQ(ScanRawPartition(ctx_, kNtfs, nullptr), 1);
        // The process id keeps concurrent runs apart, and remove_all clears anything an earlier
        // run left before the folder is made again.
        dir_ =
            fs::path(::testing::TempDir()) / ("rawscan_extraction_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        progress_calls = 0;
    }
    void TearDown() override {
        // The context is released first, and this runs whether or not the test passed.
        ReleaseRawRecovery(ctx_);
        fs::remove_all(dir_);
    }
    std::string target(const char* name) const { return (dir_ / name).string(); }
    // Copies the buffer into a string and hands it back with ReleaseRawFileBuffer, which must
    // report 1; a null buffer becomes the text "null" so callers compare a single value. count and
    // whole pass straight through.
    std::string get(std::uint32_t partition, std::uint32_t file, std::uint32_t count, int whole) {
        std::uint64_t size = 0;
        void* buffer = GetRawFileCluster(ctx_, partition, file, count, whole, &size);
        if (!buffer) return "null";
        std::string bytes(static_cast<char*>(buffer), size);
        EXPECT_EQ(ReleaseRawFileBuffer(buffer), 1);
        return bytes;
    }

    // 2048 sectors of 512 bytes, i.e. byte 1048576 of the disk.
    static constexpr std::uint64_t kPartitionStart = 2048 * 512;  // of mbr_disk
    void* ctx_ = nullptr;
    std::shared_ptr<tobrin::platform::MemoryDevice> ntfs_device_, fat_device_;
    std::uint64_t fat_cluster10_ = 0;
    fs::path dir_;
};

// Expected progress follows the cluster count: 512 + 88 = 600 bytes span two 512-byte clusters,
// "lost" fits in one, and the resident NTFS value also counts as one.
TEST_F(ExtractionTest, RecoverCopiesWholeFiles) {
    struct Case {
        std::uint32_t partition, file;
        std::string contents;
        int progress;
    };
    const Case cases[] = {
        {kFat, 0, std::string(512, 'a') + std::string(88, 'b'), 2},    // chain of two clusters
        {kFat, 2, std::string(512, 'c') + std::string(188, 'd'), 2},   // deleted: contiguous
        {kFat, 4, "lost", 1},                                          // in a deleted folder
        {kNtfs, 1, "alpha", 1},                                        // resident
        {kNtfs, 8, std::string(512, 'p') + std::string(188, 'q'), 2},  // non-resident
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own target because an existing file is refused (see
        // ExistingTargetIsRefusedAndKept).
        const std::string path = target(("f" + std::to_string(n++)).c_str());
        progress_calls = 0;
        EXPECT_EQ(RecoverRawFile(ctx_, c.partition, c.file, path.c_str(), count_progress), 1);
        EXPECT_EQ(read_all(path), c.contents) << c.partition << "/" << c.file;
        EXPECT_EQ(progress_calls, c.progress) << c.partition << "/" << c.file;
    }
}

// An unreadable cluster becomes zeros in files and buffers alike, later bytes keep their
// offsets, and the result says how many bytes are missing.
TEST_F(ExtractionTest, UnreadableClustersBecomeZerosAndAreCounted) {
    // 512 bytes cover exactly one cluster of the sample images.
    fat_device_->fail_reads(fat_cluster10_, 512);             // FAT file 0's first cluster
    ntfs_device_->fail_reads(kPartitionStart + 300 * 512, 512);  // NTFS file 8's first cluster
    struct Case {
        std::uint32_t partition, file;
        std::string contents;
    };
    // The lost cluster becomes 512 zero bytes, so the tail still starts at offset 512 and the
    // lengths stay 600 and 700.
    const Case cases[] = {
        {kFat, 0, std::string(512, '\0') + std::string(88, 'b')},
        {kNtfs, 8, std::string(512, '\0') + std::string(188, 'q')},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = target(("gap" + std::to_string(n++)).c_str());
        std::uint64_t unreadable = 0;
        EXPECT_EQ(RecoverRawFileWithGaps(ctx_, c.partition, c.file, path.c_str(), nullptr,
                                         &unreadable),
                  1);
        EXPECT_EQ(read_all(path), c.contents) << c.partition << "/" << c.file;
        EXPECT_EQ(unreadable, 512u) << c.partition << "/" << c.file;

        std::uint64_t size = 0;
        unreadable = 0;
        // With whole set, the buffer holds the entire file even though count is 1, as
        // GetClustersReturnsWholeClusters also shows for count 0.
        void* buffer = GetRawFileClusterWithGaps(ctx_, c.partition, c.file, 1, 1, &size,
                                                 &unreadable);
        ASSERT_TRUE(buffer) << c.partition << "/" << c.file;
        // The buffer is padded to whole clusters (1024 bytes for these files), so only the file's
        // own prefix is compared.
        ASSERT_GE(size, c.contents.size());
        EXPECT_EQ(std::string(static_cast<char*>(buffer), c.contents.size()), c.contents);
        EXPECT_EQ(unreadable, 512u) << c.partition << "/" << c.file;
        ReleaseRawFileBuffer(buffer);
        // The plain exports give the same bytes.
        EXPECT_EQ(get(c.partition, c.file, 1, 1).substr(0, c.contents.size()), c.contents);
    }
    // Starts at 9 so the check proves the call writes 0 for a file with no unreadable cluster
    // instead of leaving the value alone.
    std::uint64_t unreadable = 9;
    EXPECT_EQ(RecoverRawFileWithGaps(ctx_, kFat, 2, target("whole").c_str(), nullptr,
                                     &unreadable),
              1);
    EXPECT_EQ(unreadable, 0u);
}

// stop_progress ends each copy at its first callback, so the 600- and 700-byte files keep only
// their first 512 bytes, and the two copies make two calls in all.
TEST_F(ExtractionTest, StopOnFirstProgressCallKeepsOneCluster) {
    const std::string fat = target("fat"), ntfs = target("ntfs");
    EXPECT_EQ(RecoverRawFile(ctx_, kFat, 0, fat.c_str(), stop_progress), 1);
    EXPECT_EQ(read_all(fat), std::string(512, 'a'));
    EXPECT_EQ(RecoverRawFile(ctx_, kNtfs, 8, ntfs.c_str(), stop_progress), 1);
    EXPECT_EQ(read_all(ntfs), std::string(512, 'p'));
    EXPECT_EQ(progress_calls, 2);
}

// Neither engine writes over an existing target: both calls fail and the file keeps its text.
TEST_F(ExtractionTest, ExistingTargetIsRefusedAndKept) {
    const std::string path = target("exists");
    std::ofstream(path) << "keep me";
    EXPECT_EQ(RecoverRawFile(ctx_, kFat, 1, path.c_str(), nullptr), 0);
    EXPECT_EQ(RecoverRawFile(ctx_, kNtfs, 1, path.c_str(), nullptr), 0);
    EXPECT_EQ(read_all(path), "keep me");
}

// Zero-length files are still created, and because they have no cluster to copy, the stopping
// callback is never called.
TEST_F(ExtractionTest, EmptyFilesAreCreated) {
    for (const auto& [partition, file] : {std::pair{kFat, 5u}, std::pair{kNtfs, 7u}}) {
        const std::string path = target(("empty" + std::to_string(partition)).c_str());
        EXPECT_EQ(RecoverRawFile(ctx_, partition, file, path.c_str(), stop_progress), 1);
        EXPECT_TRUE(fs::exists(path));
        EXPECT_EQ(fs::file_size(path), 0u);
    }
    EXPECT_EQ(progress_calls, 0);
}

// The first index past each listing fails, as does partition 2, which no disk provides; no target
// is created, cluster reads give null, and releasing a null buffer reports 0.
TEST_F(ExtractionTest, IndexOutOfRange) {
    const std::string path = target("none");
    EXPECT_EQ(RecoverRawFile(ctx_, kFat, 7, path.c_str(), nullptr), 0);   // 7 entries
    EXPECT_EQ(RecoverRawFile(ctx_, kNtfs, 9, path.c_str(), nullptr), 0);  // 9 entries
    EXPECT_EQ(RecoverRawFile(ctx_, 2, 0, path.c_str(), nullptr), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(get(kFat, 7, 1, 0), "null");
    EXPECT_EQ(get(kNtfs, 9, 1, 0), "null");
    EXPECT_EQ(ReleaseRawFileBuffer(nullptr), 0);
}

// Record 17 lies 17 × 1024 = 17408 bytes into the MFT; the fixture's scan has already run, so only
// the re-read during extraction meets the failure, and both the copy and the buffer fetch of the
// resident file fail.
TEST_F(ExtractionTest, ResidentFileWhoseRecordCannotBeReadAgainFails) {
    // A scan keeps where a small file's value lies; extraction reads its record again.
    constexpr std::uint64_t kPartitionByte = 2048 * 512;
    constexpr std::uint64_t kRecordBytes = 1024;
    constexpr std::uint64_t kAlphaRecord = 17;  // file 1, "a.txt" of the sample volume
    ntfs_device_->fail_reads(kPartitionByte + NtfsImage::kMftByte + kAlphaRecord * kRecordBytes,
                             kRecordBytes);
    const std::string path = target("unreadable");
    EXPECT_EQ(RecoverRawFile(ctx_, kNtfs, 1, path.c_str(), nullptr), 0);
    // The target may be absent or empty; read_all gives "" for both.
    EXPECT_EQ(read_all(path), "");
    EXPECT_EQ(get(kNtfs, 1, 0, 0), "null");
}

// Buffers hold whole clusters as stored: "hello" comes with the 507 zero bytes filling its
// 512-byte cluster, count 99 is cut to the file's two clusters (1024 bytes), and whole returns all
// of them, with zeros or, for NTFS file 8, 'q' bytes lying past the file's end.
TEST_F(ExtractionTest, GetClustersReturnsWholeClusters) {
    EXPECT_EQ(get(kFat, 1, 1, 0), "hello" + std::string(507, '\0'));
    EXPECT_EQ(get(kFat, 0, 1, 0), std::string(512, 'a'));
    EXPECT_EQ(get(kFat, 0, 0, 1),
              std::string(512, 'a') + std::string(88, 'b') + std::string(424, '\0'));
    EXPECT_EQ(get(kFat, 0, 99, 0).size(), 1024u);
    EXPECT_EQ(get(kFat, 5, 1, 0), "null");    // empty file
    EXPECT_EQ(get(kNtfs, 1, 0, 0), "alpha");  // resident: the value whatever the count
    EXPECT_EQ(get(kNtfs, 8, 1, 0), std::string(512, 'p'));
    EXPECT_EQ(get(kNtfs, 8, 0, 1), std::string(512, 'p') + std::string(512, 'q'));
}

}  // namespace
}  // namespace rawscan
