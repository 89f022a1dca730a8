/*
 * Checks the NTFS decoders from boot sector and geometry down to the file-record level. Covered
 * are update-sequence fixups, record headers, the attribute walk, FILE_NAME and
 * standard-information values, run lists, attribute lists and extent joining. The builders in
 * ntfs_builders lay out records and attributes. MemoryReader serves disk bytes to
 * read_non_resident. MemorySource serves MFT records by number, so gather_file can assemble a file
 * split across a base record and an extension record under sequence-number and base-reference
 * checks.
 */
#include "tobrin/formats/ntfs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "tobrin/testing/ntfs_builders.h"

namespace tobrin::formats::ntfs {
namespace {

using testing::ByteVector;
using testing::put16;
using testing::put32;
using testing::put64;

// A record of `blocks` 512-byte strides, update-sequence array at `usa` holding
// `count` words (check word 0x8001, saved words 0xAA00 + k), every stride protected.
ByteVector protected_record(std::uint16_t blocks, std::uint16_t usa = 48,
                            std::optional<std::uint16_t> words = std::nullopt) {
    // One check word plus one saved word per 512-byte stride, so two strides need 3 words unless a
    // test overrides the count.
    const auto count = words.value_or(static_cast<std::uint16_t>(blocks + 1));
    ByteVector r(512u * blocks);
    std::memcpy(r.data(), "FILE", 4);
    put16(r, record::kUsaOffset, usa);
    put16(r, record::kUsaCount, count);
    // Every stride's last word is overwritten with the check word 0x8001, so a successful fixup
    // must put back the saved word 0xAA00 + k. The size guard skips saved words that would land
    // past the record when the array is placed near its end.
    put16(r, usa, 0x8001);
    for (std::uint16_t k = 1; k <= blocks; ++k) {
        if (usa + 2u * k + 2 <= r.size()) put16(r, usa + 2u * k, static_cast<std::uint16_t>(0xAA00 + k));
        put16(r, 512u * k - 2, 0x8001);
    }
    return r;
}

// Two and eight strides give 1024- and 4096-byte records. After fixup, stride k ends in 0xAA00 +
// k.
TEST(NtfsFixup, RestoresEveryStrideOfA1024And4096ByteRecord) {
    for (const std::uint16_t blocks : {2, 8}) {
        auto record = protected_record(blocks);
        ASSERT_EQ(apply_fixup(record), Fixup::applied);
        for (std::uint16_t k = 1; k <= blocks; ++k) {
            EXPECT_EQ(load_le<std::uint16_t>(record, 512u * k - 2), 0xAA00 + k);
        }
    }
}

TEST(NtfsFixup, CountMustMatchTheRecordSize) {
    // A 1024-byte record needs exactly three words: the check word and two saved ones.
    struct Case {
        std::uint16_t count;
        Fixup expected;
    };
    for (const Case c : {Case{3, Fixup::applied}, Case{2, Fixup::corrupt}, Case{4, Fixup::corrupt},
                         Case{1, Fixup::corrupt}, Case{0, Fixup::corrupt}}) {
        auto record = protected_record(2, 48, c.count);
        // A failed fixup must leave the record byte-for-byte as it was.
        const auto before = record;
        EXPECT_EQ(apply_fixup(record), c.expected) << "count " << c.count;
        if (c.expected != Fixup::applied) {
            EXPECT_EQ(record, before);
        }
    }
}

TEST(NtfsFixup, TornOrMalformedRecordsStayUntouched) {
    auto torn = protected_record(2);
    // The second stride's last word no longer equals the check word, so the record is torn even
    // though the first stride matches.
    put16(torn, 1022, 0x8002);
    const auto before = torn;
    EXPECT_EQ(apply_fixup(torn), Fixup::torn);
    EXPECT_EQ(torn, before);  // the first stride is not patched either

    auto odd_offset = protected_record(2);
    // An odd array offset is corrupt.
    put16(odd_offset, record::kUsaOffset, 49);
    EXPECT_EQ(apply_fixup(odd_offset), Fixup::corrupt);
    // The array ends exactly at the record's end, then one word past it.
    auto at_end = protected_record(2, 1018);
    EXPECT_EQ(apply_fixup(at_end), Fixup::applied);
    auto past_end = protected_record(2);
    put16(past_end, record::kUsaOffset, 1020);
    EXPECT_EQ(apply_fixup(past_end), Fixup::corrupt);

    // The tally counts torn and corrupt outcomes separately; an applied fixup adds to neither
    // count.
    PassedOver tally;
    pass_over(tally, Fixup::torn);
    pass_over(tally, Fixup::corrupt);
    pass_over(tally, Fixup::applied);
    EXPECT_EQ(tally.torn, 1u);
    EXPECT_EQ(tally.corrupt, 1u);
}

// With the array at 48 the header yields the record number; with it at 42 no number is decoded.
TEST(NtfsHeader, RecordNumberOnlyInNtfs31Headers) {
    auto v31 = protected_record(2, 48);
    put32(v31, record::kRecordNumber, 77);
    put32(v31, record::kAllocated, 1024);
    const auto h31 = decode_header(v31);
    ASSERT_TRUE(h31);
    EXPECT_EQ(h31->number, std::optional<std::uint32_t>(77));

    auto v30 = protected_record(2, 42);
    put32(v30, record::kAllocated, 1024);
    const auto h30 = decode_header(v30);
    ASSERT_TRUE(h30);
    EXPECT_FALSE(h30->number.has_value());

    // Allocated size at the record size passes, one byte more is corrupt.
    put32(v31, record::kAllocated, 1025);
    EXPECT_EQ(decode_header(v31).fault(), Fault::corrupt);
    v31[0] = 'B';
    EXPECT_FALSE(decode_header(v31));
}

// A record holding `attributes`, each already laid out, its strides protected by the
// check word 0x8001.
ByteVector record_with(const std::vector<ByteVector>& attributes, std::uint32_t size = 1024) {
    testing::RecordBuilder builder(0, 0, 0, size);
    for (const ByteVector& a : attributes) builder.attribute(a);
    return builder.build(0x8001);
}

ByteVector resident(std::uint32_t type, const ByteVector& value) {
    return testing::resident_attribute(type, value);
}

// An extent over VCNs first to last (512-byte clusters), half of it initialized.
ByteVector non_resident(std::uint32_t type, const ByteVector& pairs, std::uint64_t first_vcn,
                        std::uint64_t last_vcn, std::uint64_t size) {
    // The VCN range becomes a cluster count: 0 to 3 is 4 clusters. The initialized size is half
    // the data size, 2000 giving 1000.
    return testing::nonresident_attribute(type, pairs, size,
                                          {first_vcn, last_vcn - first_vcn + 1, 512, size / 2});
}

// The pairs byte 0x11 describes one run of 4 clusters starting at cluster 0x40, followed by the
// terminating 0.
TEST(NtfsAttributeWalk, WalksToTheEndMarker) {
    const auto record = record_with({resident(kStandardInformation, ByteVector(48)),
                                     non_resident(kData, {0x11, 0x04, 0x40, 0x00}, 0, 3, 2000)});
    const auto header = decode_header(record);
    ASSERT_TRUE(header);
    AttributeWalk walk(record, *header);
    auto si = walk.next();
    ASSERT_TRUE(si);
    EXPECT_EQ(si->type(), kStandardInformation);
    // Only resident attributes expose a value; the non-resident one reports its sizes and last VCN
    // instead.
    EXPECT_EQ(si->value()->size(), 48u);
    auto data = walk.next();
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->resident());
    EXPECT_EQ(data->data_size(), 2000u);
    EXPECT_EQ(data->initialized_size(), 1000u);
    EXPECT_EQ(data->last_vcn(), 3u);
    EXPECT_FALSE(data->value());
    // After the last attribute, next() returns nothing and ended() distinguishes a proper end
    // marker from a stop.
    EXPECT_FALSE(walk.next());
    EXPECT_TRUE(walk.ended());
}

// The first attribute starts at byte 56, so 56 + 4 is its length field. Each length either cannot
// hold the common header or runs past the allocated size.
TEST(NtfsAttributeWalk, StopsCorruptAtABrokenAttribute) {
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"length 0", 56 + 4, 0},
        {"length below the common header", 56 + 4, 8},
        {"length past the allocated size", 56 + 4, 1024},
    };
    for (const Case& c : cases) {
        auto record = record_with({resident(kFileName, ByteVector(70))});
        if (c.at == record::kFirstAttribute) {
            put16(record, c.at, static_cast<std::uint16_t>(c.value));
        } else {
            put32(record, c.at, c.value);
        }
        const auto header = decode_header(record);
        ASSERT_TRUE(header);
        AttributeWalk walk(record, *header);
        // Drains the walk so corrupt() reflects wherever it stopped.
        while (walk.next()) {
        }
        EXPECT_TRUE(walk.corrupt()) << c.what;
    }
    // No room left for another type field: the walk stops, neither ended nor corrupt.
    auto outside = record_with({resident(kFileName, ByteVector(70))});
    // An attribute offset of 1021 leaves three bytes, too few for a type field, so the walk stops
    // with neither flag set.
    put16(outside, record::kFirstAttribute, 1021);
    AttributeWalk stopped(outside, *decode_header(outside));
    EXPECT_FALSE(stopped.next());
    EXPECT_FALSE(stopped.ended() || stopped.corrupt());
    // A non-resident attribute too short for its header.
    auto short_nr = record_with({resident(kData, ByteVector(32))});  // 56 bytes
    // Setting the non-resident flag makes the 56-byte attribute too short for a non-resident
    // header, so the first step is corrupt.
    short_nr[56 + attribute::kNonResident] = 1;
    const auto header = decode_header(short_nr);
    AttributeWalk walk(short_nr, *header);
    EXPECT_FALSE(walk.next());
    EXPECT_TRUE(walk.corrupt());
}

