// The flat interface: argument checks and the Ex family over several volumes.
#include <gtest/gtest.h>

#include "context.h"
#include "image_builders.h"

namespace volscan {
namespace {

using namespace volscan::testing;

// Lets unique_ptr hand a set back through ReleaseVolumeInfoEx.
struct SetCloser {
    void operator()(VolscanSet* s) const { ReleaseVolumeInfoEx(s); }
};
using SetPtr = std::unique_ptr<VolscanSet, SetCloser>;

// An NTFS volume whose only deleted file is named `name`.
ByteVector ntfs_with(const std::u16string& name) {
    NtfsImage image;
    // The resident 0x80 (data) attribute holds three bytes, which is why the buffer tests below
    // expect 3.
    image.record(20, 2, 0, {file_name(reference(5, 5), name), resident_attribute(0x80, {1, 2, 3})});
    return image.bytes();
}

ByteVector fat16_with(const std::string& name11) {
    FatImage image(false, 5000, 4);
    ByteVector e = short_entry(name11, 0x20, 9, 3);
    // Writing 0xE5 over the first name byte marks the entry deleted; the scan lists it with that
    // character shown as an underscore, "_ND.TXT".
    e[0] = 0xE5;
    image.entries(image.root_offset(), {e});
    return image.bytes();
}

// C: and E: NTFS, D: FAT16.
class Exports : public ::testing::Test {
  protected:
    void SetUp() override {
        LineSink::reset();
        // The devices are kept so tests can make reads on them fail later; their order gives C:,
        // D: and E:.
        devices_ =
            mount({ntfs_with(u"on c.txt"), fat16_with("XND     TXT"), ntfs_with(u"on e.txt")});
    }
    std::vector<std::shared_ptr<tobrin::platform::MemoryDevice>> devices_;
};

TEST_F(Exports, InitVolumeInfoTakesExactlyADriveName) {
    // Only a letter followed by a colon is accepted, with no bare letter, no trailing backslash
    // and no unmounted drive; the letter's case is kept in the root path.
    EXPECT_EQ(InitVolumeInfo(nullptr), nullptr);
    EXPECT_EQ(InitVolumeInfo("C"), nullptr);
    EXPECT_EQ(InitVolumeInfo("C:\\"), nullptr);
    EXPECT_EQ(InitVolumeInfo("Q:"), nullptr);
    ContextPtr lower(InitVolumeInfo("d:"));
    ASSERT_TRUE(lower);
    EXPECT_STREQ(lower->root_path.data(), "d:\\");
    EXPECT_EQ(lower->kind, FileSystem::fat16);
}

TEST_F(Exports, IndexAndArgumentChecks) {
    ContextPtr c(InitVolumeInfo("C:"));
    // A scan with no callback still collects the entries; the one deleted file is at index 0.
    ASSERT_EQ(ScanVolume(c.get(), nullptr), 1);
    ASSERT_EQ(c->entry_count(), 1u);
    std::uint64_t bytes = 0;
    EXPECT_EQ(GetFileClusters(c.get(), 0, 0, 1, &bytes), nullptr);
    EXPECT_EQ(GetFileClusters(c.get(), 1, 5, 1, &bytes), nullptr);
    EXPECT_EQ(GetFileClusters(nullptr, 0, 5, 1, &bytes), nullptr);
    EXPECT_EQ(GetFileClusters(c.get(), 0, 5, 1, nullptr), nullptr);
    void* buffer = GetFileClusters(c.get(), 0, 5, 1, &bytes);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(ReleaseFileBuffer(buffer), 1);
    EXPECT_EQ(RecoverFile(c.get(), 1, "/tmp/volscan-never-written", nullptr), 0);
    EXPECT_EQ(RecoverFile(c.get(), 0, nullptr, nullptr), 0);
    // Coverage is -1 for an index out of range, while index 0 gives 0.
    EXPECT_EQ(QueryFileCoverageRate(c.get(), 1), -1);
    EXPECT_EQ(QueryFileCoverageRate(c.get(), 0), 0);
    EXPECT_EQ(ScanVolume(nullptr, nullptr), 0);
    // Both release calls accept null and return 1.
    EXPECT_EQ(ReleaseFileBuffer(nullptr), 1);
    EXPECT_EQ(ReleaseVolumeInfoEx(nullptr), 1);
}

TEST_F(Exports, SecondScanOfAContextIsRefused) {
    ContextPtr c(InitVolumeInfo("C:"));
    EXPECT_EQ(ScanVolume(c.get(), LineSink::take), 1);
    // A second scan is refused with 0 and adds no lines or entries.
    EXPECT_EQ(ScanVolume(c.get(), LineSink::take), 0);
    EXPECT_EQ(LineSink::lines.size(), 1u);
    EXPECT_EQ(c->entry_count(), 1u);
}

TEST_F(Exports, BitmapIsReadOnceAndItsLossIsShown) {
    ContextPtr c(InitVolumeInfo("C:"));
    ASSERT_EQ(ScanVolume(c.get(), nullptr), 1);
    EXPECT_EQ(QueryFileCoverageRate(c.get(), 0), 0);
    // After the first query, failing every read of C: leaves the answer unchanged, so the bitmap
    // is not read again.
    devices_[0]->fail_reads(0, devices_[0]->size());
    EXPECT_EQ(QueryFileCoverageRate(c.get(), 0), 0);

    // E:'s bitmap cluster is made unreadable before the volume opens; the file is still listed,
    // with ? for its coverage, and coverage queries return -1.
    devices_[2]->fail_reads(NtfsImage::kBitmapCluster * NtfsImage::kCluster, NtfsImage::kCluster);
    ContextPtr e(InitVolumeInfo("E:"));
    ASSERT_EQ(ScanVolume(e.get(), LineSink::take), 1);
    ASSERT_EQ(LineSink::lines.size(), 1u);
    EXPECT_EQ(LineSink::lines[0], "on e.txt|E:\\|3|1/1/1601 0:0:0|0|?%");
    EXPECT_EQ(QueryFileCoverageRate(e.get(), 0), -1);
}

TEST_F(Exports, InitVolumeInfoExSplitsTheDriveList) {
    struct Case {
        const char* list;
        std::vector<std::string> drives;
    };
    // Drives are split at '|'. Empty items, items other than a letter and colon, and unmounted
    // letters are dropped, and the set's root paths come out upper-case.
    const Case cases[] = {
        {"c:|d:|Q:", {"C:", "D:"}}, {"C:|", {"C:"}}, {"C:\\|D:", {"D:"}}, {"", {}}, {"e:", {"E:"}},
    };
    for (const Case& c : cases) {
        SetPtr set(InitVolumeInfoEx(c.list));
        ASSERT_TRUE(set) << c.list;
        std::vector<std::string> drives;
        for (const auto& v : set->volumes) drives.emplace_back(v->root_path.data(), 2);
        EXPECT_EQ(drives, c.drives) << c.list;
    }
    // A null list gives no set, unlike an empty one.
    EXPECT_EQ(InitVolumeInfoEx(nullptr), nullptr);
}

TEST_F(Exports, FindTargetVolumeIgnoresCase) {
    SetPtr set(InitVolumeInfoEx("c:|d:|Q:"));
    EXPECT_EQ(FindTargetVolume(set.get(), "d:"), set->volumes[1].get());
    // Only the first two characters are compared, with case ignored, so "C:\x" finds C: while "d"
    // finds nothing.
    EXPECT_EQ(FindTargetVolume(set.get(), "C:\\x"), set->volumes[0].get());
    EXPECT_EQ(FindTargetVolume(set.get(), "E:"), nullptr);
    EXPECT_EQ(FindTargetVolume(set.get(), "d"), nullptr);
    EXPECT_EQ(FindTargetVolume(nullptr, "d:"), nullptr);
}

TEST_F(Exports, ScanVolumeExFilterAndFlags) {
    struct Case {
        std::uint32_t flags;
        const char* filter;
        std::int32_t result;
        std::vector<std::string> names;
    };
    // With flags 0, the filter names the drives to scan, in any letter case, and a filter without
    // a colon scans none yet returns 1. Flags 1 scans every volume whatever the filter. Flags 3,
    // or flags 0 with no filter, returns 0 and reports nothing.
    const Case cases[] = {
        {0, "D:E:", 1, {"_ND.TXT", "on e.txt"}},
        {0, "e:", 1, {"on e.txt"}},
        {0, "D", 1, {}},
        {1, "D:", 1, {"on c.txt", "_ND.TXT", "on e.txt"}},
        {1, nullptr, 1, {"on c.txt", "_ND.TXT", "on e.txt"}},
        {3, nullptr, 0, {}},
        {0, nullptr, 0, {}},
    };
    for (const Case& c : cases) {
        SetPtr set(InitVolumeInfoEx("C:|D:|E:"));
        LineSink::reset();
        EXPECT_EQ(ScanVolumeEx(set.get(), LineSink::take, c.flags, c.filter), c.result) << c.flags;
        std::vector<std::string> names;
        for (const auto& line : LineSink::lines) names.push_back(line.substr(0, line.find('|')));
        EXPECT_EQ(names, c.names) << c.flags << " " << (c.filter ? c.filter : "null");
    }
    SetPtr set(InitVolumeInfoEx("C:"));
    // The Ex scan refuses a null callback or a null set.
    EXPECT_EQ(ScanVolumeEx(set.get(), nullptr, 1, nullptr), 0);
    EXPECT_EQ(ScanVolumeEx(nullptr, LineSink::take, 1, nullptr), 0);
}

TEST_F(Exports, ExFamilyFindsTheVolume) {
    SetPtr set(InitVolumeInfoEx("C:|D:"));
    ASSERT_EQ(ScanVolumeEx(set.get(), LineSink::take, 1, nullptr), 1);
    std::uint64_t bytes = 0;
    // D:'s one deleted file, found through a lower-case drive name, yields its 3 bytes.
    void* buffer = GetFileClustersEx(set.get(), "d:", 0, 1, 0, &bytes);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(bytes, 3u);
    ReleaseFileBuffer(buffer);
    // A drive not in the set gives null, as do the other argument values shown here.
    EXPECT_EQ(GetFileClustersEx(set.get(), "E:", 0, 1, 0, &bytes), nullptr);
    EXPECT_EQ(GetFileClustersEx(set.get(), "D:", 0, 0, 0, &bytes), nullptr);
    EXPECT_EQ(GetFileClustersEx(set.get(), "D:", 0, 0, 1, &bytes), nullptr);
    // Recovery returns 0 for a drive not in the set or for a null drive name.
    EXPECT_EQ(RecoverFileEx(set.get(), "E:", 0, "/tmp/volscan-never-written", nullptr), 0);
    EXPECT_EQ(RecoverFileEx(set.get(), nullptr, 0, "/tmp/volscan-never-written", nullptr), 0);
}

}  // namespace
}  // namespace volscan
