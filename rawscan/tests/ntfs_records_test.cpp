/*
 * Tests NTFS record decoding: the update-sequence fixup, gathering a file or folder from one
 * record, the bounds the attribute walk keeps, and the boot sector geometry checks. Each test
 * builds a record with RecordBuilder and applies the fixup before parsing. `gathered` decodes the
 * header and collects the attributes through a RecordAlone source, so nothing outside the record
 * can be read. `file_entry` or `folder_entry` then turns the result into what the scan lists.
 */
#include "ntfs_records.h"

#include <gtest/gtest.h>

#include "boot_sectors.h"
#include "disk_builder.h"
#include "test_images.h"

namespace rawscan::ntfs {
namespace {

using namespace rawscan::testing;
using tobrin::formats::Fault;
using tobrin::formats::Outcome;

// No extension records and no device: what a record holds by itself.
class RecordAlone final : public on_disk::RecordSource, public tobrin::formats::ByteReader {
  public:
    // Both calls fail with read_failed, so any step that tries to fetch an extension record or
    // read from a device fails. Only what sits inside the record itself can be gathered.
    Outcome<std::vector<std::uint8_t>> record(std::uint64_t) override { return Fault::read_failed; }
    Outcome<tobrin::formats::Done> read(std::uint64_t, tobrin::MutableBytes) override {
        return Fault::read_failed;
    }
};

// A fixed-up record as the scan gathers it, numbered by its header or `position`.
std::optional<std::pair<on_disk::RecordHeader, on_disk::ListedFile>> gathered(
    const std::vector<std::uint8_t>& record, std::uint64_t position) {
    // A record whose header does not decode gives nothing, before any attribute is looked at.
    const auto header = on_disk::decode_header(record);
    if (!header) return std::nullopt;
    // One RecordAlone serves as both the record source and the byte reader passed to gather_file.
    RecordAlone alone;
    auto file =
        on_disk::gather_file(record, *header, header->number.value_or(position), alone, alone, 512);
    if (!file) return std::nullopt;
    return std::pair{*header, std::move(*file)};
}

// Passes position 0, which only counts when the header carries no number of its own.
std::optional<NtfsFileEntry> parse_file_record(const std::vector<std::uint8_t>& record,
                                               std::uint64_t cluster_size) {
    auto found = gathered(record, 0);
    if (!found) return std::nullopt;
    return file_entry(found->first, found->second, cluster_size);
}

std::optional<NtfsFolderEntry> parse_folder_record(const std::vector<std::uint8_t>& record,
                                                   std::uint64_t position) {
    const auto found = gathered(record, position);
    if (!found) return std::nullopt;
    // The folder gets the same number gathered chose: the header's, else `position`.
    return folder_entry(found->first, found->first.number.value_or(position), found->second);
}

// A record numbered 40 with flags 1, standard information 0x20, a DOS name (namespace 2) and a
// long name (namespace 1) under folder 5, and `contents` as resident data.
std::vector<std::uint8_t> plain_file(const std::string& contents = "data") {
    return RecordBuilder(40, 1)
        .standard_information(0x20)
        .file_name(reference(5, 5), u"FILE~1.TXT", 2)
        .file_name(reference(5, 5), u"file name.txt", 1)
        .resident(kData, std::vector<std::uint8_t>(contents.begin(), contents.end()))
        .build();
}

// Each 512-byte stride of a 1024-byte record ends in the check word. The fixup puts back the saved
// bytes at 510 and 1022, which are 0 in this record.
TEST(NtfsFixup, RestoresEveryStrideOrNone) {
    auto record = plain_file();
    const auto protected_copy = record;
    ASSERT_EQ(apply_fixup(record), on_disk::Fixup::applied);
    EXPECT_EQ(record[510], 0);
    EXPECT_EQ(record[1022], 0);

    auto torn = protected_copy;
    torn[1022] = 0x02;  // second stride does not carry the check word
    // When one stride fails, the first stride is left unrestored too. So every stride is checked
    // before any byte is written back.
    EXPECT_NE(apply_fixup(torn), on_disk::Fixup::applied);
    EXPECT_EQ(torn[510], protected_copy[510]);  // first stride left as it was

    auto bad_count = protected_copy;
    put16(bad_count, 6, 4);  // three strides claimed in a 1024-byte record
    EXPECT_NE(apply_fixup(bad_count), on_disk::Fixup::applied);
    auto odd_offset = protected_copy;
    // An odd update-sequence offset is refused.
    put16(odd_offset, 4, 0x31);
    EXPECT_NE(apply_fixup(odd_offset), on_disk::Fixup::applied);
    auto array_outside = protected_copy;
    // An array at 1022 would run past the 1024-byte record.
    put16(array_outside, 4, 1022);
    EXPECT_NE(apply_fixup(array_outside), on_disk::Fixup::applied);
}

// The long name wins over the DOS name, and the size is the 5 bytes of "hello".
TEST(NtfsFileRecord, TakesTheLongNameAndResidentData) {
    auto record = plain_file("hello");
    ASSERT_EQ(apply_fixup(record), on_disk::Fixup::applied);
    const auto file = parse_file_record(record, 512);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, u"file name.txt");
    EXPECT_EQ(file->size, 5u);
    EXPECT_TRUE(file->data.resident);
    const auto value = resident_value(record, file->data);
    ASSERT_TRUE(value);
    EXPECT_EQ(std::string(value->begin(), value->end()), "hello");
    // A span that ends 4 bytes into the 5-byte value is too short, so resident_value gives
    // nothing.
    EXPECT_FALSE(resident_value(std::span(record).first(file->data.value_offset + 4), file->data));
    EXPECT_EQ(record_of(file->parent), 5u);
}

// Each case differs from an accepted file in one way, and every one must be refused after a good
// fixup. Standard information flags 0x800 and 0x200 mark the compressed and sparse cases. Passing
// 0, 0 to file_name is the "no change time" case. Passing 4 to resident is the "only a named
// stream" case.
TEST(NtfsFileRecord, RejectedRecords) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> record;
    };
    const std::vector<std::uint8_t> data = {'x'};
    const std::vector<Case> cases = {
        {"compressed", RecordBuilder(40, 1)
                           .standard_information(0x800)
                           .file_name(reference(5, 5), u"a")
                           .resident(kData, data)
                           .build()},
        {"sparse", RecordBuilder(40, 1)
                       .standard_information(0x200)
                       .file_name(reference(5, 5), u"a")
                       .resident(kData, data)
                       .build()},
        {"attribute list", RecordBuilder(40, 1)
                               .standard_information(0)
                               .resident(kAttributeList, data)
                               .file_name(reference(5, 5), u"a")
                               .resident(kData, data)
                               .build()},
        {"no data",
         RecordBuilder(40, 1).standard_information(0).file_name(reference(5, 5), u"a").build()},
        {"only a DOS name", RecordBuilder(40, 1)
                                .standard_information(0)
                                .file_name(reference(5, 5), u"A", 2)
                                .resident(kData, data)
                                .build()},
        {"no change time", RecordBuilder(40, 1)
                               .standard_information(0)
                               .file_name(reference(5, 5), u"a", 1, 0, 0)
                               .resident(kData, data)
                               .build()},
        {"only a named stream", RecordBuilder(40, 1)
                                    .standard_information(0)
                                    .file_name(reference(5, 5), u"a")
                                    .resident(kData, data, 4)
                                    .build()},
    };
    for (const Case& c : cases) {
        auto record = c.record;
        ASSERT_EQ(apply_fixup(record), on_disk::Fixup::applied) << c.name;
        EXPECT_FALSE(parse_file_record(record, 512)) << c.name;
    }
}

