/*
 * Runs the FAT scanner end to end over volumes built in memory. Each image is mounted as a disk,
 * opened with InitVolumeInfo and walked by ScanVolume; the reported lines and stored entries are
 * then checked, and files are pulled back with GetFileClusters, RecoverFile and their gap-counting
 * forms. The FatScan fixture owns the mounted devices, the open context and a per-test output
 * folder. The static LineSink collects the scan's lines, so it must be reset before every scan.
 * Damaged or odd entries are made by overwriting bytes of FatImage images, and a few tests call
 * the entry check, short-name and chain functions directly.
 */
#include "fat_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "context.h"
#include "image_builders.h"

namespace volscan {
namespace {

using namespace volscan::testing;

// Directory-entry attribute bits written to byte 11 by short_entry: 0x20 marks an archive file and
// 0x10 a folder.
constexpr std::uint8_t kArchive = 0x20, kDir = 0x10;

// Packs a time into the DOS 16-bit layout: hour in bits 11-15, minute in bits 5-10 and halved
// seconds in bits 0-4, so 13:07:42 gives 13<<11 | 7<<5 | 21 = 0x68F5. No field is range-checked,
// which lets tests build hour 24 or second 60 (stored as 30).
std::uint16_t dos_time(int hour, int minute, int second) {
    return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}

// Marks an entry deleted by writing 0xE5 over its first name byte, which the scan then shows as
// '_'.
ByteVector deleted(ByteVector e) {
    e[0] = 0xE5;
    return e;
}

// Puts the long-name parts ahead of the short entry they belong to, the order they sit in on disk.
std::vector<ByteVector> with_long_name(const std::u16string& name, ByteVector short_entry) {
    auto list = long_name_entries(name);
    list.push_back(std::move(short_entry));
    return list;
}

// Concatenates any number of entry lists in argument order, through a comma fold over insert.
template <class... Lists>
std::vector<ByteVector> join(Lists... lists) {
    std::vector<ByteVector> out;
    (out.insert(out.end(), lists.begin(), lists.end()), ...);
    return out;
}

ByteVector read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), {});
}

// FAT16, 5000 clusters of 2048 bytes: a tree with the cases the walk must tell apart.
FatImage fat16_tree() {
    // False selects FAT16; 5000 clusters of 4 sectors give 2048-byte clusters, so one folder
    // cluster holds 64 entries.
    FatImage image(false, 5000, 4);
    // Only FILE.TXT gets this stamp, which is why its line shows 13:7:42 while the other lines
    // show short_entry's default 13:18:42.
    const DosStamp stamp{dos_time(13, 7, 42), 0x3A84};
    // Of the deleted root files, MONTH0 (month 0), MONTH13 (month 13), HOUR24 (hour 24), HUGE
    // (size above 0x80000000) and EMPTY (cluster 0, size 0) give no line. ONE is a deleted folder
    // walked as _NE. NODOTS points at cluster 44, which has entries but no dot entries, and its
    // STRAY.TXT is never listed. LATER reaches cluster 40 a second time and adds no duplicate
    // lines. LOOP's chain loops.
    image.entries(
        image.root_offset(),
        join(std::vector<ByteVector>{short_entry("DOCS       ", kDir, 3, 0),
                                     deleted(short_entry("FILE    TXT", kArchive, 10, 100, stamp))},
             with_long_name(u"A long file name.bin",
                            deleted(short_entry("LONGFI~1BIN", kArchive, 30, 10000))),
             std::vector<ByteVector>{
                 deleted(short_entry("FOO     C  ", kArchive, 12, 5)),
                 deleted(short_entry("MONTH0  TXT", kArchive, 13, 5, {0, 0x3A04})),
                 deleted(short_entry("MONTH13 TXT", kArchive, 13, 5, {0, 0x3BA4})),
                 deleted(short_entry("HOUR24  TXT", kArchive, 13, 5, {dos_time(24, 0, 0), 0x3A84})),
                 deleted(short_entry("HUGE    TXT", kArchive, 13, 0x80000001)),
                 deleted(short_entry("EMPTY   TXT", kArchive, 0, 0)),
                 deleted(short_entry("ONE        ", kDir, 40, 0)),
                 deleted(short_entry("NODOTS     ", kDir, 44, 0)),
                 short_entry("LATER      ", kDir, 40, 0),
                 short_entry("LOOP       ", kDir, 50, 0),
             }));
    // DOCS's cluster 3, linked with an end mark; its 0x82 name bytes go through the OEM code page,
    // as in the short-name test below.
    image.folder(3, 0, {deleted(short_entry("\x82SUM\x82   TXT", kArchive, 11, 7))});
    // Cluster 40 is left unlinked in the FAT, as a deleted folder's would be, yet its entries are
    // still listed under _NE, the live INNER.TXT included.
    image.folder(40, 0,
                 {short_entry("INNER   TXT", kArchive, 41, 10),
                  deleted(short_entry("GONE    TXT", kArchive, 41, 10)),
                  short_entry("SUB        ", kDir, 42, 0)},
                 false);
    // SUB, a live folder inside the deleted one, is unlinked too, and its DEEP.TXT is still listed
    // under _NE\SUB.
    image.folder(42, 40, {short_entry("DEEP    TXT", kArchive, 43, 10)}, false);
    // Entries at cluster 44 without the dot entries in front, for NODOTS to point at.
    image.entries(image.cluster_offset(44), {short_entry("STRAY   TXT", kArchive, 45, 10)});
    // folder() ends cluster 50's chain, then the two fat() calls turn it into the loop 50 -> 51 ->
    // 50; LOOPED.TXT must still appear exactly once.
    image.folder(50, 0, {deleted(short_entry("LOOPED  TXT", kArchive, 52, 10))});
    image.fat(50, 51);
    image.fat(51, 50);
    // LONGFI~1.BIN's 10000 bytes span clusters 30 to 34, five 2048-byte clusters.
    image.data(30, pattern(10000, 9));
    // With 31 and 33 taken, three of the five clusters are still free, which is the 60% on the
    // long file's line.
    image.fat(31, 0xFFFF);  // two of its five clusters belong to live files now
    image.fat(33, 0xFFFF);
    // FILE.TXT's 100 bytes at cluster 10.
    image.data(10, pattern(100, 4));
    return image;
}