TEST(NtfsAttribute, ResidentValueBoundedByItsAttribute) {
    auto a = resident(kData, ByteVector(8, 0x41));
    put32(a, attribute::kValueLength, 8);  // ends exactly at the attribute's end
    EXPECT_EQ(Attribute::decode(a)->value()->size(), 8u);
    // Decoding the attribute still succeeds; the overrun of one byte surfaces only when value() is
    // asked for.
    put32(a, attribute::kValueLength, 9);
    EXPECT_EQ(Attribute::decode(a)->value().fault(), Fault::corrupt);
}

// The cases require allocated ≥ data size ≥ initialized: initialized above data size fails, data
// size above allocated fails, and all three equal or a zero size passes.
TEST(NtfsAttribute, NonResidentSizesKeepTheirOrder) {
    struct Case {
        std::uint64_t allocated, size, initialized;
        bool sound;
    };
    for (const Case c : {Case{4096, 4096, 4096, true}, Case{4096, 4096, 4097, false},
                         Case{4096, 4097, 0, false}, Case{4096, 0, 0, true}}) {
        ByteVector a = non_resident(kData, {0x11, 0x01, 0x40, 0x00}, 0, 0, 0);
        put64(a, attribute::kAllocatedSize, c.allocated);
        put64(a, attribute::kDataSize, c.size);
        put64(a, attribute::kInitializedSize, c.initialized);
        const auto decoded = Attribute::decode(a);
        EXPECT_EQ(decoded.ok(), c.sound) << c.allocated << " " << c.size << " " << c.initialized;
    }
}

