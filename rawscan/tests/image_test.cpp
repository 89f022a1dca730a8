// The engines against real images made by mkntfs, ntfs-3g, mkfs.fat and mtools:
// every file of the manifests comes back where it should, with its bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <unordered_map>

#include "fat32_rawscan.h"
#include "ntfs_rawscan.h"
#include "partition_table.h"
#include "rawscan.h"
#include "test_images.h"
#include "tobrin/testing/fixtures.h"
#include "tobrin/testing/sha256.h"

namespace rawscan {
namespace {

using namespace rawscan::testing;
using tobrin::testing::fixture_path;
using tobrin::testing::ManifestRow;
using tobrin::testing::read_manifest;
namespace fs = std::filesystem;

// One parsed listing line; the fields keep the line's order name|folder|size|time|index|deleted.
struct Line {
    std::string name, folder;
    std::uint64_t size = 0;
    std::string time;
    std::uint32_t index = 0;
    bool deleted = false;
};

// Splits on '|' and keeps every piece, empty ones included, so "a||b" gives three fields; a count
// other than six is reported, then the list is cut or padded to six before the numbers are read.
Line parse_line(const std::string& text) {
    std::vector<std::string> f;
    std::size_t from = 0;
    while (true) {
        const auto bar = text.find('|', from);
        // On the last piece bar is npos, so the substring runs to the end of the text.
        f.push_back(text.substr(from, bar - from));
        if (bar == std::string::npos) break;
        from = bar + 1;
    }
    EXPECT_EQ(f.size(), 6u) << text;
    f.resize(6);
    // Only the exact text "1" marks a line deleted.
    return {f[0],       f[1], std::stoull(f[2]), f[3], static_cast<std::uint32_t>(std::stoul(f[4])),
            f[5] == "1"};
}

// Compares byte by byte, ignoring ASCII case; the cast to unsigned char keeps bytes above 0x7F
// valid for tolower, and multi-byte UTF-8 characters must match exactly.
bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Width of the leading UTF-8 character from its lead byte: 110xxxxx gives 2, 1110xxxx gives 3,
// anything else 1, never more than the text holds; for the bytes C3 A9 61 it is 2.
std::size_t first_character_bytes(std::string_view text) {
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t bytes = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 1;
    return std::min(bytes, text.size());
}

// FAT short names of deleted entries lose their first byte to "_"; 8.3 names come
// back in upper case.
bool same_name(std::string_view shown, std::string_view real) {
    // Names shown unchanged match here without any trimming.
    if (same_text(shown, real)) return true;
    if (shown.empty() || shown[0] != '_' || real.empty()) return false;
    // "_ELETED.TXT" against "Deleted.txt": dropping "_" and "D" leaves "ELETED.TXT" and
    // "eleted.txt", equal once case is folded; when the real name starts with a two-byte
    // character, both of its bytes are dropped.
    return same_text(shown.substr(1), real.substr(first_character_bytes(real)));
}

// What a shown name and the real one it stands for always share: all but the first
// character, case folded. Lines and rows meet on it.
std::string name_key(std::string_view name) {
    // For example "_ELETED.TXT" and "Deleted.txt" both give "eleted.txt", so a line and its row
    // land in the same bucket.
    std::string key(name.substr(first_character_bytes(name)));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

std::string base_name(const std::string& path) {
    // With no '/', rfind gives npos and npos + 1 wraps to 0, returning the whole path.
    return path.substr(path.rfind('/') + 1);
}

// Empty pieces between or before separators are kept but a trailing one is not: "a//b/" gives
// {"a", "", "b"}, and "" gives no piece at all.
std::vector<std::string> split(std::string_view text, char at) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= text.size()) {
        const auto cut = text.find(at, from);
        if (cut == std::string_view::npos) {
            if (from < text.size()) parts.emplace_back(text.substr(from));
            break;
        }
        parts.emplace_back(text.substr(from, cut - from));
        from = cut + 1;
    }
    return parts;
}

// A line matches a row when size and name agree and its folder, once the root prefix is cut, names
// the same folders as the row's path, each compared with same_name so shown short names of deleted
// folders still match.
bool line_is_row(const Line& line, const ManifestRow& row, const std::string& root) {
    auto dirs = split(row.path, '/');
    const std::string base = dirs.back();
    dirs.pop_back();
    if (line.size != row.size || !same_name(line.name, base)) return false;
    // Files known to have lost their folder must be listed under "NULL", never under a path.
    if (row.has("orphan")) return line.folder == "NULL";
    // The folders of a file system formatted over lie in records the new one reused.
    if (row.has("old-fs") && line.folder == "NULL") return true;
    if (!line.folder.starts_with(root)) return false;
    // With root "C:\\", a folder "C:\\DIR\\" leaves "DIR\\", which splits to {"DIR"} since a
    // trailing backslash adds no piece; a file in the root leaves "" and no folders, matching a
    // row path without '/'.
    const auto shown = split(std::string_view(line.folder).substr(root.size()), '\\');
    if (shown.size() != dirs.size()) return false;
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        if (!same_name(shown[i], dirs[i])) return false;
    }
    return true;
}

