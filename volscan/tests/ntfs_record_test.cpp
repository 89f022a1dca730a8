/*
 * Tests the NTFS record layer on hand-built records: update-sequence fixups, the attribute walk
 * behind gather_file, the skip rule and the decoding of data attributes. fixed_record builds a
 * record through RecordBuilder and plants known saved words, and each test applies the fixup
 * before gathering, because gather and the walk read the restored record. gather decodes the
 * header, then calls gather_file with sources that fail every read, so only what lies inside the
 * record itself can be gathered. TwoRecords and walked_number run the MFT walk over a two-record
 * in-memory MFT to see which record number it reports.
 */
#include "ntfs_record.h"

#include <gtest/gtest.h>

#include "image_builders.h"
#include "tobrin/formats/ntfs_mft.h"

namespace volscan {
namespace {

using namespace volscan::testing;
using tobrin::formats::Fault;
using tobrin::formats::Outcome;

// A deleted file's record of `size` bytes with its fixups in place; the words the
// update-sequence array saves are 0x1100 + k for stride k.
ByteVector fixed_record(std::uint32_t size, std::uint16_t check,
                        const std::vector<ByteVector>& attrs = {}) {
    RecordBuilder builder(0, 0, 1, size);
    for (const ByteVector& a : attrs) builder.attribute(a);
    ByteVector r = builder.build(check);
    // Slot k of the update-sequence array (offset 48 + 2k, after the check word at 48) is what the
    // fixup writes back into the last word of 512-byte block k; for 4096 bytes k runs 1 to 8 and
    // plants 0x1101 to 0x1108.
    for (std::uint32_t k = 1; k <= size / 512; ++k)
        put16(r, 48 + 2 * k, static_cast<std::uint16_t>(0x1100 + k));
    return r;
}

using ntfs::apply_fixup;

// No extension records: a file whose list names one cannot be gathered.
class NoRecords final : public ntfs::RecordSource {
  public:
    // Every record number fails to read, so nothing can be gathered from an extension record.
    Outcome<ByteVector> record(std::uint64_t) override { return Fault::read_failed; }
};
// Every byte read fails, so any gathered value must come from the record's own bytes.
class NoBytes final : public tobrin::formats::ByteReader {
  public:
    Outcome<tobrin::formats::Done> read(std::uint64_t, tobrin::MutableBytes) override {
        return Fault::read_failed;
    }
};

// What the scan gathers from one fixed-up record.
Outcome<ntfs::ListedFile> gather(const ByteVector& r) {
    // A header that does not decode ends the gather with the header's own fault, before any
    // attribute is looked at.
    const auto header = ntfs::decode_header(r);
    if (!header) return header.fault();
    NoRecords records;
    NoBytes bytes;
    return ntfs::gather_file(r, *header, 0, records, bytes, 4096);
}

TEST(NtfsFixups, RestoresEveryBlockOfA4096ByteRecord) {
    ByteVector r = fixed_record(4096, 0x8001);
    // The check word 0x8001 has its top bit set and must still be accepted.
    ASSERT_EQ(apply_fixup(r), ntfs::Fixup::applied);
    for (std::uint32_t k = 1; k <= 8; ++k) {
        // After the fixup, the last two bytes of block k (offset k * 512 - 2) must hold the word
        // saved for it, e.g. 0x1103 at 1534 for k = 3.
        EXPECT_EQ(tobrin::load_le<std::uint16_t>(tobrin::Bytes(r), k * 512 - 2), 0x1100 + k) << k;
    }
}

TEST(NtfsFixups, RejectsWithoutChangingAnything) {
    struct Case {
        const char* what;
        void (*spoil)(ByteVector&);
    };
    // Each case breaks one rule of a 1024-byte record whose count is 3 (check word plus two saved
    // words): 0x0002 at 1022 ends block 2 in a word other than check word 1, a count of 4 needs
    // three blocks or 1536 bytes, an array at 1020 needs six bytes up to 1026, and count 0 leaves
    // no check word.
    const Case cases[] = {
        {"torn block", [](ByteVector& r) { put16(r, 1022, 0x0002); }},
        {"no signature", [](ByteVector& r) { r[0] = 'B'; }},
        {"count past the record", [](ByteVector& r) { put16(r, 6, 4); }},
        {"array past the record", [](ByteVector& r) { put16(r, 4, 1020); }},
        {"count 0", [](ByteVector& r) { put16(r, 6, 0); }},
    };
    for (const Case& c : cases) {
        ByteVector r = fixed_record(1024, 1);
        c.spoil(r);
        // The snapshot is taken after spoiling, so the comparison shows that a rejected fixup
        // writes nothing back into any block.
        const ByteVector before = r;
        EXPECT_NE(apply_fixup(r), ntfs::Fixup::applied) << c.what;
        EXPECT_EQ(r, before) << c.what;
    }
}

// The record holds only these three attributes, so the result shows the walk reaching the data
// attribute after the standard information and the name.
TEST(NtfsRecord, WalksAttributesInOrder) {
    ByteVector r = fixed_record(1024, 1,
                                {standard_information(0), file_name(reference(5, 5), u"a.txt"),
                                 resident_attribute(0x80, {1, 2, 3})});
    ASSERT_EQ(apply_fixup(r), ntfs::Fixup::applied);
    const auto file = gather(r);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->standard);
    ASSERT_EQ(file->names.size(), 1u);
    EXPECT_EQ(file->names[0].name, u"a.txt");
    ASSERT_TRUE(file->data);
    EXPECT_EQ(data_of(*file->data, r, 100).resident, (ByteVector{1, 2, 3}));
}

// The spoils write the allocated size at record offset 28 and, in the first attribute at 56, its
// length at 60 and its value length at 72; each must make the whole gather fail as corrupt.
TEST(NtfsRecord, CorruptLayoutsAreRejected) {
    struct Case {
        const char* what;
        void (*spoil)(ByteVector&);
    };
    // Attributes start at 56 in these records.
    const Case cases[] = {
        {"attribute of length 0", [](ByteVector& r) { put32(r, 60, 0); }},
        {"attribute beyond the allocated size", [](ByteVector& r) { put32(r, 60, 2048); }},
        {"allocated size beyond the record", [](ByteVector& r) { put32(r, 28, 4096); }},
        {"value beyond its attribute", [](ByteVector& r) { put32(r, 56 + 16, 500); }},
        {"short non-resident header",
         [](ByteVector& r) {
             // Byte 8 of the attribute set to 1 marks it non-resident, and a length of 40 leaves
             // it shorter than a non-resident header.
             r[56 + 8] = 1;
             put32(r, 60, 40);
         }},
    };
    for (const Case& c : cases) {
        ByteVector r = fixed_record(1024, 1, {file_name(reference(5, 5), u"a.txt")});
        ASSERT_EQ(apply_fixup(r), ntfs::Fixup::applied);
        c.spoil(r);
        const auto file = gather(r);
        EXPECT_FALSE(file) << c.what;
        // The fault is read only from a failed outcome; a wrong success is already reported by the
        // check above.
        if (!file) {
            EXPECT_EQ(file.fault(), Fault::corrupt) << c.what;
        }
    }
}

TEST(NtfsRecord, WalkWithoutEndMarkerStopsAtTheAllocatedSize) {
    ByteVector r = fixed_record(1024, 1, {file_name(reference(5, 5), u"a.txt")});
    ASSERT_EQ(apply_fixup(r), ntfs::Fixup::applied);
    // With the allocated size at 56 the walk's first position is already the end, so it stops
    // before the name and gathers nothing, without failing.
    put32(r, 28, 56);  // the first attribute starts at the end
    const auto file = gather(r);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->names.empty());
}

