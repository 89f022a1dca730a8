// Both engines through FileSource, on the real-image fixtures.
#include "file_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tobrin/platform/device.h"
#include "tobrin/platform/machine.h"
#include "tobrin/testing/fixtures.h"

namespace tobrin::shell {
namespace {

std::string UseDisk(const std::string& image) {
    platform::DiskSource disk;
    disk.path = testing::fixture_path(image).string();
    EXPECT_TRUE(platform::use_disks({disk}).empty()) << image;
    return disk.path;
}

// The lines of a whole scan, the handler saying "go on" to each.
std::vector<std::string> ScanAll(FileSource& source) {
    std::vector<std::string> lines;
    EXPECT_TRUE(source.Scan([&](std::string_view line) {
        lines.emplace_back(line);
        return 1;
    }));
    return lines;
}

TEST(FileSource, BothKindsNameTheDiskTheirFilesAreReadFrom) {
    const std::string disk = UseDisk("disk.img");
    std::string error;
    const auto volume = OpenVolume("D:", error);
    ASSERT_NE(volume, nullptr) << error;
    EXPECT_EQ(volume->kind(), LineKind::kVolume);
    EXPECT_EQ(volume->source_disk(), disk);
    const auto partition = OpenPartition(3, error);
    ASSERT_NE(partition, nullptr) << error;
    EXPECT_EQ(partition->kind(), LineKind::kRaw);
    EXPECT_EQ(partition->name(), "partition 3");
    EXPECT_EQ(partition->source_disk(), disk);
}

TEST(FileSource, TheHandlersZeroStopsTheScanAfterThatLine) {
    UseDisk("ntfs.img");
    std::string error;
    const auto source = OpenVolume("C:", error);
    ASSERT_NE(source, nullptr) << error;
    int lines = 0;
    source->Scan([&](std::string_view) { return ++lines < 3 ? 1 : 0; });
    EXPECT_EQ(lines, 3);
}

// A scan told to stop before its first line: the engines read long before they
// report anything, and with their reads failing they end without a line, both of
// them (the volume engine walks the whole MFT first, the raw engine rebuilds the
// partition's layout first).
TEST(FileSource, AScanWhoseFlagIsClearedEndsBeforeItsFirstLine) {
    UseDisk("raw-ntfs.img");
    std::string error;
    const auto volume = OpenVolume("C:", error);
    ASSERT_NE(volume, nullptr) << error;
    const auto partition = OpenPartition(0, error);
    ASSERT_NE(partition, nullptr) << error;
    for (FileSource* source : {volume.get(), partition.get()}) {
        std::atomic<std::int32_t> keep_going{0};
        const platform::ReadsStopWhenCleared stop_reading(keep_going);
        int lines = 0;
        source->Scan([&lines](std::string_view) {
            ++lines;
            return 0;
        });
        EXPECT_EQ(lines, 0) << source->name();
    }
    // Unstopped, the same sources find their files.
    UseDisk("raw-ntfs.img");
    const auto again = OpenVolume("C:", error);
    ASSERT_NE(again, nullptr) << error;
    EXPECT_FALSE(ScanAll(*again).empty());
}

// The window holds one engine for its whole showing; a scan's source keeps it
// alive after the window let go, and goes with the last source.
TEST(RawEngine, LivesUntilItsLastSourceLetsGo) {
    UseDisk("raw-fat32.img");
    auto engine = RawEngine::Start();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->partition_list(), "1|0|C:\\|41943040|0|12");
    const std::weak_ptr<RawEngine> held = engine;
    std::string error;
    auto source = OpenPartition(engine, 0, error);
    ASSERT_NE(source, nullptr) << error;
    engine.reset();
    EXPECT_FALSE(held.expired());
    EXPECT_FALSE(ScanAll(*source).empty());
    EXPECT_NE(source->Read(0), nullptr);
    source.reset();
    EXPECT_TRUE(held.expired());
}

// Preparing another partition reuses the engine's tables: the earlier source
// refuses rather than hand out a file of the other partition.
TEST(RawEngine, ASourceOfAnEarlierPreparationRefuses) {
    UseDisk("disk.img");
    const auto engine = RawEngine::Start();
    ASSERT_NE(engine, nullptr);
    std::string error;
    const auto first = OpenPartition(engine, 0, error);
    ASSERT_NE(first, nullptr) << error;
    ASSERT_FALSE(ScanAll(*first).empty());
    const auto second = OpenPartition(engine, 3, error);
    ASSERT_NE(second, nullptr) << error;
    ASSERT_FALSE(ScanAll(*second).empty());
    EXPECT_NE(second->Read(0), nullptr);
    EXPECT_EQ(first->Read(0), nullptr);
    EXPECT_FALSE(first->Recover(0, ::testing::TempDir() + "/never_written"));
    EXPECT_FALSE(first->Scan([](std::string_view) { return 1; }));
}

TEST(RawEngine, PartitionsThatCannotBePreparedSayWhy) {
    UseDisk("disk.img");
    const auto engine = RawEngine::Start();
    ASSERT_NE(engine, nullptr);
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {5, "partition 5 cannot be prepared: its type 0 is neither NTFS (7) nor FAT32 (11, 12)"},
        {6, "partition 6 does not exist (the disks hold 6 partitions; see 'partitions')"},
    };
    for (const auto& [partition, reason] : cases) {
        std::string error;
        EXPECT_EQ(OpenPartition(engine, partition, error), nullptr);
        EXPECT_EQ(error, reason);
    }
}

}  // namespace
}  // namespace tobrin::shell