// Kind only decides whether deleted fragmented files are expected to come back byte for byte.
enum class Kind { ntfs, fat32 };

class ImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tobrin::platform::system_settings() = {};
        lines().clear();
        dir_ = fs::path(::testing::TempDir()) / ("rawscan_images_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // ctx_ is null when no context was created or a test already released and cleared it.
        if (ctx_) ReleaseRawRecovery(ctx_);
        fs::remove_all(dir_);
    }

    // Each fixture file becomes one disk with the given sector size; use_disks must return an
    // empty collection before a fresh context is created.
    void open(const std::vector<std::pair<std::string, std::uint32_t>>& disks) {
        std::vector<tobrin::platform::DiskSource> sources;
        for (const auto& [name, sector_size] : disks) {
            tobrin::platform::DiskSource source;
            source.path = fixture_path(name).string();
            source.sector_size = sector_size;
            sources.push_back(source);
        }
        ASSERT_TRUE(tobrin::platform::use_disks(sources).empty());
        ctx_ = InitRawRecovery(keep_list);
        ASSERT_NE(ctx_, nullptr);
    }

    // Prepare then Scan, in that order; the shared line list is cleared in between so the result
    // holds only this partition's lines.
    std::vector<Line> scan(std::uint32_t partition) {
        EXPECT_EQ(PrepareRawRecovery(ctx_, partition), 1);
        lines().clear();
        EXPECT_EQ(ScanRawPartition(ctx_, partition, keep_line), 1);
        std::vector<Line> parsed;
        for (const std::string& l : lines()) parsed.push_back(parse_line(l));
        return parsed;
    }

    // SHA-256 of the file recovered into a new target.
    // The recovered copy's digest and modification time.
    std::pair<std::string, std::string> recover(std::uint32_t partition, std::uint32_t index) {
        // A new numbered name on each call, because an existing target makes recovery fail.
        const std::string path = (dir_ / std::to_string(recovered_++)).string();
        EXPECT_EQ(RecoverRawFile(ctx_, partition, index, path.c_str(), nullptr), 1);
        return {tobrin::testing::sha256_hex(tobrin::testing::read_file_bytes(path)),
                tobrin::testing::modification_time(path)};
    }

    // Every row the engine can read is listed with its path, time and bytes; every
    // listed file is one of the rows. Returns how many rows of the old file system,
    // which only some records still describe, were found.
    int check_manifest(const std::string& image, std::uint32_t partition, Kind kind,
                       const std::string& root = "C:\\") {
        // Lines and manifest rows are both bucketed by name_key, so each side is searched only
        // among entries whose names can match.
        const auto found = scan(partition);
        const auto rows = read_manifest(image);
        std::unordered_map<std::string, std::vector<const Line*>> lines_by_name;
        for (const Line& l : found) lines_by_name[name_key(l.name)].push_back(&l);
        std::unordered_map<std::string, std::vector<const ManifestRow*>> rows_by_name;
        for (const ManifestRow& r : rows) rows_by_name[name_key(base_name(r.path))].push_back(&r);
        int old_found = 0;
        for (const ManifestRow& row : rows) {
            // Attribute lists are read while their records still hold a name (ntfs-3g
            // strips a deleted file's names from its extension records: time "-").
            const bool readable = !row.has("record-reused") && !row.has("compressed") &&
                                  !row.has("sparse") && !(row.has("attrlist") && row.time == "-");
            const auto& candidates = lines_by_name[name_key(base_name(row.path))];
            const auto at = std::find_if(candidates.begin(), candidates.end(),
                                         [&](const Line* l) { return line_is_row(*l, row, root); });
            if (at == candidates.end()) {
                EXPECT_TRUE(!readable || row.has("old-fs")) << image << ": missing " << row.path;
                continue;
            }
            const Line* match = *at;
            // Rows of an earlier file system are only counted; whether they show as deleted isn't
            // checked.
            if (row.has("old-fs")) {
                ++old_found;
            } else {
                EXPECT_EQ(match->deleted, row.deleted) << row.path;
            }
            // A time of "-" means the manifest has no time to compare.
            if (row.time != "-") {
                EXPECT_EQ(match->time, row.time) << row.path;
            }
            // A deleted FAT file's chain is no longer in the FAT, so a fragmented one comes back
            // from guessed clusters; its bytes, like those of files whose clusters were reused or
            // overwritten, aren't compared.
            const bool guessed_chain = kind == Kind::fat32 && row.deleted && row.has("fragmented");
            if (!row.has("clusters-reused") && !guessed_chain && !row.has("overwritten")) {
                // Writes the file and compares its SHA-256 and modification time with the row.
                const auto [digest, time] = recover(partition, match->index);
                EXPECT_EQ(digest, row.sha256) << image << ": bytes of " << row.path;
                if (row.time != "-") {
                    EXPECT_EQ(time, row.time) << image << ": time of " << row.path;
                }
            }
        }
        // The reverse check: every listed line except NTFS system files must match some manifest
        // row, so extra or misplaced files fail.
        for (const Line& l : found) {
            if (l.name.starts_with("$")) continue;  // NTFS system files
            const auto& named = rows_by_name[name_key(l.name)];
            EXPECT_TRUE(std::any_of(named.begin(), named.end(),
                                    [&](const ManifestRow* r) { return line_is_row(l, *r, root); }))
                << image << ": unexpected " << l.folder << l.name;
        }
        // RawNtfsQuickReformatted relies on this count being above zero.
        return old_found;
    }

    void* ctx_ = nullptr;
    fs::path dir_;
    int recovered_ = 0;
};