// Records as the MFT walk reads them from an MFT of two records.
class TwoRecords final : public tobrin::formats::ByteReader {
  public:
    // The given record becomes record 0, and the padding makes record 1 all zeros, filling the
    // 2048-byte extent walked below.
    explicit TwoRecords(ByteVector first) : mft_(std::move(first)) { mft_.resize(2048); }
    Outcome<tobrin::formats::Done> read(std::uint64_t offset, tobrin::MutableBytes out) override {
        // A read reaching past the two records fails instead of copying.
        if (!tobrin::fits(mft_, offset, out.size())) return Fault::read_failed;
        std::copy_n(mft_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return tobrin::formats::done;
    }

  private:
    ByteVector mft_;
};

// Walks 1024-byte records over bytes 0 to 2048 and returns the number of the last record the walk
// hands over, or UINT64_MAX when it hands over none.
std::uint64_t walked_number(const ByteVector& record) {
    TwoRecords reader(record);
    ntfs::MftRecords records(reader, {{0, 2048}}, 1024);
    tobrin::formats::PassedOver passed_over;
    std::uint64_t number = UINT64_MAX;
    records.walk(passed_over, ntfs::every_record, [&](ntfs::MftRecord& r) {
        number = r.number;
        return true;
    });
    return number;
}

TEST(NtfsRecord, Ntfs30HeaderTakesItsNumberFromItsPosition) {
    ByteVector r31 = fixed_record(1024, 1, {file_name(reference(5, 5), u"a.txt")});
    // Offset 44 holds the record's own number in these headers, and the walk reports it: 77.
    put32(r31, 44, 77);
    EXPECT_EQ(walked_number(r31), 77u);
    // The same record with its update-sequence array at 42, where 3.0 headers end.
    ByteVector r30 = fixed_record(1024, 1, {file_name(reference(5, 5), u"a.txt")});
    // Moves the check word and both saved words from 48 to 42, which also writes the first saved
    // word over offset 44, so the number can only come from the record's position: 0, at MFT
    // offset 0.
    for (int k = 0; k < 3; ++k) put16(r30, 42 + 2 * k, tobrin::load_le<std::uint16_t>(tobrin::Bytes(r30), 48 + 2 * k));
    put16(r30, 4, 42);
    EXPECT_EQ(walked_number(r30), 0u);
}

TEST(NtfsSkipRule, LeavesOutWhatTheScanCannotRecover) {
    struct Case {
        const char* what;
        std::vector<ByteVector> attrs;
        std::uint64_t base;
        bool skipped;
    };
    // Flag bits 0x200, 0x400, 0x800 and 0x1000 each skip the file, while 0x20, 0x2000 and 0x4000
    // alone keep it; 0x2800 is skipped for its 0x800 bit.
    const Case cases[] = {
        {"plain file", {standard_information(0x20)}, 0, false},
        {"sparse", {standard_information(0x200)}, 0, true},
        {"reparse point", {standard_information(0x400)}, 0, true},
        {"compressed", {standard_information(0x800)}, 0, true},
        {"offline", {standard_information(0x1000)}, 0, true},
        // Only a hint to the search indexer: the data is a plain run list.
        {"not content indexed", {standard_information(0x2000)}, 0, false},
        {"not content indexed and compressed", {standard_information(0x2800)}, 0, true},
        {"encrypted", {standard_information(0x4000)}, 0, false},
        // Read through the extension records it names.
        {"attribute list",
         {standard_information(0), attribute_list({list_entry(0x10, 0)})},
         0,
         false},
        {"extension record", {standard_information(0)}, reference(30, 1), true},
    };
    for (const Case& c : cases) {
        ByteVector r = fixed_record(1024, 1, c.attrs);
        // Offset 32 holds the base-record reference; any nonzero value marks an extension record.
        put64(r, 32, c.base);
        ASSERT_EQ(apply_fixup(r), ntfs::Fixup::applied);
        const auto file = gather(r);
        // Only an extension record may fail to gather here; its skip check then gets a default
        // ListedFile and rests on the header.
        ASSERT_TRUE(file || c.base != 0) << c.what;
        EXPECT_EQ(is_skipped(*ntfs::decode_header(r), file ? *file : ntfs::ListedFile{}), c.skipped)
            << c.what;
    }
}

TEST(NtfsData, ResidentRunsAndFailedDecodes) {
    struct Case {
        const char* what;
        ByteVector attr;
        DataKind kind;
        std::size_t runs;
        std::uint64_t size;
    };
    // In the sparse case the header 0x01 gives a one-byte length (5) and no offset bytes, then
    // 0x00 ends the list; in the last case 0x48 announces an eight-byte length and a four-byte
    // offset, but only one byte follows.
    const Case cases[] = {
        {"resident", resident_attribute(0x80, {9, 8, 7}), DataKind::resident, 0, 3},
        {"two runs", nonresident_attribute(0x80, encode_runs({{40, 1}, {30, 2}}), 9000),
         DataKind::runs, 2, 9000},
        {"run beyond the volume", nonresident_attribute(0x80, encode_runs({{90, 20}}), 9000),
         DataKind::undecodable, 0, 9000},
        {"runs adding up past the volume",
         nonresident_attribute(0x80, encode_runs({{10, 60}, {10, 60}}), 9000),
         DataKind::undecodable, 0, 9000},
        {"sparse run", nonresident_attribute(0x80, {0x01, 0x05, 0x00}, 9000),
         DataKind::undecodable, 0, 9000},
        {"pairs past the attribute", nonresident_attribute(0x80, {0x48, 1}, 9000),
         DataKind::undecodable, 0, 9000},
    };
    for (const Case& c : cases) {
        ByteVector r = fixed_record(1024, 1, {c.attr});
        ASSERT_EQ(apply_fixup(r), ntfs::Fixup::applied);
        const auto file = gather(r);
        ASSERT_TRUE(file && file->data) << c.what;
        const auto data = data_of(*file->data, r, 100);
        EXPECT_EQ(data.kind, c.kind) << c.what;
        EXPECT_EQ(data.runs.size(), c.runs) << c.what;
        EXPECT_EQ(data.size, c.size) << c.what;
        // Only the resident case carries bytes of its own; the run-list and undecodable cases
        // carry none.
        EXPECT_TRUE(c.kind == DataKind::runs ||
                    data.resident.size() == (c.what == std::string("resident") ? 3u : 0u));
        // A resident attribute reports an initialized size of 0, and each non-resident one reports
        // 9000.
        EXPECT_EQ(data.initialized, c.kind == DataKind::resident ? 0u : 9000u) << c.what;
    }
    // A record with no 0x80 attribute gathers with no data at all.
    ByteVector r = fixed_record(1024, 1, {standard_information(0)});
    ASSERT_EQ(apply_fixup(r), ntfs::Fixup::applied);
    EXPECT_FALSE(gather(r)->data);
}

}  // namespace
}  // namespace volscan