// A folder's name: real size 99, every time 0x1234.
ByteVector file_name_value(std::uint64_t parent, const std::u16string& name, std::uint8_t space) {
    // Fixes the times at 0x1234, the real size at 99 and the directory attribute, so the tests
    // vary only parent, name and namespace byte.
    return testing::file_name_value(parent, name, space, 0x1234, 99, file_attribute::kDirectory);
}

TEST(NtfsFileName, DecodesAndBoundsTheName) {
    // The parent reference packs sequence 3 into the top 16 bits above record 5; record_of and
    // sequence_of split it back.
    const auto value = file_name_value((std::uint64_t{3} << 48) | 5, u"report.doc", 1);
    const auto fn = decode_file_name(value);
    ASSERT_TRUE(fn);
    EXPECT_EQ(record_of(fn->parent), 5u);
    EXPECT_EQ(sequence_of(fn->parent), 3u);
    EXPECT_EQ(fn->name, u"report.doc");
    EXPECT_EQ(fn->real_size, 99u);
    EXPECT_EQ(fn->mft_change, 0x1234u);
    EXPECT_FALSE(fn->dos_only());
    EXPECT_TRUE(decode_file_name(file_name_value(5, u"A~1", 2))->dos_only());
    // The name ends exactly at the value's end; one unit short is corrupt.
    EXPECT_FALSE(decode_file_name(Bytes(value).first(value.size() - 1)));
    // A value cut to 65 bytes is also rejected.
    EXPECT_FALSE(decode_file_name(Bytes(value).first(65)));
}

TEST(NtfsStandardInformation, FileAttributesAndTheUnreadableBits) {
    ByteVector value(48);
    put32(value, standard_information::kFileAttributes, 0x2020);
    put64(value, standard_information::kModification, 0x1D0);
    // 0x2020 shares no bit with kUnreadableData (0x1E00), so unreadable_data() is false.
    const StandardInformation si = decode_standard_information(value);
    EXPECT_EQ(si.file_attributes, 0x2020u);
    EXPECT_EQ(si.modification, 0x1D0u);
    EXPECT_FALSE(si.unreadable_data());
    // A 35-byte value is too short to hold the attributes field, which then decodes as 0 instead
    // of failing.
    EXPECT_EQ(decode_standard_information(Bytes(value).first(35)).file_attributes, 0u);
    EXPECT_EQ(file_attribute::kUnreadableData & file_attribute::kNotContentIndexed, 0u);
    EXPECT_EQ(file_attribute::kUnreadableData, 0x1E00u);
}