// Each test gets its own output folder and an empty sink; the devices and the context live until
// the test ends, so later calls can still read through them.
class FatScan : public ::testing::Test {
  protected:
    void SetUp() override {
        // The sink is static and shared by every test, so lines left by an earlier test must be
        // cleared.
        LineSink::reset();
        // The folder name joins the process id and the test name, so separate runs and tests write
        // to separate places; anything left from before is removed before the folder is made
        // again.
        dir_ = std::filesystem::temp_directory_path() /
               ("volscan_fat_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Mounts one image as C:, opens it, scans it expecting 1 from ScanVolume, and returns a copy
    // of the collected lines. If the volume will not open, it records a failure and returns an
    // empty list. It does not reset the sink, so a test that scans more than once must call
    // LineSink::reset itself.
    std::vector<std::string> scan(ByteVector image, std::uint32_t sector_size = 512) {
        devices_ = mount({std::move(image)}, sector_size);
        // Resetting the pointer releases any earlier context through ContextCloser.
        context_.reset(InitVolumeInfo("C:"));
        if (!context_) {
            ADD_FAILURE() << "volume did not open";
            return {};
        }
        EXPECT_EQ(ScanVolume(context_.get(), LineSink::take), 1);
        return LineSink::lines;
    }
    // Path of an output file inside this test's folder.
    std::string target(const std::string& name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
    // Kept so tests can mark byte ranges unreadable after mounting.
    std::vector<std::shared_ptr<tobrin::platform::MemoryDevice>> devices_;
    ContextPtr context_;
};

TEST_F(FatScan, WalksLiveAndDeletedFolders) {
    // Each line reads name|folder|size|local time|index|coverage; the index is the entry's
    // position in context->fat().entries and is what the recovery calls take.
    const auto lines = scan(fat16_tree().bytes());
    ASSERT_EQ(context_->kind, FileSystem::fat16);
    // DOCS's file comes first because a folder is walked where its entry is met. Deleted names
    // show '_' for the first letter, while INNER.TXT and DEEP.TXT, live entries inside the deleted
    // ONE, keep theirs.
    const std::vector<std::string> expected = {
        "_SUM\xC3\xA9.TXT|C:\\DOCS\\|7|4/4/2009 13:18:42|0|100%",
        "_ILE.TXT|C:\\|100|4/4/2009 13:7:42|1|100%",
        "A long file name.bin|C:\\|10000|4/4/2009 13:18:42|2|60%",
        "_OO.C|C:\\|5|4/4/2009 13:18:42|3|100%",
        "INNER.TXT|C:\\_NE\\|10|4/4/2009 13:18:42|4|100%",
        "_ONE.TXT|C:\\_NE\\|10|4/4/2009 13:18:42|5|100%",
        "DEEP.TXT|C:\\_NE\\SUB\\|10|4/4/2009 13:18:42|6|100%",
        "_OOPED.TXT|C:\\LOOP\\|10|4/4/2009 13:18:42|7|100%",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(QueryFileCoverageRate(context_.get(), 2), 40);
    // entries holds the full path and first cluster of each listed file, in line order.
    const FatEntry& entry = context_->fat().entries[1];
    EXPECT_EQ(entry.path, "C:\\_ILE.TXT");
    EXPECT_EQ(entry.first_cluster, 10u);
}

TEST_F(FatScan, ExtractsFromTheFirstCluster) {
    scan(fat16_tree().bytes());
    std::uint64_t bytes = 0;
    // With 1 and 0 after the index, the 100-byte file gives back 100 bytes, cut at its size rather
    // than a full 2048-byte cluster.
    void* small = GetFileClusters(context_.get(), 1, 1, 0, &bytes);
    ASSERT_TRUE(small);
    EXPECT_EQ(bytes, 100u);
    const ByteVector content = pattern(100, 4);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), static_cast<std::uint8_t*>(small)));
    ReleaseFileBuffer(small);
    // With 2 and 0 the long file gives two whole clusters: 2 × 2048 = 4096 bytes.
    void* two = GetFileClusters(context_.get(), 2, 2, 0, &bytes);
    ASSERT_TRUE(two);
    EXPECT_EQ(bytes, 4096u);
    ReleaseFileBuffer(two);

    // The copy matches the pattern written across clusters 30 to 34, so recovery reads them in a
    // row from the first cluster even though the FAT now gives 31 and 33 to live files.
    ASSERT_EQ(RecoverFile(context_.get(), 2, target("2_long").c_str(), nullptr), 1);
    EXPECT_EQ(read_all(target("2_long")), pattern(10000, 9));
    ASSERT_EQ(RecoverFile(context_.get(), 1, target("1_small").c_str(), nullptr), 1);
    EXPECT_EQ(read_all(target("1_small")), pattern(100, 4));

    // A progress callback that asks to stop at its first call. The long copy ends after one
    // 2048-byte cluster and still reports 1, while the one-cluster file is written whole.
    const auto stop = [](std::int32_t) -> std::int32_t { return 0; };
    ASSERT_EQ(RecoverFile(context_.get(), 2, target("2_stopped").c_str(), stop), 1);
    EXPECT_EQ(read_all(target("2_stopped")).size(), 2048u);
    ASSERT_EQ(RecoverFile(context_.get(), 1, target("1_unstoppable").c_str(), stop), 1);
    EXPECT_EQ(read_all(target("1_unstoppable")), pattern(100, 4));
}

TEST_F(FatScan, ExactlyOneClusterReadsWhole) {
    // A deleted file of exactly 2048 bytes: one cluster with no partial tail, read back as the
    // whole 2048 bytes.
    FatImage image(false, 5000, 4);
    image.entries(image.root_offset(), {deleted(short_entry("ONE     BIN", kArchive, 9, 2048))});
    ASSERT_EQ(scan(image.bytes()).size(), 1u);
    std::uint64_t bytes = 0;
    void* buffer = GetFileClusters(context_.get(), 0, 1, 0, &bytes);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(bytes, 2048u);
    ReleaseFileBuffer(buffer);
}

// An unreadable cluster is written and handed out as zeros, so every later byte keeps
// its offset, and the copy says how many bytes it could not read.
TEST_F(FatScan, UnreadableClustersBecomeZerosAndAreCounted) {
    scan(fat16_tree().bytes());
    const auto& g = context_->fat().geometry;
    // Cluster 10 is all of FILE.TXT; cluster 32 is the third of LONGFI~1.BIN's clusters (30, 31,
    // 32), bytes 4096 to 6143 of the file.
    devices_[0]->fail_reads(*g.cluster_offset(10), 2048);
    devices_[0]->fail_reads(*g.cluster_offset(32), 2048);
    // Starts at 7 so the check proves the call overwrites it.
    std::uint64_t unreadable = 7;
    EXPECT_EQ(RecoverFileWithGaps(context_.get(), 1, target("1_small").c_str(), nullptr,
                                  &unreadable),
              1);
    EXPECT_EQ(read_all(target("1_small")), ByteVector(100, 0));
    // Counted only up to the file's size: 100, not the cluster's 2048.
    EXPECT_EQ(unreadable, 100u);

    ASSERT_EQ(RecoverFileWithGaps(context_.get(), 2, target("2_long").c_str(), nullptr,
                                  &unreadable),
              1);
    ByteVector expected = pattern(10000, 9);
    std::fill(expected.begin() + 2 * 2048, expected.begin() + 3 * 2048, 0);
    EXPECT_EQ(read_all(target("2_long")), expected);
    EXPECT_EQ(unreadable, 2048u);
    // The form without a counter also succeeds over the same unreadable cluster.
    EXPECT_EQ(RecoverFile(context_.get(), 2, target("2_plain").c_str(), nullptr), 1);

    // bytes starts at 5 so its value must come from the call; with 1 and 1 the buffer holds all
    // five clusters, 10240 bytes, of which the first 10000 are compared.
    std::uint64_t bytes = 5;
    void* buffer = GetFileClustersWithGaps(context_.get(), 2, 1, 1, &bytes, &unreadable);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(bytes, 5u * 2048);
    EXPECT_EQ(unreadable, 2048u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), static_cast<std::uint8_t*>(buffer)));
    ReleaseFileBuffer(buffer);
    // The clusters before the unreadable one read whole: nothing is missing.
    buffer = GetFileClustersWithGaps(context_.get(), 2, 2, 0, &bytes, &unreadable);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(unreadable, 0u);
    ReleaseFileBuffer(buffer);
}