// A file with two hard links keeps the folder of the link whose name it shows.
TEST(NtfsFileRecord, HardLinksKeepNameAndFolderTogether) {
    // The links point to folders 16 and 17; the first name and its own parent, 16, are kept.
    auto record = RecordBuilder(40, 1)
                      .standard_information(0x20)
                      .file_name(reference(16, 1), u"first.txt")
                      .file_name(reference(17, 1), u"second.txt")
                      .resident(kData, {'x'})
                      .build();
    ASSERT_EQ(apply_fixup(record), on_disk::Fixup::applied);
    const auto file = parse_file_record(record, 512);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, u"first.txt");
    EXPECT_EQ(record_of(file->parent), 16u);
}

// The data attribute built with the extra argument 4 comes second and must not displace the first
// one.
TEST(NtfsFileRecord, NamedStreamDoesNotReplaceTheContents) {
    const std::vector<std::uint8_t> main = {'m', 'a', 'i', 'n'};
    const std::vector<std::uint8_t> zone = {'z'};
    auto record = RecordBuilder(40, 1)
                      .standard_information(0)
                      .file_name(reference(5, 5), u"a")
                      .resident(kData, main)
                      .resident(kData, zone, 4)
                      .build();
    ASSERT_EQ(apply_fixup(record), on_disk::Fixup::applied);
    const auto file = parse_file_record(record, 512);
    ASSERT_TRUE(file);
    const auto value = resident_value(record, file->data);
    ASSERT_TRUE(value);
    EXPECT_EQ(std::vector<std::uint8_t>(value->begin(), value->end()), main);
}