// In each header byte the low nibble counts length bytes and the high nibble counts offset bytes.
// Offsets are signed steps from the previous run. For example 0x21 0x18 0x34 0x56 is 0x18 clusters
// at 0x5634, and 0xF0 steps back 0x10 from 0x40 to 0x30. Runs with no offset, negative lengths, a
// position before cluster 0, a truncated pair, a missing terminator or a 9-byte offset are
// corrupt. An 8-byte offset is accepted.
TEST(NtfsRunList, Decode) {
    using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;
    struct Case {
        ByteVector pairs;
        std::optional<Pairs> runs;
    };
    const Case cases[] = {
        {{0x00}, Pairs{}},
        {{0x21, 0x18, 0x34, 0x56, 0x00}, Pairs{{0x5634, 0x18}}},
        // Second run 0x10 clusters back from the first.
        {{0x11, 0x04, 0x40, 0x11, 0x02, 0xF0, 0x00}, Pairs{{0x40, 4}, {0x30, 2}}},
        {{0x01, 0x04, 0x00}, std::nullopt},                             // sparse run: no offset
        {{0x11, 0xFC, 0x10, 0x00}, std::nullopt},                       // negative length
        {{0x11, 0x04, 0xF0, 0x00}, std::nullopt},                       // before cluster 0
        {{0x21, 0x18, 0x34}, std::nullopt},                             // pair past the buffer
        {{0x11, 0x04, 0x10}, std::nullopt},                             // no terminator
        {{0x91, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00}, std::nullopt},  // 9-byte offset
        {{0x81, 0x01, 1, 2, 3, 4, 5, 6, 7, 0x00, 0x00}, Pairs{{0x0007060504030201, 1}}},
    };
    for (const Case& c : cases) {
        const auto runs = decode_run_list(c.pairs);
        ASSERT_EQ(runs.ok(), c.runs.has_value());
        if (!runs) {
            EXPECT_EQ(runs.fault(), Fault::corrupt);
            continue;
        }
        ASSERT_EQ(runs->size(), c.runs->size());
        for (std::size_t i = 0; i < runs->size(); ++i) {
            EXPECT_EQ((*runs)[i].first_cluster, (*c.runs)[i].first);
            EXPECT_EQ((*runs)[i].cluster_count, (*c.runs)[i].second);
        }
    }
    // Sums the cluster counts (2 + 5 = 7) and saturates at UINT64_MAX when the sum would overflow.
    EXPECT_EQ(cluster_total({{1, 2}, {9, 5}}), 7u);
    EXPECT_EQ(cluster_total({{1, INT64_MAX}, {9, INT64_MAX}, {3, 4}}), UINT64_MAX);
}

// An attribute-list entry whose length field says `length`.
ByteVector list_entry_bytes(std::uint32_t type, std::uint64_t vcn, std::uint64_t reference,
                            std::uint16_t length = 32) {
    // Resizing to `length` truncates or zero-pads the 32-byte entry, and the length field is made
    // to agree.
    ByteVector e = testing::list_entry(type, reference, vcn);
    e.resize(length);
    put16(e, list_entry::kLength, length);
    return e;
}

TEST(NtfsAttributeList, DecodesEveryEntry) {
    // Two 32-byte entries; the second's reference packs sequence 2 above record 41.
    ByteVector value = list_entry_bytes(kStandardInformation, 0, 40);
    const auto data = list_entry_bytes(kData, 16, (std::uint64_t{2} << 48) | 41);
    value.insert(value.end(), data.begin(), data.end());
    const auto entries = decode_attribute_list(value);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[1].type, kData);
    EXPECT_EQ((*entries)[1].first_vcn, 16u);
    EXPECT_EQ(record_of((*entries)[1].record_reference), 41u);

    struct Case {
        const char* what;
        ByteVector value;
        bool ok;
    };
    const Case cases[] = {
        {"entry of exactly the fixed size", list_entry_bytes(kData, 0, 1, 26), true},
        {"entry one byte below the fixed size", list_entry_bytes(kData, 0, 1, 25), false},
        {"length past the value", [] {
             auto e = list_entry_bytes(kData, 0, 1);
             put16(e, list_entry::kLength, 33);
             return e;
         }(), false},
        {"trailing bytes shorter than an entry", [] {
             auto e = list_entry_bytes(kData, 0, 1);
             e.resize(40);
             return e;
         }(), false},
        {"empty", {}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_attribute_list(c.value).ok(), c.ok) << c.what;
}