// Compares enumerate_partitions with the layout file of disk.img: each row with an ordinal is one
// record in order, and types below 0x80 get a drive root and their type while the others get "NIL"
// and type 0. fat32.img, opened as a second disk, adds one removable whole-disk FAT32 record at
// the end, and partition_list() must be the text form of the same table.
TEST_F(ImageTest, DiskLayout) {
    open({{"disk.img", 512}, {"fat32.img", 512}});
    const auto layout = tobrin::testing::read_disk_layout("disk.img");
    const auto table = enumerate_partitions();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->disk_count, 2u);
    std::size_t record = 0;
    for (const auto& row : layout.rows) {
        if (!row.ordinal) continue;  // the extended partition itself
        ASSERT_LT(record, table->records.size());
        const PartitionRecord& r = table->records[record++];
        EXPECT_EQ(r.disk_index, 0u);
        EXPECT_EQ(r.start, row.start) << *row.ordinal;
        EXPECT_EQ(r.length, row.length) << *row.ordinal;
        if (row.type < 0x80) {
            EXPECT_EQ(r.type, row.type) << *row.ordinal;
            EXPECT_EQ(r.root[1], ':');
        } else {
            EXPECT_STREQ(r.root, "NIL");
            EXPECT_EQ(r.type, 0u);
        }
    }
    // Exactly one record beyond the layout's rows, the second disk's.
    ASSERT_EQ(table->records.size(), record + 1);
    const PartitionRecord& floppy = table->records.back();
    EXPECT_EQ(floppy.disk_index, 1u);
    EXPECT_EQ(floppy.flags, kFlagRemovable | kFlagWholeDisk);
    EXPECT_EQ(floppy.type, kTypeFat32);
    EXPECT_EQ(partition_list(), partition_list_text(*table));
    EXPECT_TRUE(partition_list().starts_with("2|0|C:\\|33554432|0|7|0|D:\\|"));
    EXPECT_EQ(PrepareRawRecovery(ctx_, static_cast<std::uint32_t>(record - 1)), 0);  // the 0x87
}