// The first attribute starts at 0x38, and its length field is 4 bytes in. Length 0 and 4 are
// shorter than an attribute header. 2000 runs past the 1024-byte record. 0xFFFFFFF8 would wrap the
// offset. In each case next() fails while ended() stays false, which tells a broken walk from a
// clean end, and name lookup and file parsing fail with it.
TEST(NtfsAttributeWalk, StopsAtBrokenLengths) {
    auto record = plain_file();
    ASSERT_EQ(apply_fixup(record), on_disk::Fixup::applied);
    EXPECT_TRUE(record_name(record));
    const std::uint64_t first = 0x38;
    for (const std::uint32_t length : {0u, 4u, 2000u, 0xFFFFFFF8u}) {
        auto broken = record;
        put32(broken, first + 4, length);
        on_disk::AttributeWalk walk(broken, *on_disk::decode_header(broken));
        EXPECT_FALSE(walk.next()) << length;
        EXPECT_FALSE(walk.ended());
        EXPECT_FALSE(record_name(broken)) << length;
        EXPECT_FALSE(parse_file_record(broken, 512)) << length;
    }
    auto first_outside = record;
    // Offset 20 holds the first attribute's offset. 1021 leaves no room for an attribute header.
    put16(first_outside, 20, 1021);
    EXPECT_FALSE(on_disk::AttributeWalk(first_outside, *on_disk::decode_header(first_outside)).next());
}

TEST(NtfsAttributeWalk, ValueAndNameLengthsAreBounded) {
    auto record = plain_file();
    ASSERT_EQ(apply_fixup(record), on_disk::Fixup::applied);
    // Attributes: SI at 0x38 (0x60 bytes), DOS name at 0x98.
    auto long_value = record;
    // The value length sits 16 bytes into the attribute. 5000 claims more than the whole record.
    put32(long_value, 0x98 + 16, 5000);
    EXPECT_FALSE(parse_file_record(long_value, 512));
    auto long_name = record;
    // Byte 64 of a file-name value is its name length in characters. 255 characters run past the
    // value, so parsing fails.
    long_name[0x98 + 0x18 + 64] = 255;
    EXPECT_FALSE(parse_file_record(long_name, 512));
}