TEST(NtfsDataExtents, JoinInVcnOrderAndRejectGapsAndOverlaps) {
    // Extents passed out of order are sorted by first VCN. The first covers VCNs 0–3 with 4
    // clusters; the second covers 4–9 with 2 + 4 = 6, giving runs at 100, 200 and 300.
    const DataExtent first{0, 3, {{100, 4}}};
    const DataExtent second{4, 9, {{200, 2}, {300, 4}}};
    const auto joined = join_extents({second, first});
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->size(), 3u);
    EXPECT_EQ((*joined)[0].first_cluster, 100);
    EXPECT_EQ((*joined)[2].first_cluster, 300);

    struct Case {
        const char* what;
        std::vector<DataExtent> extents;
    };
    // Each extent's run clusters must equal its VCN span exactly, the first extent must start at
    // VCN 0, and each next one must begin right after the previous last VCN.
    const Case broken[] = {
        {"gap", {first, {5, 9, {{200, 5}}}}},
        {"overlap", {first, {3, 9, {{200, 7}}}}},
        {"not from VCN 0", {{1, 3, {{100, 3}}}}},
        {"runs shorter than the range", {{0, 3, {{100, 3}}}}},
        {"runs longer than the range", {{0, 3, {{100, 5}}}}},
    };
    for (const Case& c : broken) EXPECT_FALSE(join_extents(c.extents)) << c.what;
    EXPECT_TRUE(join_extents({{0, UINT64_MAX, {}}}));  // an empty stream
}

class MemoryReader final : public ByteReader {
  public:
    explicit MemoryReader(ByteVector bytes) : bytes_(std::move(bytes)) {}
    Outcome<Done> read(std::uint64_t offset, MutableBytes out) override {
        // Any range not wholly inside the buffer fails as read_failed, which is how a run past the
        // disk is reported.
        if (!fits(bytes_, offset, out.size())) return Fault::read_failed;
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return done;
    }

  private:
    ByteVector bytes_;
};

TEST(NtfsNonResident, ReadsAlongTheRunsUpToTheSize) {
    ByteVector disk(8 * 512);
    // Each byte holds its 512-byte sector index, so the output shows which cluster each byte came
    // from.
    for (std::size_t i = 0; i < disk.size(); ++i) disk[i] = static_cast<std::uint8_t>(i / 512);
    MemoryReader reader(disk);
    // Clusters 5 then 2: 700 bytes take all of cluster 5 and 188 bytes of cluster 2.
    const std::vector<ntfs::Run> runs{{5, 1}, {2, 1}};
    const auto bytes = read_non_resident(reader, runs, 512, 700, 1 << 20);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 700u);
    // Byte 511 is the last from cluster 5 and byte 512 the first from cluster 2, proving the runs
    // are followed in list order.
    EXPECT_EQ((*bytes)[511], 5);
    EXPECT_EQ((*bytes)[512], 2);
    // Exactly what the runs hold passes; one byte more is corrupt, as is a size over the limit.
    EXPECT_TRUE(read_non_resident(reader, runs, 512, 1024, 1 << 20));
    EXPECT_EQ(read_non_resident(reader, runs, 512, 1025, 1 << 20).fault(), Fault::corrupt);
    EXPECT_EQ(read_non_resident(reader, runs, 512, 700, 699).fault(), Fault::corrupt);
    EXPECT_EQ(read_non_resident(reader, {{9, 1}}, 512, 10, 1 << 20).fault(), Fault::read_failed);
}

TEST(NtfsSequence, AFreedRecordIsOneAhead) {
    struct Case {
        std::uint16_t referenced, actual;
        bool in_use, holds;
    };
    for (const Case c : {Case{7, 7, true, true}, Case{7, 8, false, true}, Case{7, 8, true, false},
                         Case{7, 9, false, false}, Case{0xFFFF, 1, false, true},
                         Case{0xFFFF, 0, false, false}, Case{0, 1, false, false},
                         Case{0, 0, false, true}}) {
        // A record in use must match the reference exactly. A freed one must be exactly one ahead:
        // 7 to 8, or 0xFFFF wrapping to 1, not 0. A reference of 0 holds here only against 0.
        EXPECT_EQ(sequence_holds(c.referenced, c.actual, c.in_use), c.holds)
            << c.referenced << " " << c.actual << " " << c.in_use;
    }
}

class MemorySource final : public RecordSource {
  public:
    std::map<std::uint64_t, ByteVector> records;
    // An absent record number is a failed read, which gather_file passes on as read_failed.
    Outcome<ByteVector> record(std::uint64_t number) override {
        const auto found = records.find(number);
        if (found == records.end()) return Fault::read_failed;
        return found->second;
    }
};