// Two NTFS and two FAT32 partitions of one disk, each copy checked against its manifest under its
// own drive root.
TEST_F(ImageTest, EveryPartitionOfTheLayeredDisk) {
    open({{"disk.img", 512}});
    check_manifest("ntfs.img", 0, Kind::ntfs);
    check_manifest("fat32.img", 1, Kind::fat32, "D:\\");
    EXPECT_EQ(PrepareRawRecovery(ctx_, 2), 0);  // FAT16: no engine
    check_manifest("ntfs.img", 3, Kind::ntfs, "F:\\");
    check_manifest("fat32.img", 4, Kind::fat32, "G:\\");
}

// The context from the previous image is released before the next is opened, so each image starts
// fresh.
TEST_F(ImageTest, RawNtfs) {
    for (const char* image : {"raw-ntfs.img", "raw-ntfs-noboot.img", "raw-ntfs-noboots.img",
                              "raw-ntfs-large.img"}) {
        if (ctx_) ReleaseRawRecovery(ctx_);
        open({{image, 512}});
        check_manifest(image, 0, Kind::ntfs);
    }
}

// Drives the NTFS engine directly on each damaged image and checks which boot and size flags it
// ends with; every image must also set at least one of the two run-list flags.
TEST_F(ImageTest, NtfsStateAfterDamage) {
    struct Case {
        const char* image;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {"raw-ntfs.img", ntfs::kBootValid | ntfs::kBackupValid | ntfs::kMftFound},
        {"raw-ntfs-noboot.img", ntfs::kBackupValid | ntfs::kMftFound},
        {"raw-ntfs-noboots.img",
         ntfs::kClusterSizeEstimated | ntfs::kRecordSizeEstimated | ntfs::kMftFound},
        // Above 3 GiB, its MFT far below where a search would start.
        {"raw-ntfs-large.img", ntfs::kBootValid | ntfs::kBackupValid | ntfs::kMftFound},
    };
    for (const Case& c : cases) {
        open({{c.image, 512}});
        auto table = enumerate_partitions();
        ASSERT_TRUE(table && table->records.size() == 1);
        PartitionRecord& r = table->records[0];
        ntfs::CRawscan engine;
        ASSERT_EQ(engine.Prepare(r.disk_index, r.root, &r.start, &r.length), 1);
        engine.Scan(nullptr);
        // The mask keeps the low four flag bits and kMftFound, so other flags set during the scan
        // don't affect the comparison.
        EXPECT_EQ(engine.flags() & (0xF | ntfs::kMftFound), c.flags) << c.image;
        EXPECT_TRUE(engine.flags() & (ntfs::kMftRunsUsable | ntfs::kMirroredRunsUsable)) << c.image;
        // open creates a context on every pass; it is released here and ctx_ cleared so TearDown
        // doesn't release it a second time.
        ReleaseRawRecovery(ctx_);
        ctx_ = nullptr;
    }
}

// Folders and files behind attribute lists, a file's $DATA over several extension
// records, many hard links, and an MFT whose own run list and name continue in
// extension records (the second partition); with the boot sectors and without, and
// with record 0 lost (its mirrored copy's list is followed).
TEST_F(ImageTest, AttributeListsAsNtfs3gWritesThem) {
    // Each image holds two partitions checked against different manifests; SCOPED_TRACE names the
    // image in any failure.
    for (const char* image :
         {"raw-ntfs-lists.img", "raw-ntfs-lists-noboots.img", "raw-ntfs-lists-norecord0.img"}) {
        SCOPED_TRACE(image);
        if (ctx_) ReleaseRawRecovery(ctx_);
        open({{image, 512}});
        check_manifest("ntfs-lists.img", 0, Kind::ntfs);
        check_manifest("ntfs-mftlist.img", 1, Kind::ntfs, "D:\\");
    }
}

TEST_F(ImageTest, RawNtfsQuickReformatted) {
    open({{"raw-ntfs-reformat.img", 512}});
    // At least one row of the file system that was there before the quick format must be found.
    EXPECT_GT(check_manifest("raw-ntfs-reformat.img", 0, Kind::ntfs), 0);
}