// Writes a last-access date at entry offset 18, which short_entry leaves at zero.
ByteVector accessed(ByteVector e, std::uint16_t date) {
    put16(e, 18, date);
    return e;
}

// A whole copy takes the entry's write time, taken as local time like the line's, and
// its access date; a tree recovery's folders take their entries' times. An access date
// that names no day leaves the recovery's.
TEST_F(FatScan, RecoveredFilesKeepTheirRecordedTimes) {
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    FatImage image(false, 5000, 4);
    // Dates pack as (year - 1980) << 9 | month << 5 | day, so 21 << 9 stands for 2001.
    const DosStamp top{dos_time(4, 5, 6), (21 << 9) | (2 << 5) | 3};     // 2001-02-03
    const DosStamp sub{dos_time(5, 6, 8), (22 << 9) | (3 << 5) | 4};     // 2002-03-04
    const DosStamp file{dos_time(13, 7, 42), (29 << 9) | (7 << 5) | 4};  // 2009-07-04
    // TOP (cluster 3) holds SUB (cluster 4), which holds both deleted files; each level has its
    // own stamp so GetFileTimes can tell them apart.
    image.entries(image.root_offset(), {short_entry("TOP        ", kDir, 3, 0, top)});
    image.folder(3, 0, {short_entry("SUB        ", kDir, 4, 0, sub)});
    // FILE's access date (30 << 9) | (1 << 5) | 1 is 2010-01-01; NOACCESS keeps short_entry's zero
    // access date, which names no day.
    image.folder(4, 3,
                 {accessed(deleted(short_entry("FILE    TXT", kArchive, 10, 5, file)),
                           (30 << 9) | (1 << 5) | 1),
                  deleted(short_entry("NOACCESSTXT", kArchive, 11, 5, file))});
    ASSERT_EQ(scan(image.bytes()).size(), 2u);
    ASSERT_EQ(RecoverFile(context_.get(), 0, target("file").c_str(), nullptr), 1);
    ASSERT_EQ(RecoverFile(context_.get(), 1, target("noaccess").c_str(), nullptr), 1);
    struct stat info {};
    ASSERT_EQ(::stat(target("file").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1246705662);  // 2009-07-04 13:07:42 CEST
    EXPECT_EQ(info.st_atime, 1262300400);  // 2010-01-01 00:00 CET
    ASSERT_EQ(::stat(target("noaccess").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1246705662);
    EXPECT_GE(info.st_atime, ::time(nullptr) - 60);

    // GetFileTimes gives Windows FILETIME values, 100-nanosecond ticks since 1601; dividing by
    // 10^7 and subtracting 11644473600 seconds gives Unix time. The level counts folders upward
    // from the file: 1 is SUB, 2 is TOP, and 3, the root, has no entry and fails.
    const auto modified = [&](std::uint32_t level) -> std::optional<std::uint64_t> {
        std::uint64_t modification = 0, access = 0;
        if (!GetFileTimes(context_.get(), 0, level, &modification, &access)) return std::nullopt;
        return modification / 10000000 - 11644473600ull;
    };
    EXPECT_EQ(modified(1), 1015214768u);  // SUB: 2002-03-04 05:06:08 CET
    EXPECT_EQ(modified(2), 981169506u);   // TOP: 2001-02-03 04:05:06 CET
    EXPECT_FALSE(modified(3));            // the root folder
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

// The sink returns 0 on the first line, which comes from inside DOCS. The whole walk stops there,
// not only that folder, so one entry is stored while ScanVolume still returns 1.
TEST_F(FatScan, ScanCallbackStopsEveryDepth) {
    devices_ = mount({fat16_tree().bytes()});
    context_.reset(InitVolumeInfo("C:"));
    LineSink::reset(1);
    EXPECT_EQ(ScanVolume(context_.get(), LineSink::take), 1);
    EXPECT_EQ(LineSink::lines.size(), 1u);
    EXPECT_EQ(context_->fat().entries.size(), 1u);
}

TEST_F(FatScan, Fat32RootFollowsItsChain) {
    // FAT32 with one-sector clusters: 512 bytes, 16 entries each. chain() overwrites the
    // constructor's end mark at cluster 2 with a link to 7.
    FatImage image(true, 70000, 1);
    image.chain({2, 7});
    // Sixteen live file entries fill the root's first cluster. Live files in a live folder give no
    // line, so the only line must come from cluster 7, reached through the chain.
    image.entries(image.root_offset(),
                  std::vector<ByteVector>(16, short_entry("KEEP    TXT", kArchive, 20, 3)));
    image.entries(image.cluster_offset(7), {deleted(short_entry("SECOND  TXT", kArchive, 21, 3))});
    const auto lines = scan(image.bytes());
    EXPECT_EQ(context_->kind, FileSystem::fat32);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("_ECOND.TXT|C:\\|3|"));
    EXPECT_TRUE(context_->fat().visited.contains(7));
}

TEST(FatEntryCheck, Bounds) {
    FatImage image(false, 5000, 4);
    // Geometry decoded straight from the boot sector, with the image size as the volume's length.
    auto geometry = FatGeometry::decode(image.bytes(), FileSystem::fat16, image.bytes().size());
    ASSERT_TRUE(geometry);
    struct Case {
        const char* what;
        ByteVector entry;
        bool passes;
    };
    // A long-name part with byte 26, the first-cluster word that long-name parts keep at zero, set
    // to 1.
    ByteVector bad_lfn = long_name_entries(u"x")[0];
    bad_lfn[26] = 1;
    // 0x40 stands alone as the attribute byte. A long-name part passes with its 0x0F attributes.
    // 0x80000000 is the largest size that passes. Seconds are stored halved, so 58 is kept as 29
    // and 60 as 30. 0x3A80 is April 2009 with day 0. Cluster 0xFFFF lies past 5001, this volume's
    // last cluster.
    const Case cases[] = {
        {"plain", short_entry("A       TXT", kArchive, 5, 1), true},
        {"bit 0x40", short_entry("A       TXT", 0x40, 5, 1), false},
        {"long-name part", long_name_entries(u"x")[0], true},
        {"long-name part with a cluster", bad_lfn, false},
        {"size at 0x80000000", short_entry("A       TXT", kArchive, 5, 0x80000000), true},
        {"size above 0x80000000", short_entry("A       TXT", kArchive, 5, 0x80000001), false},
        {"second 58", short_entry("A       TXT", kArchive, 5, 1, {dos_time(1, 1, 58), 0x3A84}),
         true},
        {"second 60", short_entry("A       TXT", kArchive, 5, 1, {dos_time(1, 1, 60), 0x3A84}),
         false},
        {"minute 60", short_entry("A       TXT", kArchive, 5, 1, {dos_time(1, 60, 0), 0x3A84}),
         false},
        {"day 0", short_entry("A       TXT", kArchive, 5, 1, {0, 0x3A80}), false},
        {"cluster past the volume", short_entry("A       TXT", kArchive, 0xFFFF, 1), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(passes_entry_check(c.entry, *geometry), c.passes) << c.what;
}

// Trailing spaces of the 8-byte base and the 3-byte extension are dropped, the dot appears only
// with an extension, a deleted entry's 0xE5 shows as '_', and bytes above 0x7F go through the OEM
// code page into UTF-8.
TEST(FatShortName, AsStoredWithTheOemCodePage) {
    EXPECT_EQ(short_name(short_entry("FOO     C  ", 0, 0, 0)), "FOO.C");
    EXPECT_EQ(short_name(short_entry("README     ", 0, 0, 0)), "README");
    EXPECT_EQ(short_name(deleted(short_entry("ABCDEFGHTXT", 0, 0, 0))), "_BCDEFGH.TXT");
    EXPECT_EQ(short_name(short_entry("R\x82SUM\x82  TXT", 0, 0, 0)), "R\xC3\xA9SUM\xC3\xA9.TXT");
}

// Chains that loop, hit the bad-cluster mark, a free entry or leave the volume end
// cleanly, keeping the clusters read before.
TEST(FatChain, EndsAtLoopsBadClustersAndTheVolumeEnd) {
    using tobrin::formats::fat::ChainEnd;
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> links;
        std::vector<std::uint32_t> chain;
        ChainEnd end;
    };
    // FatImage(false, 5000, 4) holds clusters 2 to 5001.
    const Case cases[] = {
        {"end mark", {{5, 6}, {6, 0xFFFF}}, {5, 6}, ChainEnd::end_mark},
        {"loop", {{5, 6}, {6, 7}, {7, 5}}, {5, 6, 7}, ChainEnd::loop},
        {"self loop", {{5, 5}}, {5}, ChainEnd::loop},
        {"bad cluster", {{5, 6}, {6, 0xFFF7}}, {5, 6}, ChainEnd::bad_cluster},
        {"beyond the volume", {{5, 0xF000}}, {5}, ChainEnd::out_of_range},
        {"the last cluster", {{5, 5001}, {5001, 0xFFFF}}, {5, 5001}, ChainEnd::end_mark},
        {"one past the last cluster", {{5, 6}, {6, 5002}}, {5, 6}, ChainEnd::out_of_range},
        {"free entry", {{5, 6}, {6, 0}}, {5, 6}, ChainEnd::free},
    };
    for (const Case& c : cases) {
        // A fresh image and mount for each case, so one case's links never reach the next.
        FatImage image(false, 5000, 4);
        for (auto [from, to] : c.links) image.fat(from, to);
        mount({image.bytes()});
        ContextPtr context(InitVolumeInfo("C:"));
        ASSERT_TRUE(context);
        const auto& fat = context->fat();
        ASSERT_EQ(fat.geometry.max_cluster, 5001u);
        // Follows the FAT from cluster 5 and reports the clusters read plus why it stopped. The
        // value that causes the stop (0xF000, 5002, 0xFFF7, 0 or a repeated cluster) is never in
        // the list, but 5001, the last valid cluster, is.
        const auto chain = cluster_chain(*context->volume, fat.geometry, 5);
        EXPECT_EQ(chain.clusters, c.chain) << c.what;
        EXPECT_EQ(chain.end, c.end) << c.what;
    }
}

// Damaged volumes: the scan ends and reports what it can.
TEST_F(FatScan, CorruptVolumesEndCleanly) {
    struct Case {
        const char* what;
        void (*spoil)(FatImage&);
    };
    const Case cases[] = {
        {"long-name run to the end of a folder",
         [](FatImage& i) {
             // 62 parts plus the two dot entries make 64, exactly one 2048-byte cluster of
             // long-name parts with no short entry to end them.
             std::vector<ByteVector> parts(62, long_name_entries(u"abcdefghijklm")[0]);
             i.folder(60, 0, parts);
             // EDGE goes right after DOCS in the root (offset +32), so both folders are walked.
             i.entries(i.root_offset() + 32, {short_entry("EDGE       ", kDir, 60, 0)});
         }},
        {"folder looping into its parent",
         [](FatImage& i) {
             // UP points back at cluster 3, DOCS's folder, which is already walked.
             i.folder(60, 0, {short_entry("UP         ", kDir, 3, 0)});
             i.entries(i.root_offset() + 32, {short_entry("EDGE       ", kDir, 60, 0)});
         }},
        {"folder chain past the FAT",
         [](FatImage& i) {
             i.folder(60, 0, {});
             // Cluster 60's FAT entry becomes 0xFFF0, above 5001, the volume's last cluster.
             i.fat(60, 0xFFF0);
             i.entries(i.root_offset() + 32, {short_entry("EDGE       ", kDir, 60, 0)});
         }},
        {"deleted file running off the volume",
         [](FatImage& i) {
             // 100000 bytes need 49 clusters, so a file from 4999 would run to 5047, far past
             // cluster 5001.
             i.entries(i.root_offset() + 32,
                       {deleted(short_entry("TAIL    BIN", kArchive, 4999, 100000))});
         }},
        {"truncated image", [](FatImage& i) { i.bytes().resize(i.bytes().size() / 2); }},
    };
    // Every case shares the same base tree, so DOCS's deleted SOUND.TXT must come first whatever
    // the damage.
    for (const Case& c : cases) {
        FatImage image(false, 5000, 4);
        image.entries(image.root_offset(), {short_entry("DOCS       ", kDir, 3, 0)});
        image.folder(3, 0, {deleted(short_entry("SOUND   TXT", kArchive, 11, 7))});
        c.spoil(image);
        LineSink::reset();
        const auto lines = scan(image.bytes());
        ASSERT_GE(lines.size(), 1u) << c.what;
        EXPECT_TRUE(lines[0].starts_with("_OUND.TXT|C:\\DOCS\\|7|")) << c.what;
        // Each listed file is recovered, read and measured; the results go unchecked beyond the
        // calls returning and coverage staying at most 100.
        for (std::uint32_t i = 0; i < lines.size(); ++i) {
            RecoverFile(context_.get(), i, target(c.what + std::to_string(i)).c_str(), nullptr);
            std::uint64_t bytes = 0;
            ReleaseFileBuffer(GetFileClusters(context_.get(), i, 1, 1, &bytes));
            EXPECT_LE(QueryFileCoverageRate(context_.get(), i), 100);
        }
    }
}

TEST_F(FatScan, ClustersOutsideTheBitmapCountAsTaken) {
    FatImage image(false, 5000, 4);
    // 4 × 2048 bytes from cluster 5000 need four clusters, 5000 to 5003.
    image.entries(image.root_offset(),
                  {deleted(short_entry("TAIL    BIN", kArchive, 5000, 4 * 2048))});
    const auto lines = scan(image.bytes());
    ASSERT_EQ(lines.size(), 1u);
    // Clusters 5000 and 5001 exist and are free; 5002 and 5003 lie beyond the volume.
    EXPECT_EQ(QueryFileCoverageRate(context_.get(), 0), 50);
}

// A live folder starting at cluster 60 whose FAT entry is `link`: the files of the
// clusters its chain reached are found, and a chain cut short is counted as passed over.
TEST_F(FatScan, ALiveFolderKeepsTheClustersItsChainReached) {
    struct Case {
        const char* what;
        std::uint32_t link;
        std::vector<std::string> names;
        // The expected value of passed_over.corrupt.
        std::uint64_t corrupt;
    };
    const Case cases[] = {
        {"next cluster", 61, {"_IRST.TXT", "_ECOND.TXT"}, 0},
        {"free entry", 0, {"_IRST.TXT"}, 1},
        {"the last cluster", 5001, {"_IRST.TXT", "_ECOND.TXT"}, 0},
        {"one past the last cluster", 5002, {"_IRST.TXT"}, 1},
    };
    for (const Case& c : cases) {
        FatImage image(false, 5000, 4);
        image.entries(image.root_offset(), {short_entry("DOCS       ", kDir, 60, 0)});
        // Cluster 60 full, so that the walk goes on into the next cluster of the chain.
        std::vector<ByteVector> first(62, deleted(short_entry("FILLER  TXT", kArchive, 0, 0)));
        // The fillers (cluster 0, size 0, no line) and the dot entries fill all 64 slots; the
        // first filler becomes FIRST.TXT.
        first[0] = deleted(short_entry("FIRST   TXT", kArchive, 11, 7));
        image.folder(60, 0, first);
        image.fat(60, c.link);
        // SECOND.TXT is placed only when the link names a real cluster, 2 to 5001; links 0 and
        // 5002 leave the walk with no next cluster.
        if (c.link >= 2 && c.link <= 5001) {
            image.entries(image.cluster_offset(c.link),
                          {deleted(short_entry("SECOND  TXT", kArchive, 12, 7))});
            image.fat(c.link, 0xFFFF);
        }
        LineSink::reset();
        const auto lines = scan(image.bytes());
        std::vector<std::string> names;
        for (const std::string& line : lines) names.push_back(line.substr(0, line.find('|')));
        EXPECT_EQ(names, c.names) << c.what;
        // A chain cut short adds one to corrupt, whether it is cut by a free entry or by a link
        // past the volume.
        EXPECT_EQ(context_->passed_over.corrupt, c.corrupt) << c.what;
        EXPECT_EQ(context_->passed_over.unreadable, 0u) << c.what;
    }
}

TEST_F(FatScan, AnUnreadableFolderClusterIsCountedAndTheRestWalked) {
    FatImage image(false, 5000, 4);
    image.entries(image.root_offset(), {short_entry("DOCS       ", kDir, 60, 0),
                                        deleted(short_entry("ROOT    TXT", kArchive, 13, 7))});
    image.folder(60, 0, {deleted(short_entry("LOST    TXT", kArchive, 11, 7))});
    devices_ = mount({image.bytes()});
    // The failed range covers the start of cluster 60, where LOST.TXT sits after the dot entries.
    // The folder counts as unreadable, not corrupt, and the walk goes on to ROOT.TXT.
    devices_[0]->fail_reads(image.cluster_offset(60), 512);
    context_.reset(InitVolumeInfo("C:"));
    ASSERT_TRUE(context_);
    LineSink::reset();
    ASSERT_EQ(ScanVolume(context_.get(), LineSink::take), 1);
    ASSERT_EQ(LineSink::lines.size(), 1u);
    EXPECT_TRUE(LineSink::lines[0].starts_with("_OOT.TXT|C:\\|"));
    EXPECT_EQ(context_->passed_over.unreadable, 1u);
    EXPECT_EQ(context_->passed_over.corrupt, 0u);
}

// FAT12/16 keep a reserved word where FAT32 keeps the high half of the first cluster.
TEST_F(FatScan, OnlyFat32ReadsTheHighClusterWord) {
    FatImage fat16(false, 5000, 4);
    ByteVector high = deleted(short_entry("HIGH    TXT", kArchive, 11, 100));
    // The high word at offset 20 is set to 1. On FAT16 it is ignored, so the file still starts at
    // cluster 11 and reads its own data.
    put16(high, 20, 0x0001);
    fat16.entries(fat16.root_offset(), {high});
    fat16.data(11, pattern(100, 3));
    ASSERT_EQ(scan(fat16.bytes()).size(), 1u);
    EXPECT_EQ(context_->fat().entries[0].first_cluster, 11u);
    std::uint64_t bytes = 0;
    void* buffer = GetFileClusters(context_.get(), 0, 1, 1, &bytes);
    ASSERT_TRUE(buffer);
    const ByteVector content = pattern(100, 3);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), static_cast<std::uint8_t*>(buffer)));
    ReleaseFileBuffer(buffer);

    // On FAT32 that word is part of the cluster number: 0x10005 is stored as 1 at offset 20 and 5
    // at offset 26, a valid cluster among 70000.
    FatImage fat32(true, 70000, 1);
    fat32.entries(fat32.root_offset(),
                  {deleted(short_entry("HIGH    TXT", kArchive, 0x10005, 100))});
    LineSink::reset();
    ASSERT_EQ(scan(fat32.bytes()).size(), 1u);
    EXPECT_EQ(context_->fat().entries[0].first_cluster, 0x10005u);
}