ByteVector with_header(ByteVector record, std::uint16_t sequence, std::uint16_t flags,
                       std::uint64_t base) {
    put16(record, record::kSequence, sequence);
    put16(record, record::kFlags, flags);
    put64(record, record::kBaseReference, base);
    return record;
}

// Puts the sequence in the top 16 bits over the record number: ref(41, 2) is record 41 with
// sequence 2.
constexpr std::uint64_t ref(std::uint64_t number, std::uint16_t sequence) {
    return number | std::uint64_t{sequence} << 48;
}

Outcome<ListedFile> gather(const ByteVector& record, std::uint64_t number, RecordSource& source,
                           ByteReader& reader, std::uint64_t cluster_size) {
    // A header that does not decode returns its fault before gather_file is reached.
    const auto header = decode_header(record);
    if (!header) return header.fault();
    return gather_file(record, *header, number, source, reader, cluster_size);
}

// Base record 40 (sequence 3) keeps the first data extent (VCN 0-3) and a list naming
// extension 41 (sequence 2), which holds the name and the second extent (VCN 4-5).
struct SplitFile {
    std::uint16_t base_sequence = 3, extension_sequence = 2;
    std::uint16_t flags = record::kInUse;
    std::uint64_t second_vcn = 4;
    std::uint64_t extension_base = ref(40, 3);

    // Three entries: the name in record 41, the data extent from VCN 0 in record 40, and the
    // extent from second_vcn in record 41.
    ByteVector list() const {
        ByteVector value = list_entry_bytes(kFileName, 0, ref(41, 2));
        for (const auto& e : {list_entry_bytes(kData, 0, ref(40, 3)),
                              list_entry_bytes(kData, second_vcn, ref(41, 2))}) {
            value.insert(value.end(), e.begin(), e.end());
        }
        return value;
    }
    // The base record holds the list and the first extent of 4 clusters at 0x40 with data size
    // 5000, and points to no base record itself.
    ByteVector base(const ByteVector& list_attribute) const {
        return with_header(record_with({list_attribute,
                                        non_resident(kData, {0x11, 0x04, 0x40, 0x00}, 0, 3, 5000)}),
                           base_sequence, flags, 0);
    }
    // The extension holds the name and an extent of 2 clusters at 0x20 from second_vcn. Its base
    // reference must name record 40 with sequence 3 to be accepted.
    ByteVector extension() const {
        return with_header(
            record_with({resident(kFileName, file_name_value(ref(5, 5), u"split.bin", 1)),
                         non_resident(kData, {0x11, 0x02, 0x20, 0x00}, second_vcn, second_vcn + 1,
                                      0)}),
            extension_sequence, flags, extension_base);
    }
};

TEST(NtfsGatherFile, JoinsNamesAndDataOverTheExtensionRecords) {
    struct Case {
        const char* what;
        SplitFile file;
        bool ok;
    };
    // A deleted file passes when both records are freed and each sequence is one ahead of its
    // reference. A wrong base reference, a reused record, a VCN gap or an overlap is corrupt.
    const Case cases[] = {
        {"intact", {}, true},
        {"deleted: both records freed and their sequence numbers bumped",
         {.base_sequence = 4, .extension_sequence = 3, .flags = 0}, true},
        {"extension of another base record", {.extension_base = ref(39, 3)}, false},
        {"extension reused since", {.extension_sequence = 3}, false},
        {"base reused since", {.base_sequence = 4}, false},
        {"gap between the extents", {.second_vcn = 5}, false},
        {"overlapping extents", {.second_vcn = 3}, false},
    };
    for (const Case& c : cases) {
        MemorySource source;
        source.records[41] = c.file.extension();
        // An empty disk suffices because the list is resident and no data is read.
        MemoryReader reader({});
        const ByteVector base = c.file.base(resident(kAttributeList, c.file.list()));
        const auto file = gather(base, 40, source, reader, 512);
        ASSERT_EQ(file.ok(), c.ok) << c.what;
        if (!file) {
            EXPECT_EQ(file.fault(), Fault::corrupt) << c.what;
            continue;
        }
        ASSERT_EQ(file->names.size(), 1u) << c.what;
        EXPECT_EQ(file->names[0].name, u"split.bin");
        ASSERT_TRUE(file->data);
        EXPECT_FALSE(file->data->resident);
        // The data size comes from the base record's extent, since the extension's extent records
        // size 0.
        EXPECT_EQ(file->data->data_size, 5000u);
        ASSERT_EQ(file->data->runs.size(), 2u);
        EXPECT_EQ(file->data->runs[1].first_cluster, 0x20);
    }
    // A resident value running past its attribute, in an extension record, is corrupt.
    MemorySource broken;
    // A resident value running one byte past its attribute, placed in the extension, must fail the
    // whole gather as corrupt.
    auto data = resident(kData, ByteVector(8, 'd'));
    put32(data, attribute::kValueLength, 9);
    broken.records[41] = with_header(
        record_with({resident(kFileName, file_name_value(ref(5, 5), u"r.txt", 1)), data}), 2,
        record::kInUse, ref(40, 3));
    MemoryReader no_disk({});
    const ByteVector list = [] {
        ByteVector v = list_entry_bytes(kFileName, 0, ref(41, 2));
        const auto e = list_entry_bytes(kData, 0, ref(41, 2));
        v.insert(v.end(), e.begin(), e.end());
        return v;
    }();
    const ByteVector base = with_header(record_with({resident(kAttributeList, list)}), 3,
                                        record::kInUse, 0);
    EXPECT_EQ(gather(base, 40, broken, no_disk, 512).fault(), Fault::corrupt);
    // The data attribute follows the name attribute, which starts at byte 56, so this rewrites its
    // value length back to 8 and the gather succeeds.
    put32(broken.records[41], 56 + resident(kFileName, file_name_value(ref(5, 5), u"r.txt", 1)).size() +
                                  attribute::kValueLength, 8);
    EXPECT_TRUE(gather(base, 40, broken, no_disk, 512));

    // A missing extension record is a failed read, not corruption.
    MemorySource empty;
    MemoryReader reader({});
    const SplitFile file;
    EXPECT_EQ(
        gather(file.base(resident(kAttributeList, file.list())), 40, empty, reader, 512).fault(),
        Fault::read_failed);
}