TEST_F(ImageTest, RawFat32) {
    for (const char* image : {"raw-fat32.img", "raw-fat32-noboot.img", "raw-fat32-reformat.img"}) {
        if (ctx_) ReleaseRawRecovery(ctx_);
        open({{image, 512}});
        check_manifest(image, 0, Kind::fat32);
    }
}

// Without boot sectors the engine still finds both FATs and the data start, but sets neither
// boot-valid flag.
TEST_F(ImageTest, Fat32LayoutRebuiltWithoutBootSectors) {
    open({{"raw-fat32-noboot.img", 512}});
    auto table = enumerate_partitions();
    ASSERT_TRUE(table && table->records.size() == 1);
    PartitionRecord& r = table->records[0];
    fat32::CRawscan engine;
    ASSERT_EQ(engine.Prepare(r.disk_index, r.root, &r.start, &r.length), 1);
    engine.Scan(nullptr);
    EXPECT_EQ(engine.flags(), fat32::kFat1Found | fat32::kFat2Found | fat32::kDataStartKnown);
}

TEST_F(ImageTest, Fat32OnFourKilobyteSectors) {
    // The disk is opened with 4096-byte sectors, so the engine has to work in 4 KiB units.
    open({{"fat32-4k.img", 4096}});
    check_manifest("fat32-4k.img", 0, Kind::fat32);
}

// GPT disks list their basic data partitions, lettered in array order with their
// content's type, whichever copy of the table was read; damaged tables list nothing.
TEST_F(ImageTest, GptDisksListTheirBasicDataPartitions) {
    // Partitions with a content type are lettered C:, D:, ... in array order; rows of type 0 get
    // neither a record nor a letter.
    for (const char* image : {"gpt.img", "gpt-noprimary.img", "gpt-badarray.img",
                              "gpt-hybrid.img", "gpt-noboot.img"}) {
        SCOPED_TRACE(image);
        if (ctx_) ReleaseRawRecovery(ctx_);
        open({{image, 512}});
        const auto table = enumerate_partitions();
        ASSERT_TRUE(table);
        std::size_t record = 0;
        for (const auto& row : tobrin::testing::read_disk_layout(image).rows) {
            if (row.type == 0) continue;  // EFI system, Microsoft reserved
            ASSERT_LT(record, table->records.size());
            const PartitionRecord& r = table->records[record];
            EXPECT_EQ(r.root[0], static_cast<char>('C' + record));
            EXPECT_EQ(r.type, row.type) << *row.ordinal;
            EXPECT_EQ(r.start, row.start) << *row.ordinal;
            EXPECT_EQ(r.length, row.length) << *row.ordinal;
            ++record;
        }
        EXPECT_EQ(table->records.size(), record);
        EXPECT_EQ(partition_list(), partition_list_text(*table));
    }
    // Images without a usable table, and the Sun-labelled one, must all give the bare "1" listing.
    for (const char* image : {"gpt-noheaders.img", "gpt-badarrays.img", "sun.img"}) {
        SCOPED_TRACE(image);
        ReleaseRawRecovery(ctx_);
        open({{image, 512}});
        EXPECT_EQ(partition_list(), "1");
    }
}

TEST_F(ImageTest, GptPartitionsScanAndRecover) {
    for (const char* image : {"gpt.img", "gpt-noboot.img"}) {
        SCOPED_TRACE(image);
        if (ctx_) ReleaseRawRecovery(ctx_);
        open({{image, 512}});
        check_manifest("ntfs.img", 0, Kind::ntfs);
        check_manifest("fat32.img", 1, Kind::fat32, "D:\\");
        EXPECT_EQ(PrepareRawRecovery(ctx_, 2), 0);  // FAT16: no engine
    }
    // Released before the disk is reopened with the 4 KiB-sector GPT image.
    ReleaseRawRecovery(ctx_);
    open({{"gpt-4k.img", 4096}});
    // Here the FAT32 partition is index 0, checked against the 4 KiB-sector manifest.
    check_manifest("fat32-4k.img", 0, Kind::fat32);
}

}  // namespace
}  // namespace rawscan