// Flags 3 and a file-name flag of 0x10000006 give a folder. The "." record built here reports
// kRootFolder.
TEST(NtfsFolderRecord, RootAndPlainFolder) {
    auto root = RecordBuilder(0, 3, 5)
                    .standard_information(0x6)
                    .file_name(reference(5, 5), u".", 3, 0x10000006)
                    .index_root()
                    .build();
    ASSERT_EQ(apply_fixup(root), on_disk::Fixup::applied);
    const auto folder = parse_folder_record(root, 0);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->number, kRootFolder);
    auto no_index = RecordBuilder(30, 3)
                        .standard_information(0x10)
                        .file_name(reference(5, 5), u"dir", 1, 0x10000000)
                        .build();
    // A directory without an index root is refused.
    ASSERT_EQ(apply_fixup(no_index), on_disk::Fixup::applied);
    EXPECT_FALSE(parse_folder_record(no_index, 0));
    auto not_directory = RecordBuilder(30, 3)
                             .standard_information(0x10)
                             .file_name(reference(5, 5), u"dir", 1, 0)
                             .index_root()
                             .build();
    // An index root alone is not enough. The file-name flag 0x10000000 is needed too.
    ASSERT_EQ(apply_fixup(not_directory), on_disk::Fixup::applied);
    EXPECT_FALSE(parse_folder_record(not_directory, 0));
}

TEST(NtfsFolderRecord, Ntfs30HeaderTakesItsNumberFromItsPosition) {
    auto folder = RecordBuilder(30, 3)
                      .standard_information(0x10)
                      .file_name(reference(5, 5), u"dir", 1, 0x10000000)
                      .index_root()
                      .build();
    // Move the update-sequence array from 48 to 42, where NTFS 3.0 headers end.
    for (int k = 0; k < 3; ++k) put16(folder, 42 + 2 * k, tobrin::load_le<std::uint16_t>(folder, 48 + 2 * k));
    // Offset 4 is the update-sequence offset. At 42 the header has no room for a record number.
    put16(folder, 4, 42);
    ASSERT_EQ(apply_fixup(folder), on_disk::Fixup::applied);
    // With no number in the header, the entry takes position 31.
    const auto entry = parse_folder_record(folder, 31);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->number, 31u);
}

// `good` is a boot sector for a 1000-sector partition. Each case changes one byte and must make
// ntfs_geometry refuse it.
TEST(NtfsBootSector, Table) {
    tobrin::testing::DiskBuilder d(1);
    d.ntfs_boot(0, 1000);
    const auto good = d.bytes();
    EXPECT_TRUE(ntfs_geometry(good, 512, 1000 * 512));
    struct Case {
        const char* name;
        std::size_t at;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"oem id", 3, 'X'},
        {"sector size", 12, 4},
        {"cluster factor", 13, 3},
        {"reserved field", 14, 1},
        {"byte 22", 22, 1},
        {"total past partition", 41, 4},
        {"mft past partition", 48, 200},
        {"record code 0", 64, 0},
        {"record code -8", 64, 0xF8},
        {"index code 3", 68, 3},
    };
    for (const Case& c : cases) {
        auto s = good;
        s[c.at] = c.value;
        EXPECT_FALSE(ntfs_geometry(s, 512, 1000 * 512)) << c.name;
    }
    // The same sector read with a 4096-byte sector size does not match the 512 in the boot sector.
    EXPECT_FALSE(ntfs_geometry(good, 4096, 1000 * 512));
    // A negative code gives 2^-code bytes: -10 gives 1024. A positive code counts clusters: 2 ×
    // 4096 gives 8192.
    EXPECT_EQ(on_disk::size_from_code(-10, 4096), 1024u);
    EXPECT_EQ(on_disk::size_from_code(2, 4096), 8192u);
    // Code 3 is refused, as it is for the index code in the table above.
    EXPECT_FALSE(on_disk::size_from_code(3, 4096));
}

}  // namespace
}  // namespace rawscan::ntfs