// The list is copied to cluster 2 of the disk, and the non-resident list attribute's single run
// covers that one 512-byte cluster.
TEST(NtfsGatherFile, ReadsANonResidentList) {
    const SplitFile file;
    ByteVector disk(4 * 512);
    const ByteVector list = file.list();
    std::copy(list.begin(), list.end(), disk.begin() + 2 * 512);  // the list at cluster 2
    MemoryReader reader(disk);
    MemorySource source;
    source.records[41] = file.extension();
    auto attribute = non_resident(kAttributeList, {0x11, 0x01, 0x02, 0x00}, 0, 0, list.size());
    const auto gathered = gather(file.base(attribute), 40, source, reader, 512);
    ASSERT_TRUE(gathered);
    EXPECT_EQ(gathered->data->runs.size(), 2u);
    // A list longer than its one cluster is corrupt.
    put64(attribute, attribute::kDataSize, 513);
    EXPECT_EQ(gather(file.base(attribute), 40, source, reader, 512).fault(), Fault::corrupt);
}

TEST(NtfsBootSector, FieldsAndSizeCodes) {
    ByteVector sector(512);
    std::memcpy(sector.data() + boot::kOemId, "NTFS    ", 8);
    put16(sector, boot::kBytesPerSector, 512);
    sector[boot::kSectorsPerCluster] = 8;
    put64(sector, boot::kMftCluster, 4);
    put64(sector, boot::kMirrorCluster, 0x1000);
    // Code −10 is stored as a signed byte and means a record of 2^10 = 1024 bytes.
    sector[boot::kRecordSizeCode] = static_cast<std::uint8_t>(-10);
    const auto b = decode_boot_sector(sector);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->ntfs_oem_id);
    EXPECT_EQ(b->mft_cluster, 4u);
    EXPECT_EQ(b->mirror_cluster, 0x1000u);
    EXPECT_EQ(size_from_code(b->record_size_code, 4096), 1024u);
    EXPECT_FALSE(decode_boot_sector(Bytes(sector).first(511)));

    struct Case {
        std::int8_t code;
        std::optional<std::uint64_t> size;
    };
    // A negative code n gives 2^−n bytes, accepted from −9 (512) to −31. A positive code counts
    // clusters of 4096 bytes: 1 and 64 are accepted, while 3 and 0 are rejected.
    for (const Case c : {Case{-9, 512}, Case{-8, std::nullopt}, Case{-31, std::uint64_t{1} << 31},
                         Case{-32, std::nullopt}, Case{1, 4096}, Case{64, 64 * 4096},
                         Case{3, std::nullopt}, Case{0, std::nullopt}}) {
        EXPECT_EQ(size_from_code(c.code, 4096), c.size) << int{c.code};
    }
}

