/*
 * Runs whole scans through the volume API on NTFS images built in memory. Each NtfsImage lays out
 * MFT records, cluster contents and clusters in use. The fixture mounts the image's bytes as a
 * memory device, opens a context with InitVolumeInfo("C:") and runs ScanVolume, which sends one
 * line per listed file, "name|folder|size|time|index|rate", to the static LineSink. Later calls
 * such as RecoverFile, GetFileClusters, GetFileTimes and GetVolumeScanPassedOver address files by
 * their index in that listing, so they need a finished scan on the same context. Recovered files
 * go to a per-test temporary directory that SetUp and TearDown empty.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "context.h"
#include "image_builders.h"
#include "tobrin/platform/text.h"

namespace volscan {
namespace {

using namespace volscan::testing;

// Converts a UTC calendar time to NTFS ticks of 100 ns since 1601: timegm gives seconds since
// 1970, adding 11644473600 seconds moves the origin to 1601, and a second is 10^7 ticks, so
// 1970-01-01 00:00:00 gives 116444736000000000.
std::uint64_t filetime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return (static_cast<std::uint64_t>(timegm(&t)) + 11644473600ull) * 10000000ull;
}

// Record flags: bit 0 marks the record in use and bit 1 a folder, so only kFile and kFolder
// records describe deleted entries.
constexpr std::uint16_t kFile = 0, kFolder = 2, kLiveFolder = 3, kLiveFile = 1;

// A file that cannot be opened reads as an empty vector.
ByteVector read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), {});
}

class NtfsScan : public ::testing::Test {
  protected:
    void SetUp() override {
        // LineSink's lines live in static storage, so each test starts from an empty sink.
        LineSink::reset();
        // The process id and the test name keep concurrent runs and separate tests out of each
        // other's directories.
        dir_ = std::filesystem::temp_directory_path() /
               ("volscan_ntfs_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    ContextPtr open(const NtfsImage& image) {
        // The devices stay in the fixture, so they outlive the context and a test can make reads
        // fail after the scan.
        devices_ = mount({image.bytes()});
        ContextPtr context(InitVolumeInfo("C:"));
        EXPECT_TRUE(context);
        return context;
    }
    std::vector<std::string> scan(const NtfsImage& image) {
        context_ = open(image);
        if (!context_) return {};
        // ScanVolume returns 1 for a completed scan.
        EXPECT_EQ(ScanVolume(context_.get(), LineSink::take), 1);
        return LineSink::lines;
    }
    std::string target(const std::string& name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
    std::vector<std::shared_ptr<tobrin::platform::MemoryDevice>> devices_;
    ContextPtr context_;
};

// Folders and files around the root, with the sequence numbers NTFS keeps.
NtfsImage tree_image() {
    NtfsImage image;
    const auto t = filetime(2009, 7, 4, 14, 5, 9);
    // The root is record 5 with sequence 5; every name refers to its parent by record number and
    // sequence number.
    image.record(16, 3, kLiveFolder, {file_name(reference(5, 5), u"Docs")});
    image.record(17, 4, kFolder, {file_name(reference(16, 3), u"Old")});  // freed: 3 -> 4
    image.record(20, 2, kFile,
                 {standard_information(0), file_name(reference(16, 3), u"report.doc", 1, t),
                  resident_attribute(0x80, pattern(700, 1))});
    // inner.txt names Old by sequence 3 while Old now carries 4, one past it, and it still gets
    // the path C:\Docs\Old\.
    image.record(
        21, 2, kFile,
        {file_name(reference(17, 3), u"inner.txt", 1, t), resident_attribute(0x80, {'x'})});
    // Namespace 2 marks a DOS name and 1 a long name; in either order the long name is listed, and
    // record 24, with only a DOS name, is not listed at all.
    image.record(22, 2, kFile,
                 {file_name(reference(5, 5), u"LONGNA~1.TXT", 2, t),
                  file_name(reference(5, 5), u"long name.txt", 1, t)});
    image.record(23, 2, kFile,
                 {file_name(reference(5, 5), u"long 2.txt", 1, t),
                  file_name(reference(5, 5), u"LONG2~1.TXT", 2, t)});
    image.record(24, 2, kFile, {file_name(reference(5, 5), u"DOSONLY.TXT", 2, t)});
    // A record still in use is not a deleted file and gives no line.
    image.record(25, 2, kLiveFile, {file_name(reference(5, 5), u"alive.txt", 1, t)});
    return image;
}

TEST_F(NtfsScan, ListsDeletedFilesWithTheirFolders) {
    const auto lines = scan(tree_image());
    // Each line holds name, folder, size, a time without zero padding, the index and the rate;
    // records 22 and 23 have no data attribute, so their size is 0.
    const std::vector<std::string> expected = {
        "report.doc|C:\\Docs\\|700|7/4/2009 14:5:9|0|100%",
        "inner.txt|C:\\Docs\\Old\\|1|7/4/2009 14:5:9|1|100%",
        "long name.txt|C:\\|0|7/4/2009 14:5:9|2|100%",
        "long 2.txt|C:\\|0|7/4/2009 14:5:9|3|100%",
    };
    EXPECT_EQ(lines, expected);
    // Entry 0 keeps its resident bytes, its record number and its parent's record number.
    const NtfsEntry& resident = context_->ntfs().entries[0];
    EXPECT_EQ(resident.kind, DataKind::resident);
    EXPECT_EQ(resident.resident, pattern(700, 1));
    EXPECT_EQ(resident.record, 20u);
    EXPECT_EQ(resident.parent, 16u);
}

TEST_F(NtfsScan, BrokenFolderChainsGiveOrphans) {
    NtfsImage image;
    image.record(16, 9, kLiveFile, {file_name(reference(5, 5), u"was a folder")});
    image.record(17, 7, kLiveFolder, {file_name(reference(5, 5), u"Reused")});  // freed and reused
    image.record(18, 3, kLiveFolder, {file_name(reference(19, 3), u"A")});
    image.record(19, 3, kLiveFolder, {file_name(reference(18, 3), u"B")});
    image.record(20, 2, kFolder, {file_name(reference(5, 5), u"Gone")});
    image.record(30, 2, kFile, {file_name(reference(16, 8), u"parent is a file.txt")});
    image.record(31, 2, kFile, {file_name(reference(17, 5), u"old parent.txt")});
    image.record(32, 2, kFile, {file_name(reference(18, 3), u"cycle.txt")});
    image.record(33, 2, kFile, {file_name(reference(40, 1), u"no parent.txt")});
    image.record(34, 2, kFile, {file_name(reference(20, 1), u"deleted parent.txt")});
    image.record(35, 2, kFile, {file_name(reference(20, 0), u"too old.txt")});
    const auto lines = scan(image);
    // Records 30 to 33 become indexes 0 to 3 and 35 index 5: 30 names record 16, now a file; 31
    // names 17 by sequence 5 while it holds 7; 32 reaches the A-B loop; 33 names a record that
    // does not exist; 35 names Gone by 0, two behind its 2. Only 34, one behind, resolves.
    ASSERT_EQ(lines.size(), 6u);
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u}) {
        EXPECT_NE(lines[i].find("|NULL|"), std::string::npos) << lines[i];
        EXPECT_TRUE(context_->ntfs().entries[i].path.empty());
    }
    // A name without a time prints the tick origin, 1/1/1601 0:0:0.
    EXPECT_EQ(lines[4], "deleted parent.txt|C:\\Gone\\|0|1/1/1601 0:0:0|4|100%");
}

TEST_F(NtfsScan, SkipsRecordsTheScanCannotRecover) {
    NtfsImage image;
    image.record(20, 2, kFile,
                 {standard_information(0x800), file_name(reference(5, 5), u"compressed")});
    image.record(21, 2, kFile,
                 {standard_information(0x200), file_name(reference(5, 5), u"sparse")});
    // Record 22 carries a 32-byte zero attribute of type 0x20, an attribute list, and 23 is an
    // extension record of 22; like the compressed and sparse files, neither is listed.
    image.record(22, 2, kFile,
                 {resident_attribute(0x20, ByteVector(32)), file_name(reference(5, 5), u"listed")});
    image.record(23, 2, kFile, {file_name(reference(5, 5), u"extension")}, reference(22, 2));
    image.record(24, 2, kFile, {standard_information(0x20), file_name(reference(5, 5), u"kept")});
    const auto lines = scan(image);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("kept|"));
}

TEST_F(NtfsScan, CheckWord0x8001IsAccepted) {
    NtfsImage image = tree_image();
    // The same tree with check word 0x8001 must still list all four files.
    image.check_word = 0x8001;
    EXPECT_EQ(scan(image).size(), 4u);
}

// A fragmented file of 10,000 bytes: clusters 40, 50 and 51, of which 50 is in use again.
NtfsImage fragmented_image(const ByteVector& content) {
    NtfsImage image;
    // The first 4096 bytes sit in cluster 40 and the remaining 5904 in clusters 50 and 51; the
    // zero-length run at 60 adds no cluster.
    image.data(40, ByteVector(content.begin(), content.begin() + 4096));
    image.data(50, ByteVector(content.begin() + 4096, content.end()));
    // With cluster 50 in use, 2 of the file's 3 clusters are still free.
    image.use(50, 1);
    image.record(
        20, 2, kFile,
        {file_name(reference(5, 5), u"frag.bin"),
         nonresident_attribute(0x80, encode_runs({{40, 1}, {60, 0}, {50, 2}}), content.size())});
    return image;
}

TEST_F(NtfsScan, FragmentedFileRecoversAndRates) {
    const ByteVector content = pattern(10000, 3);
    const auto lines = scan(fragmented_image(content));
    ASSERT_EQ(lines.size(), 1u);
    // Two free clusters of three print as 67%, while the coverage query gives 33, the one cluster
    // in use.
    EXPECT_EQ(lines[0], "frag.bin|C:\\|10000|1/1/1601 0:0:0|0|67%");
    EXPECT_EQ(QueryFileCoverageRate(context_.get(), 0), 33);

    // Recovery still copies cluster 50's bytes, so the file matches the content in full.
    ASSERT_EQ(RecoverFile(context_.get(), 0, target("0_frag.bin").c_str(), nullptr), 1);
    EXPECT_EQ(read_all(target("0_frag.bin")), content);

    std::uint64_t bytes = 7;
    // With the fourth argument 1 the buffer spans all three clusters, 12288 bytes with the content
    // first; with 0 it holds only cluster 40's 4096 bytes. Each buffer goes back through
    // ReleaseFileBuffer.
    void* whole = GetFileClusters(context_.get(), 0, 1, 1, &bytes);
    ASSERT_TRUE(whole);
    EXPECT_EQ(bytes, 3u * 4096);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), static_cast<std::uint8_t*>(whole)));
    ReleaseFileBuffer(whole);
    void* first = GetFileClusters(context_.get(), 0, 1, 0, &bytes);
    ASSERT_TRUE(first);
    EXPECT_EQ(bytes, 4096u);
    ReleaseFileBuffer(first);
}

// Bytes between the initialized size and the data size were never written: recovery
// and buffers give zeros there, whatever the clusters hold. Slack past the size stays.
TEST_F(NtfsScan, BytesPastTheInitializedSizeReadAsZeros) {
    const ByteVector content = pattern(10000, 3);
    // Initialized sizes at the file's end, one short of it, at and one short of the first cluster
    // boundary, and zero.
    for (const std::uint64_t initialized : {10000u, 9999u, 4096u, 4095u, 0u}) {
        NtfsImage image;
        image.data(40, ByteVector(content.begin(), content.begin() + 4096));
        ByteVector tail(content.begin() + 4096, content.end());
        // The slack from 10000 to 12288 holds 0xEE, so zero-filling that spilled past the size
        // would show.
        tail.resize(2 * 4096, 0xEE);  // the slack past the content
        image.data(50, tail);
        image.record(20, 2, kFile,
                     {file_name(reference(5, 5), u"init.bin"),
                      nonresident_attribute(0x80, encode_runs({{40, 1}, {50, 2}}), content.size(),
                                            {.initialized = initialized})});
        // scan() runs once per case and the sink would still hold the previous lines.
        LineSink::reset();
        ASSERT_EQ(scan(image).size(), 1u);
        ByteVector expected = content;
        // Every byte from the initialized size up to 10000 is expected as zero; e.g. 4095 also
        // zeroes the last byte of cluster 40.
        std::fill(expected.begin() + static_cast<std::ptrdiff_t>(initialized), expected.end(), 0);
        const std::string name = "init" + std::to_string(initialized);
        ASSERT_EQ(RecoverFile(context_.get(), 0, target(name).c_str(), nullptr), 1);
        EXPECT_EQ(read_all(target(name)), expected) << initialized;
        std::uint64_t bytes = 0;
        auto* whole = static_cast<std::uint8_t*>(GetFileClusters(context_.get(), 0, 1, 1, &bytes));
        ASSERT_TRUE(whole);
        ASSERT_EQ(bytes, 3u * 4096);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), whole)) << initialized;
        // Past the 10000-byte size the buffer keeps the cluster's bytes, so bytes 10000 to 12287
        // stay 0xEE.
        EXPECT_TRUE(std::all_of(whole + 10000, whole + bytes, [](auto b) { return b == 0xEE; }));
        ReleaseFileBuffer(whole);
    }
}

// A live folder whose name moved to extension record 17, and a deleted file (base 30,
// extension 31; freeing bumped both sequence numbers from 1 to 2) whose name and second
// data extent lie in its extension record.
NtfsImage split_image(const ByteVector& content, std::uint64_t second_vcn = 2) {
    NtfsImage image;
    image.record(16, 1, kLiveFolder,
                 {standard_information(0x10),
                  attribute_list({list_entry(0x10, reference(16, 1)),
                                  list_entry(0x30, reference(17, 1))})});
    image.record(17, 1, kLiveFile, {file_name(reference(5, 5), u"Moved")}, reference(16, 1));
    // Clusters 40 and 41 hold the first 8192 bytes and cluster 50 the last 3996 of 12188.
    image.data(40, ByteVector(content.begin(), content.begin() + 8192));
    image.data(50, ByteVector(content.begin() + 8192, content.end()));
    // The base record holds the first extent, VCNs 0 to 1, and its list points at record 31 for
    // the name and for the extent starting at second_vcn.
    image.record(30, 2, kFile,
                 {standard_information(0x20),
                  attribute_list({list_entry(0x30, reference(31, 1)),
                                  list_entry(0x80, reference(30, 1)),
                                  list_entry(0x80, reference(31, 1), second_vcn)}),
                  data_extent(encode_runs({{40, 2}}), 0, 1, content.size())});
    image.record(31, 2, kFile,
                 {file_name(reference(16, 1), u"split.bin"),
                  data_extent(encode_runs({{50, 1}}), second_vcn, second_vcn, 0)},
                 reference(30, 1));
    return image;
}

TEST_F(NtfsScan, AttributeListsGatherNamesAndDataFromExtensionRecords) {
    const ByteVector content = pattern(3 * 4096 - 100, 9);
    const auto lines = scan(split_image(content));
    ASSERT_EQ(lines.size(), 1u);
    // The folder name comes from extension record 17 and the size, 12188, from the first extent.
    EXPECT_TRUE(lines[0].starts_with("split.bin|C:\\Moved\\|12188|")) << lines[0];
    ASSERT_EQ(RecoverFile(context_.get(), 0, target("split").c_str(), nullptr), 1);
    EXPECT_EQ(read_all(target("split")), content);

    // The second extent one VCN past the first's end leaves a gap: the data is corrupt.
    LineSink::reset();
    // With the second extent at VCN 3, neither extent covers VCN 2, so the file is passed over and
    // counted once as corrupt.
    const auto gap = scan(split_image(content, 3));
    ASSERT_EQ(gap.size(), 0u);
    std::uint64_t corrupt = 0, torn = 0, unreadable = 0;
    ASSERT_EQ(GetVolumeScanPassedOver(context_.get(), &corrupt, &torn, &unreadable), 1);
    EXPECT_EQ(corrupt, 1u);
}

TEST_F(NtfsScan, UnreadableClusterKeepsLaterBytesInPlace) {
    ByteVector content = pattern(10000, 5);
    const auto lines = scan(fragmented_image(content));
    // Reads of cluster 50 fail only after the scan, so the failure is met while copying.
    devices_[0]->fail_reads(50 * 4096, 4096);
    ASSERT_EQ(RecoverFile(context_.get(), 0, target("0_frag.bin").c_str(), nullptr), 1);
    // The unreadable cluster's 4096 bytes come out as zeros, and cluster 51's bytes stay at offset
    // 8192 onward.
    std::fill(content.begin() + 4096, content.begin() + 8192, 0);
    EXPECT_EQ(read_all(target("0_frag.bin")), content);

    // The copy and the buffer say how many bytes are missing; the buffer keeps the
    // later bytes in place too.
    std::uint64_t unreadable = 0;
    ASSERT_EQ(RecoverFileWithGaps(context_.get(), 0, target("0_gaps.bin").c_str(), nullptr,
                                  &unreadable),
              1);
    EXPECT_EQ(unreadable, 4096u);
    std::uint64_t bytes = 0;
    void* whole = GetFileClustersWithGaps(context_.get(), 0, 1, 1, &bytes, &unreadable);
    ASSERT_TRUE(whole);
    EXPECT_EQ(bytes, 3u * 4096);
    EXPECT_EQ(unreadable, 4096u);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), static_cast<std::uint8_t*>(whole)));
    ReleaseFileBuffer(whole);
    // Cluster 40 alone reads fully, so no byte is unreadable.
    void* first = GetFileClustersWithGaps(context_.get(), 0, 1, 0, &bytes, &unreadable);
    ASSERT_TRUE(first);
    EXPECT_EQ(unreadable, 0u);
    ReleaseFileBuffer(first);
}

// Both rules at once: a cluster that holds only bytes past the initialized size is
// zeros without a read, so its failing read loses nothing; one that holds a single
// initialized byte is read, and its failing read is counted whole.
TEST_F(NtfsScan, UnreadableClustersPastTheInitializedSizeCostNothing) {
    const ByteVector content = pattern(10000, 3);
    struct Case {
        std::uint64_t initialized;
        std::uint64_t unreadable;
    };
    // Clusters 50 and 51 fail to read: 4096 costs 0, as neither holds an initialized byte; 4097
    // and 8192 cost 4096, as only cluster 50 is read; 8193 costs 5904, cluster 50 plus the 1808
    // bytes of cluster 51 inside the 10000-byte size.
    for (const Case c : {Case{4096, 0}, Case{4097, 4096}, Case{8192, 4096}, Case{8193, 5904}}) {
        NtfsImage image;
        image.data(40, ByteVector(content.begin(), content.begin() + 4096));
        image.data(50, ByteVector(content.begin() + 4096, content.end()));
        image.record(20, 2, kFile,
                     {file_name(reference(5, 5), u"gaps.bin"),
                      nonresident_attribute(0x80, encode_runs({{40, 1}, {50, 2}}), content.size(),
                                            {.initialized = c.initialized})});
        LineSink::reset();
        ASSERT_EQ(scan(image).size(), 1u);
        devices_[0]->fail_reads(50 * 4096, 2 * 4096);
        const std::string name = "gaps" + std::to_string(c.initialized);
        std::uint64_t unreadable = 7;
        ASSERT_EQ(RecoverFileWithGaps(context_.get(), 0, target(name).c_str(), nullptr,
                                      &unreadable),
                  1)
            << c.initialized;
        EXPECT_EQ(unreadable, c.unreadable) << c.initialized;
        ByteVector expected = content;
        // Whatever the initialized size, every byte from 4096 on is either unreadable or past it,
        // so all of them read as zeros.
        std::fill(expected.begin() + 4096, expected.end(), 0);
        EXPECT_EQ(read_all(target(name)), expected) << c.initialized;
    }
}

std::int64_t unix_time(std::uint64_t filetime) {
    // Inverse of filetime, dropping ticks below a second.
    return static_cast<std::int64_t>(filetime / 10000000) - 11644473600ll;
}

// A whole copy takes the modification and access times of $STANDARD_INFORMATION; the
// folders above a file keep theirs for a tree recovery. A time not kept, or past what
// the system converts, leaves the recovery's.
TEST_F(NtfsScan, RecoveredFilesKeepTheirRecordedTimes) {
    NtfsImage image;
    const std::uint64_t docs = filetime(2001, 2, 3, 4, 5, 6), old = filetime(2002, 3, 4, 5, 6, 7);
    const std::uint64_t written = filetime(2009, 7, 4, 14, 5, 9) + 1234567;  // 0.1234567 s
    image.record(16, 3, kLiveFolder,
                 {standard_information(0x10, docs), file_name(reference(5, 5), u"Docs")});
    image.record(17, 4, kFolder,
                 {standard_information(0x10, old), file_name(reference(16, 3), u"Old")});
    ByteVector stamped = standard_information(0x20, written);
    // The $STANDARD_INFORMATION value follows a 24-byte attribute header and keeps its last-access
    // time 24 bytes in, after the creation, modification and record-change times.
    put64(stamped, 24 + 24, filetime(2010, 1, 1, 0, 0, 0));  // last access
    image.record(
        20, 2, kFile,
        {stamped, file_name(reference(17, 3), u"kept.txt"), resident_attribute(0x80, {'k'})});
    image.record(21, 2, kFile,
                 {standard_information(0x20, 0), file_name(reference(5, 5), u"unstamped.txt"),
                  resident_attribute(0x80, {'u'})});
    image.record(22, 2, kFile,
                 {standard_information(0x20, 0x8000000000000000ull),
                  file_name(reference(5, 5), u"far future.txt"), resident_attribute(0x80, {'f'})});
    ASSERT_EQ(scan(image).size(), 3u);

    ASSERT_EQ(RecoverFile(context_.get(), 0, target("kept.txt").c_str(), nullptr), 1);
    struct stat info {};
    ASSERT_EQ(::stat(target("kept.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, unix_time(written));
    // The 1234567 extra ticks become 123456700 ns, since a tick is 100 ns.
    EXPECT_EQ(info.st_mtim.tv_nsec, 123456700);
    EXPECT_EQ(info.st_atim.tv_sec, unix_time(filetime(2010, 1, 1, 0, 0, 0)));
    const auto now = ::time(nullptr);
    // A zero time and a time of 2^63 ticks are not applied, so these copies carry a modification
    // time near the recovery's.
    for (const auto& [index, name] : {std::pair{1u, "unstamped.txt"}, {2u, "far future.txt"}}) {
        ASSERT_EQ(RecoverFile(context_.get(), index, target(name).c_str(), nullptr), 1);
        ASSERT_EQ(::stat(target(name).c_str(), &info), 0);
        EXPECT_GE(info.st_mtime, now - 60) << name;
    }

    struct Level {
        std::uint32_t level;
        bool known;
        std::uint64_t modification;
    };
    // Level 0 is the file, 1 its folder Old and 2 Docs; level 3 lies past the folders that carry
    // times and reports 0.
    for (const Level l :
         {Level{0, true, written}, Level{1, true, old}, Level{2, true, docs}, Level{3, false, 0}}) {
        std::uint64_t modification = 9, access = 9;
        EXPECT_EQ(GetFileTimes(context_.get(), 0, l.level, &modification, &access),
                  l.known ? 1 : 0);
        if (l.known) {
            EXPECT_EQ(modification, l.modification) << l.level;
        }
    }
    std::uint64_t modification = 0, access = 0;
    // Index 3 is past the three listed files, and a null output pointer also makes the call return
    // 0.
    EXPECT_EQ(GetFileTimes(context_.get(), 3, 0, &modification, &access), 0);
    EXPECT_EQ(GetFileTimes(context_.get(), 0, 0, nullptr, &access), 0);
}

TEST_F(NtfsScan, ClusterCallbackStopsTheCopy) {
    scan(fragmented_image(pattern(10000, 5)));
    // The counter is static so the lambda needs no capture and converts to the plain function
    // pointer RecoverFile takes.
    static int calls = 0;
    calls = 0;
    // Returns 1 on the first call and 0 on the second, ending the copy after two clusters, 8192
    // bytes, while RecoverFile still reports 1.
    const auto stop_at_second = [](std::int32_t) -> std::int32_t { return ++calls < 2; };
    ASSERT_EQ(RecoverFile(context_.get(), 0, target("0_frag.bin").c_str(), stop_at_second), 1);
    EXPECT_EQ(read_all(target("0_frag.bin")).size(), 8192u);
    // A second copy onto the same, now existing, path returns 0.
    EXPECT_EQ(RecoverFile(context_.get(), 0, target("0_frag.bin").c_str(), nullptr), 0);
}

TEST_F(NtfsScan, ScanCallbackStopsTheScan) {
    context_ = open(tree_image());
    // With reset(1) the sink ends the scan after its first line, so the second entry never
    // receives its path.
    LineSink::reset(1);
    EXPECT_EQ(ScanVolume(context_.get(), LineSink::take), 1);
    EXPECT_EQ(LineSink::lines.size(), 1u);
    EXPECT_TRUE(context_->ntfs().entries[1].path.empty());
}

TEST_F(NtfsScan, NamesOutsideTheCodePageGetTheReplacementCharacter) {
    NtfsImage image;
    image.record(20, 2, kFile, {file_name(reference(5, 5), u"\u65e5\u672c.txt")});
    // Windows-1252 holds neither character of the name, so each becomes '?'.
    tobrin::platform::set_ansi_code_page(tobrin::platform::AnsiCodePage::windows1252);
    const auto lines = scan(image);
    // The UTF-8 page is restored before any assertion can end the test, so later tests see it.
    tobrin::platform::set_ansi_code_page(tobrin::platform::AnsiCodePage::utf8);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("??.txt|C:\\|")) << lines[0];
}

TEST_F(NtfsScan, HugeSizesArePrintedInFull) {
    NtfsImage image;
    image.record(20, 2, kFile,
                 {file_name(reference(5, 5), u"big.vhd"),
                  nonresident_attribute(0x80, encode_runs({{40, 2}}), 5'000'000'000ull)});
    const auto lines = scan(image);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("big.vhd|C:\\|5000000000|")) << lines[0];
}

// Each corruption spoils one record; the scan ends and still lists the sound file.
TEST_F(NtfsScan, CorruptRecordsEndCleanly) {
    struct Case {
        const char* what;
        void (*spoil)(NtfsImage&);
    };
    const Case cases[] = {
        {"attribute of length 0",
         [](NtfsImage& i) {
             ByteVector a = file_name(reference(5, 5), u"bad");
             // Offset 4 of an attribute holds its length.
             put32(a, 4, 0);
             i.record(30, 2, kFile, {a});
         }},
        {"attribute past the record",
         [](NtfsImage& i) {
             ByteVector a = file_name(reference(5, 5), u"bad");
             put32(a, 4, 0x7FFFFFF0);
             i.record(30, 2, kFile, {a});
         }},
        {"name longer than its value",
         [](NtfsImage& i) {
             ByteVector a = file_name(reference(5, 5), u"bad");
             // Byte 64 of the FILE_NAME value, after the 24-byte header, is the name length in
             // characters; 200 runs past the value.
             a[24 + 64] = 200;
             i.record(30, 2, kFile, {a});
         }},
        {"torn record",
         [](NtfsImage& i) {
             // Count 3 with check word 1 while both block ends are still zero makes a torn record;
             // record 31 is all 0xFF bytes.
             ByteVector r(1024);
             std::memcpy(r.data(), "FILE", 4);
             put16(r, 4, 48);
             put16(r, 6, 3);
             put16(r, 48, 1);
             i.raw_record(30, r);
             i.raw_record(31, ByteVector(1024, 0xFF));
         }},
        {"run list beyond the volume",
         [](NtfsImage& i) {
             i.record(
                 30, 2, kFile,
                 {file_name(reference(5, 5), u"far"),
                  nonresident_attribute(0x80, encode_runs({{1ll << 40, 1ll << 40}}), 1ull << 62)});
         }},
    };
    for (const Case& c : cases) {
        NtfsImage image;
        image.record(20, 2, kFile, {file_name(reference(5, 5), u"sound.txt")});
        c.spoil(image);
        LineSink::reset();
        const auto lines = scan(image);
        // Record 20 comes first in MFT order, so it heads the listing in every case.
        ASSERT_GE(lines.size(), 1u) << c.what;
        EXPECT_TRUE(lines[0].starts_with("sound.txt|")) << c.what;
        // A listed file whose run list does not decode has no known bytes: its
        // integrality is unknown and it neither recovers nor fills a buffer.
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const auto index = static_cast<std::uint32_t>(i);
            EXPECT_TRUE(lines[i].ends_with("|?%")) << c.what << lines[i];
            EXPECT_EQ(RecoverFile(context_.get(), index, target(std::to_string(i) + c.what).c_str(),
                                  nullptr),
                      0)
                << c.what;
            EXPECT_FALSE(std::filesystem::exists(target(std::to_string(i) + c.what))) << c.what;
            std::uint64_t bytes = 1;
            EXPECT_EQ(GetFileClusters(context_.get(), index, 1, 1, &bytes), nullptr) << c.what;
        }
    }
}

TEST_F(NtfsScan, PassedOverRecordsAreCountedByFault) {
    NtfsImage image;
    image.record(20, 2, kFile, {file_name(reference(5, 5), u"sound.txt")});
    ByteVector torn(1024);
    std::memcpy(torn.data(), "FILE", 4);
    put16(torn, 4, 48);
    put16(torn, 6, 3);
    put16(torn, 48, 1);
    image.raw_record(30, torn);
    ByteVector bad_count = torn;
    put16(bad_count, 6, 2);  // one word short of a 1024-byte record
    image.raw_record(31, bad_count);
    ByteVector bad_attribute = file_name(reference(5, 5), u"bad");
    put32(bad_attribute, 4, 0);
    image.record(32, 2, kFile, {bad_attribute});
    scan(image);
    std::uint64_t corrupt = 9, torn_count = 9, unreadable = 9;
    ASSERT_EQ(GetVolumeScanPassedOver(context_.get(), &corrupt, &torn_count, &unreadable), 1);
    EXPECT_EQ(torn_count, 1u);
    // Record 31's short count and record 32's zero-length attribute are counted as corrupt, and
    // record 30 as torn.
    EXPECT_EQ(corrupt, 2u);
    EXPECT_EQ(unreadable, 0u);
    // A null context or a null output pointer makes the query return 0.
    EXPECT_EQ(GetVolumeScanPassedOver(nullptr, &corrupt, &torn_count, &unreadable), 0);
    EXPECT_EQ(GetVolumeScanPassedOver(context_.get(), &corrupt, nullptr, &unreadable), 0);
}

// Linux's ntfs3 rule: initialized size <= data size <= allocated size. A record that
// breaks it is corrupt, and counted; at the limit it is listed.
TEST_F(NtfsScan, NonResidentSizesOutOfOrderPassTheRecordOver) {
    struct Case {
        const char* what;
        std::uint64_t allocated, size, initialized;
        bool listed;
    };
    const Case cases[] = {
        {"all three equal", 8192, 8192, 8192, true},
        {"initialized one past the size", 8192, 5000, 5001, false},
        {"size one past the allocation", 8192, 8193, 100, false},
    };
    for (const Case& c : cases) {
        NtfsImage image;
        ByteVector data = nonresident_attribute(0x80, encode_runs({{40, 2}}), c.size);
        // Offsets 40 and 56 of the non-resident header hold the allocated and initialized sizes;
        // the data size stays as built.
        put64(data, 40, c.allocated);
        put64(data, 56, c.initialized);
        image.record(30, 2, kFile, {file_name(reference(5, 5), u"sized.bin"), data});
        LineSink::reset();
        const auto lines = scan(image);
        EXPECT_EQ(lines.size(), c.listed ? 1u : 0u) << c.what;
        std::uint64_t corrupt = 9, torn = 9, unreadable = 9;
        ASSERT_EQ(GetVolumeScanPassedOver(context_.get(), &corrupt, &torn, &unreadable), 1);
        EXPECT_EQ(corrupt, c.listed ? 0u : 1u) << c.what;
    }
}

TEST_F(NtfsScan, FileWithoutClustersRatesZero) {
    NtfsImage image;
    image.record(20, 2, kFile,
                 {file_name(reference(5, 5), u"hollow.bin"),
                  nonresident_attribute(0x80, encode_runs({{40, 0}}), 100)});
    const auto lines = scan(image);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(QueryFileCoverageRate(context_.get(), 0), 0);
    // The single run has length 0, so none of the 100 bytes has a cluster: the query rates 0 while
    // the line prints index 0 and 100%.
    EXPECT_TRUE(lines[0].ends_with("|0|100%")) << lines[0];
}

TEST_F(NtfsScan, TruncatedVolumeEndsCleanly) {
    // Each cut shortens the image; a cut that leaves the volume unopenable skips the case, and
    // otherwise every listed file must still recover.
    for (const std::size_t cut : {5u * 4096, 4u * 4096 + 21 * 1024 + 100, 30u * 4096}) {
        ByteVector bytes = tree_image().bytes();
        bytes.resize(cut);
        devices_ = mount({bytes});
        context_.reset(InitVolumeInfo("C:"));
        if (!context_) continue;
        LineSink::reset();
        ScanVolume(context_.get(), LineSink::take);
        for (std::uint32_t i = 0; i < LineSink::lines.size(); ++i) {
            EXPECT_EQ(
                RecoverFile(context_.get(), i,
                            target(std::to_string(cut) + "_" + std::to_string(i)).c_str(), nullptr),
                1);
        }
    }
}

TEST_F(NtfsScan, UnreadableMftRunListFailsTheScan) {
    NtfsImage image;
    // Record 0's run list is one run of four clusters with a zero offset followed by the end byte,
    // for a 65536-byte MFT; the scan must fail and list nothing.
    image.record(0, 1, 1, {nonresident_attribute(0x80, {0x11, 0x04, 0x00, 0x00}, 65536)});
    context_ = open(image);
    EXPECT_EQ(ScanVolume(context_.get(), LineSink::take), 0);
    EXPECT_EQ(context_->entry_count(), 0u);
}

TEST_F(NtfsScan, UnreadableRecordIsSkippedAlone) {
    NtfsImage image = tree_image();
    devices_ = mount({image.bytes()});
    // Reads of record 20's 1024 bytes inside the MFT fail.
    devices_[0]->fail_reads(NtfsImage::kMftCluster * 4096 + 20 * 1024, 1024);
    context_.reset(InitVolumeInfo("C:"));
    ASSERT_TRUE(context_);
    ASSERT_EQ(ScanVolume(context_.get(), LineSink::take), 1);
    // Only report.doc is lost; inner.txt, whose path comes through records 16 and 17, now heads
    // the three lines.
    ASSERT_EQ(LineSink::lines.size(), 3u);
    EXPECT_TRUE(LineSink::lines[0].starts_with("inner.txt|C:\\Docs\\Old\\|"));
}

}  // namespace
}  // namespace volscan