// Byte 12 flags: 0x08 lowers the base name and 0x10 the extension; the '_' that stands for the
// deleted first letter is unchanged.
TEST_F(FatScan, LowerCaseMarksShowTheShortNameInLowerCase) {
    struct Case {
        std::uint8_t marks;
        const char* shown;
    };
    const Case cases[] = {{0x00, "_EPORT.DOC"},
                          {0x08, "_eport.DOC"},
                          {0x10, "_EPORT.doc"},
                          {0x18, "_eport.doc"}};
    for (const Case& c : cases) {
        FatImage image(false, 5000, 4);
        ByteVector e = deleted(short_entry("REPORT  DOC", kArchive, 11, 7));
        e[12] = c.marks;
        image.entries(image.root_offset(), {e});
        LineSink::reset();
        const auto lines = scan(image.bytes());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with(std::string(c.shown) + "|")) << lines[0];
    }
}

// Stopping one volume's scan leaves another volume's flag alone.
TEST_F(FatScan, TheContinueFlagBelongsToItsVolume) {
    FatImage image(false, 5000, 4);
    image.entries(image.root_offset(), {deleted(short_entry("ONE     TXT", kArchive, 11, 7)),
                                        deleted(short_entry("TWO     TXT", kArchive, 12, 7))});
    // The same image mounted twice, as C: and D:.
    devices_ = mount({image.bytes(), image.bytes()});
    ContextPtr first(InitVolumeInfo("C:"));
    ContextPtr second(InitVolumeInfo("D:"));
    ASSERT_TRUE(first && second);
    LineSink::reset();
    ASSERT_EQ(ScanVolume(first.get(), LineSink::take), 1);
    // The second scan stops after its first line, which clears keep_going on the second context
    // only.
    LineSink::reset(1);
    ASSERT_EQ(ScanVolume(second.get(), LineSink::take), 1);
    EXPECT_EQ(LineSink::lines.size(), 1u);
    EXPECT_FALSE(second->fat().keep_going);
    EXPECT_TRUE(first->fat().keep_going);
}

}  // namespace
}  // namespace volscan