// A formatted boot sector of 512-byte sectors, 8 sectors per cluster, 1 KiB records,
// 1000 sectors, the MFT at cluster 4 and its mirror at cluster 100.
ByteVector geometry_sector() {
    ByteVector sector(512);
    // Jump byte and, at offset 21, media byte 0xF8, so the sector resembles a formatted one.
    sector[0] = 0xEB;
    std::memcpy(sector.data() + boot::kOemId, "NTFS    ", 8);
    put16(sector, boot::kBytesPerSector, 512);
    sector[boot::kSectorsPerCluster] = 8;
    sector[21] = 0xF8;
    put64(sector, boot::kTotalSectors, 1000);
    put64(sector, boot::kMftCluster, 4);
    put64(sector, boot::kMirrorCluster, 100);
    sector[boot::kRecordSizeCode] = static_cast<std::uint8_t>(-10);
    // Index size code 1 means one cluster.
    sector[boot::kIndexSizeCode] = 1;
    return sector;
}

TEST(NtfsGeometry, EveryRuleAtItsLimitAndOnePast) {
    constexpr std::uint64_t kVolume = 1000 * 512;  // 125 clusters
    const auto formatted = decode_geometry(geometry_sector(), kVolume);
    ASSERT_TRUE(formatted);
    EXPECT_EQ(formatted->bytes_per_cluster(), 4096u);
    EXPECT_EQ(formatted->cluster_count(), 125u);
    EXPECT_EQ(formatted->mft_offset(), 4u * 4096);
    EXPECT_EQ(formatted->record_size, 1024u);

    struct Case {
        const char* what;
        std::uint64_t at, width, value;
        bool holds;
        // Cases share the 1000-sector volume unless they set a larger one.
        std::uint64_t volume = kVolume;
    };
    // Clusters of 64 KiB, 200 of them.
    constexpr std::uint64_t kLargeClusters = 200 * 65536;
    // With 8192-byte sectors or 128 sectors per cluster, clusters are 65536 bytes. The 1000
    // sectors then need the larger volume to fit, so only the rule under test decides. Nonzero
    // bytes at offsets 14, 22 or 35 are rejected. The MFT and its mirror may sit at cluster 124,
    // the last of 125.
    const Case cases[] = {
        {"id", boot::kOemId, 1, 'X', false},
        {"8192-byte sectors", boot::kBytesPerSector, 2, 8192, true, kLargeClusters},
        {"16384-byte sectors", boot::kBytesPerSector, 2, 16384, false},
        {"256-byte sectors", boot::kBytesPerSector, 2, 256, true},
        {"768-byte sectors", boot::kBytesPerSector, 2, 768, false},
        {"128 sectors per cluster", boot::kSectorsPerCluster, 1, 128, true, kLargeClusters},
        {"3 sectors per cluster", boot::kSectorsPerCluster, 1, 3, false},
        {"reserved sectors (a FAT field)", 14, 1, 1, false},
        {"FAT size (a FAT field)", 22, 1, 1, false},
        {"32-bit sector count (a FAT field)", 35, 1, 1, false},
        {"total sectors fill the volume", boot::kTotalSectors, 8, 1000, true},
        {"total sectors one past it", boot::kTotalSectors, 8, 1001, false},
        {"MFT at the last cluster", boot::kMftCluster, 8, 124, true},
        {"MFT one cluster past", boot::kMftCluster, 8, 125, false},
        {"mirror at the last cluster", boot::kMirrorCluster, 8, 124, true},
        {"mirror one cluster past", boot::kMirrorCluster, 8, 125, false},
        {"record code -31", boot::kRecordSizeCode, 1, 0xE1, true},
        {"record code -32", boot::kRecordSizeCode, 1, 0xE0, false},
        {"record code 3", boot::kRecordSizeCode, 1, 3, false},
        {"index code -8", boot::kIndexSizeCode, 1, 0xF8, false},
    };
    for (const Case& c : cases) {
        ByteVector sector = geometry_sector();
        // Writes `value` little-endian over `width` bytes, so a one-byte 'X' replaces only the
        // first byte of the OEM id.
        for (std::uint64_t i = 0; i < c.width; ++i) {
            sector[c.at + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        }
        const auto geometry = decode_geometry(sector, c.volume);
        EXPECT_EQ(geometry.ok(), c.holds) << c.what;
        if (!geometry) {
            EXPECT_EQ(geometry.fault(), Fault::corrupt) << c.what;
        }
    }
    // A sector one byte short is rejected.
    EXPECT_FALSE(decode_geometry(Bytes(geometry_sector()).first(511), kVolume));
}

TEST(NtfsGeometry, RecordsAreReadFrom512BytesTo1MiB) {
    // Record sizes from 512 bytes to 1 MiB are readable; 256 bytes and 2 MiB are not.
    for (const auto& [size, readable] :
         {std::pair{256u, false}, {512u, true}, {1u << 20, true}, {2u << 20, false}}) {
        EXPECT_EQ(readable_record_size(size), readable) << size;
    }
}

}  // namespace
}  // namespace tobrin::formats::ntfs
