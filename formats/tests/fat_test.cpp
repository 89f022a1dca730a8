/*
 * Checks the FAT decoder on synthetic and real inputs: boot sectors built from a Bpb go through
 * decode_boot_sector to test variant choice, field limits and sector arithmetic. A fixture
 * volume's first 512 bytes are decoded the same way. MemoryFat serves a FAT buffer as a ByteReader
 * with an injectable failure offset, so follow_chain and chain_fault can be driven through every
 * chain ending. Hand-built 32-byte directory records exercise DirEntry, checksums and the
 * long-name helpers.
 */
#include "tobrin/formats/fat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tobrin/testing/fixtures.h"

namespace tobrin::formats::fat {
namespace {

using ByteVector = std::vector<std::uint8_t>;

// Writes little-endian with no bounds check, so the caller must size the buffer: 0x1234 becomes
// 0x34 at `at` and 0x12 at `at + 1`.
void put16(ByteVector& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Same little-endian rule over four bytes, least significant byte first.
void put32(ByteVector& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Boot-sector fields the tests vary. The defaults give one reserved sector, two FATs of 32 sectors
// and 512 root entries, which is 32 root sectors. `total` stays 0 until a test sets it.
struct Bpb {
    std::uint8_t jump = 0xEB;
    std::uint16_t bytes_per_sector = 512;
    std::uint8_t sectors_per_cluster = 1;
    std::uint16_t reserved = 1;
    std::uint8_t fats = 2;
    std::uint16_t root_entries = 512;
    std::uint32_t total = 0;  // 16-bit count when it fits
    std::uint8_t media = 0xF8;
    std::uint32_t fat_sectors = 32;
    bool fat32_layout = false;  // sizes in the 32-bit fields
};

// Lays the fields out at their boot-sector byte offsets in a zeroed 512-byte buffer. A field a
// branch does not write stays zero: the 16-bit total at 19 or the 32-bit total at 32, and the
// 16-bit FAT size at 22 or the 32-bit one at 36.
ByteVector boot_sector(const Bpb& p) {
    ByteVector s(512);
    s[0] = p.jump;
    put16(s, 11, p.bytes_per_sector);
    s[13] = p.sectors_per_cluster;
    put16(s, 14, p.reserved);
    s[16] = p.fats;
    put16(s, 17, p.root_entries);
    // A total of 20000 fits the 16-bit field. Any total above 0xFFFF, or the FAT32 layout, goes to
    // the 32-bit field instead, leaving offset 19 zero.
    if (p.total <= 0xFFFF && !p.fat32_layout) {
        put16(s, 19, static_cast<std::uint16_t>(p.total));
    } else {
        put32(s, 32, p.total);
    }
    s[21] = p.media;
    if (p.fat32_layout) {
        put32(s, 36, p.fat_sectors);
        // Root-directory cluster field of the FAT32 layout, set to cluster 2.
        put32(s, 44, 2);
    } else {
        put16(s, 22, static_cast<std::uint16_t>(p.fat_sectors));
    }
    return s;
}

// A FAT16-style sector whose data area holds exactly `clusters` clusters.
Bpb with_clusters(std::uint32_t clusters) {
    // With one sector per cluster the data area equals total minus 1 reserved, 2 × 256 FAT and 32
    // root sectors. For 4085 clusters the total is 545 + 4085 = 4630.
    Bpb p;
    p.fat_sectors = 256;
    p.total = 1 + 2 * 256 + 32 + clusters;
    return p;
}

// The boundaries show the variant follows the cluster count alone. 65525 clusters make a total of
// 66070, which lands in the 32-bit total field while the FAT size stays in the 16-bit field.
TEST(FatBootSector, VariantFollowsTheClusterCountAtEachBoundary) {
    const std::vector<std::pair<std::uint32_t, Variant>> cases = {
        {4084, Variant::fat12}, {4085, Variant::fat16},  {65524, Variant::fat16},
        {65525, Variant::fat32}};
    for (const auto& [clusters, variant] : cases) {
        const auto g = decode_boot_sector(boot_sector(with_clusters(clusters)));
        ASSERT_TRUE(g.ok()) << clusters;
        EXPECT_EQ(g->cluster_count(), clusters);
        EXPECT_EQ(g->variant, variant) << clusters;
    }
}

// Each case alters one field of an otherwise valid sector. The table is the record of which values
// decode, so a change to the decoder's limits must update it.
TEST(FatBootSector, FieldChecksPassAtTheirLimitsAndFailOnePast) {
    struct Case {
        const char* what;
        void (*change)(Bpb&);
        bool ok;
    };
    const std::vector<Case> cases = {
        {"jump 0xEB", [](Bpb& p) { p.jump = 0xEB; }, true},
        {"jump 0xE9", [](Bpb& p) { p.jump = 0xE9; }, true},
        {"jump 0x49", [](Bpb& p) { p.jump = 0x49; }, true},
        {"jump 0x00", [](Bpb& p) { p.jump = 0x00; }, false},
        {"sector 128", [](Bpb& p) { p.bytes_per_sector = 128; }, true},
        {"sector 64", [](Bpb& p) { p.bytes_per_sector = 64; }, false},
        {"sector 4096", [](Bpb& p) { p.bytes_per_sector = 4096; }, true},
        {"sector 8192", [](Bpb& p) { p.bytes_per_sector = 8192; }, false},
        {"sector 768", [](Bpb& p) { p.bytes_per_sector = 768; }, false},
        {"cluster 128", [](Bpb& p) { p.sectors_per_cluster = 128; }, true},
        {"cluster 3", [](Bpb& p) { p.sectors_per_cluster = 3; }, false},
        {"cluster 0", [](Bpb& p) { p.sectors_per_cluster = 0; }, false},
        {"reserved 0", [](Bpb& p) { p.reserved = 0; }, false},
        {"fats 0", [](Bpb& p) { p.fats = 0; }, false},
        {"fat size 0", [](Bpb& p) { p.fat_sectors = 0; }, false},
        {"media 0xF0", [](Bpb& p) { p.media = 0xF0; }, true},
        {"media 0xEF", [](Bpb& p) { p.media = 0xEF; }, false},
        {"media 0xF8", [](Bpb& p) { p.media = 0xF8; }, true},
        {"media 0xF7", [](Bpb& p) { p.media = 0xF7; }, false},
        {"media 0x01", [](Bpb& p) { p.media = 0x01; }, true},
        {"media 0x02", [](Bpb& p) { p.media = 0x02; }, false},
        {"16-bit FAT without root", [](Bpb& p) { p.root_entries = 0; }, false},
        {"data starts at the last sector", [](Bpb& p) { p.total = 1 + 2 * 32 + 32 + 1; }, true},
        {"data starts past the end", [](Bpb& p) { p.total = 1 + 2 * 32 + 32; }, false},
        {"total 0", [](Bpb& p) { p.total = 0; }, false},
    };
    for (const Case& c : cases) {
        Bpb p;
        // 20000 sectors leave 20000 − 97 = 19903 data clusters, a sound FAT16 volume, so only the
        // case's change can make decoding fail.
        p.total = 20000;
        c.change(p);
        const auto g = decode_boot_sector(boot_sector(p));
        EXPECT_EQ(g.ok(), c.ok) << c.what;
        // The fault kind is read only when failure was both expected and observed, so fault() is
        // never called on a success.
        if (!c.ok && !g.ok()) {
            EXPECT_EQ(g.fault(), Fault::corrupt) << c.what;
        }
    }
    // A buffer one byte short of a sector is rejected before any field is read.
    EXPECT_FALSE(decode_boot_sector(ByteVector(511)).ok());
}

TEST(FatBootSector, TheRootFolderFillsItsLastSectorWhole) {
    // 17 entries take 544 bytes: two 512-byte sectors, so cluster 2 begins after both.
    Bpb p;
    p.root_entries = 17;
    p.total = 20000;
    const auto g = decode_boot_sector(boot_sector(p));
    ASSERT_TRUE(g.ok());
    // The root folder follows the reserved sector and both 32-sector FATs: 1 + 64 = 65.
    EXPECT_EQ(g->root_dir_sector(), 1u + 2 * 32);
    EXPECT_EQ(g->root_dir_sectors(), 2u);
    EXPECT_EQ(g->first_data_sector(), 1u + 2 * 32 + 2);
    // Cluster numbering starts at 2, so cluster 2 maps to the first data sector and cluster 1 has
    // no sector at all.
    EXPECT_EQ(g->cluster_sector(2), 1u + 2 * 32 + 2);
    EXPECT_EQ(g->cluster_sector(3), 1u + 2 * 32 + 3);
    EXPECT_EQ(g->cluster_sector(1), std::nullopt);
}

// Only the first 512 bytes are read even for the 4096-byte-sector image, so decoding must not need
// more than that.
TEST(FatBootSector, RealVolumesDecodeAsTheirToolMadeThem) {
    struct Case {
        const char* image;
        Variant variant;
        std::uint32_t bytes_per_sector;
    };
    for (const Case& c : {Case{"fat16.img", Variant::fat16, 512},
                          Case{"fat32.img", Variant::fat32, 512},
                          Case{"fat32-4k.img", Variant::fat32, 4096}}) {
        std::ifstream in(tobrin::testing::fixture_path(c.image), std::ios::binary);
        ByteVector sector(512);
        in.read(reinterpret_cast<char*>(sector.data()), 512);
        // Stops the case if the fixture is missing or shorter than 512 bytes.
        ASSERT_TRUE(in) << c.image;
        const auto g = decode_boot_sector(sector);
        ASSERT_TRUE(g.ok()) << c.image;
        EXPECT_EQ(g->variant, c.variant) << c.image;
        EXPECT_EQ(g->bytes_per_sector, c.bytes_per_sector) << c.image;
        if (c.variant == Variant::fat32) {
            EXPECT_EQ(g->root_cluster, 2u) << c.image;
        }
    }
}

// A FAT held in memory; reads at or past `fail_from` fail.
class MemoryFat final : public ByteReader {
  public:
    explicit MemoryFat(ByteVector bytes) : bytes_(std::move(bytes)) {}
    // Only the start offset is compared with fail_from, so a read beginning below it succeeds even
    // if it runs past it. Ranges outside the buffer also fail with read_failed.
    Outcome<Done> read(std::uint64_t offset, MutableBytes out) override {
        if (offset >= fail_from || !fits(bytes_, offset, out.size())) return Fault::read_failed;
        std::memcpy(out.data(), bytes_.data() + offset, out.size());
        return done;
    }
    // The maximum value means no injected failure.
    std::uint64_t fail_from = UINT64_MAX;

  private:
    ByteVector bytes_;
};

// Each link becomes a 32-bit entry at cluster × 4 in a 4096-byte table. Unlisted entries stay 0,
// which follow_chain reads as free.
MemoryFat fat32_table(const std::map<std::uint32_t, std::uint32_t>& links) {
    ByteVector bytes(4096);
    for (const auto& [cluster, next] : links) put32(bytes, cluster * 4, next);
    return MemoryFat(bytes);
}

// Every case starts at cluster 2, and the chain keeps each cluster visited before the stop. With
// 100 as the fourth geometry field, cluster 100 is followed and 101 is out of range. Entry values
// 0 and 1 both end as free. The top four bits are masked, so 0xF0000003 links to 3 and 0xFFFFFFFF
// is an end mark.
TEST(FatChain, EveryEndKeepsTheClustersReadSoFar) {
    struct Case {
        const char* what;
        std::map<std::uint32_t, std::uint32_t> links;
        std::vector<std::uint32_t> chain;
        ChainEnd end;
    };
    const std::vector<Case> cases = {
        {"end mark", {{2, 3}, {3, 0x0FFFFFFF}}, {2, 3}, ChainEnd::end_mark},
        {"lowest end mark", {{2, 0x0FFFFFF8}}, {2}, ChainEnd::end_mark},
        {"bad cluster", {{2, 3}, {3, 0x0FFFFFF7}}, {2, 3}, ChainEnd::bad_cluster},
        {"free entry", {{2, 3}, {3, 4}, {4, 0}}, {2, 3, 4}, ChainEnd::free},
        {"reserved value 1", {{2, 3}, {3, 1}}, {2, 3}, ChainEnd::free},
        {"at the last cluster", {{2, 100}, {100, 0x0FFFFFFF}}, {2, 100}, ChainEnd::end_mark},
        {"one past the last cluster", {{2, 101}}, {2}, ChainEnd::out_of_range},
        {"loop", {{2, 3}, {3, 4}, {4, 2}}, {2, 3, 4}, ChainEnd::loop},
        {"high bits ignored", {{2, 0xF0000003}, {3, 0xFFFFFFFF}}, {2, 3}, ChainEnd::end_mark},
    };
    for (const Case& c : cases) {
        MemoryFat fat = fat32_table(c.links);
        const Chain chain = follow_chain(fat, {Variant::fat32, 0, 512, 100}, 2);
        EXPECT_EQ(chain.clusters, c.chain) << c.what;
        EXPECT_EQ(chain.end, c.end) << c.what;
        // Only a clean end mark yields no fault; every other ending in this table maps to corrupt.
        const auto fault = chain_fault(chain.end);
        EXPECT_EQ(fault.has_value(), c.end != ChainEnd::end_mark) << c.what;
        if (fault) {
            EXPECT_EQ(*fault, Fault::corrupt) << c.what;
        }
    }
}

TEST(FatChain, AStartBeyondTheVolumeAndAnUnreadableSectorEndIt) {
    // A start cluster beyond the last cluster (301 over 300) is kept as the chain's only member
    // without its entry being read.
    MemoryFat fat = fat32_table({{2, 200}, {200, 0x0FFFFFFF}});
    EXPECT_EQ(follow_chain(fat, {Variant::fat32, 0, 512, 300}, 301).clusters,
              std::vector<std::uint32_t>{301});
    fat.fail_from = 512;  // the sector holding cluster 200's entry
    const Chain chain = follow_chain(fat, {Variant::fat32, 0, 512, 300}, 2);
    // Cluster 2's entry sits in the first 512 bytes and reads fine. Cluster 200's entry at byte
    // 800 falls in the failing sector, so the chain stops after 200 with read_failed, which
    // chain_fault passes on unchanged rather than as corrupt.
    EXPECT_EQ(chain.clusters, (std::vector<std::uint32_t>{2, 200}));
    EXPECT_EQ(chain.end, ChainEnd::read_failed);
    EXPECT_EQ(chain_fault(chain.end), Fault::read_failed);
}

// FAT16 entries are 16 bits at cluster × 2, and 0xFFF7 ends the chain as a bad cluster here.
TEST(FatChain, Fat16AndFat12EntriesAtTheirWidths) {
    ByteVector fat16(1024);
    put16(fat16, 2 * 2, 3);
    put16(fat16, 3 * 2, 0xFFF7);
    MemoryFat reader16(fat16);
    const Chain chain16 = follow_chain(reader16, {Variant::fat16, 0, 512, 0xFFF6}, 2);
    EXPECT_EQ(chain16.clusters, (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(chain16.end, ChainEnd::bad_cluster);

    // FAT12: clusters 2 -> 3 -> 4 -> end; entry 3 straddles two bytes at offset 4.
    ByteVector fat12(1024);
    // A FAT12 entry sits at byte c + c/2. An odd entry takes the high 12 bits of that 16-bit word,
    // keeping the low nibble. An even one takes the low 12 bits, keeping the top nibble. Entries 2
    // and 3 therefore share byte 4, and merging with the old word keeps the neighbour intact.
    const auto put12 = [&](std::uint32_t c, std::uint16_t v) {
        const std::size_t at = c + c / 2;
        const std::uint16_t old = static_cast<std::uint16_t>(fat12[at] | fat12[at + 1] << 8);
        const std::uint16_t merged =
            (c & 1) ? static_cast<std::uint16_t>((old & 0x000F) | (v << 4))
                    : static_cast<std::uint16_t>((old & 0xF000) | (v & 0x0FFF));
        put16(fat12, at, merged);
    };
    put12(2, 3);
    put12(3, 4);
    put12(4, 0xFFF);
    // fat_entry decodes straight from an in-memory span without a reader.
    EXPECT_EQ(fat_entry(Variant::fat12, fat12, 3), 4u);
    EXPECT_EQ(fat_entry(Variant::fat12, fat12, 4), 0xFFFu);
    // FAT16 entry 3 occupies bytes 6–7. Eight bytes hold it, but a 7-byte span yields nullopt
    // instead of reading past the span.
    EXPECT_EQ(fat_entry(Variant::fat16, Bytes(fat16).first(8), 3), 0xFFF7u);
    EXPECT_EQ(fat_entry(Variant::fat16, Bytes(fat16).first(7), 3), std::nullopt);
    MemoryFat reader12(fat12);
    const Chain chain12 = follow_chain(reader12, {Variant::fat12, 0, 512, 4000}, 2);
    EXPECT_EQ(chain12.clusters, (std::vector<std::uint32_t>{2, 3, 4}));
    EXPECT_EQ(chain12.end, ChainEnd::end_mark);
}

// Builds a zeroed 32-byte directory record: the 11 name bytes (the terminator is not copied) and
// the attribute byte, 0x20 unless given.
ByteVector entry(const char (&name)[12], std::uint8_t attributes = 0x20) {
    ByteVector e(32);
    std::memcpy(e.data(), name, 11);
    e[11] = attributes;
    return e;
}

// The high cluster word at offset 20 and the low word at 26 combine only for FAT32; FAT16 and
// FAT12 read the low word alone.
TEST(FatDirEntry, OnlyFat32CountsTheHighClusterWord) {
    ByteVector e = entry("FILE    TXT");
    put16(e, 20, 0x0001);
    put16(e, 26, 0x0005);
    const DirEntry d(e);
    EXPECT_EQ(d.first_cluster(Variant::fat32), 0x00010005u);
    EXPECT_EQ(d.first_cluster(Variant::fat16), 5u);
    EXPECT_EQ(d.first_cluster(Variant::fat12), 5u);
}

TEST(FatDirEntry, DotsBlankNamesAndCaseMarks) {
    // Only "." and ".." padded with spaces count as dot entries; "..." and ".A" do not.
    EXPECT_TRUE(DirEntry(entry(".          ", 0x10)).is_dot());
    EXPECT_TRUE(DirEntry(entry("..         ", 0x10)).is_dot());
    EXPECT_FALSE(DirEntry(entry("...        ", 0x10)).is_dot());
    EXPECT_FALSE(DirEntry(entry(".A         ", 0x10)).is_dot());

    // A name with first byte 0xE5 and the rest spaces counts as blank, as it still does with a
    // zero byte inside. A letter at the last name position makes it non-blank.
    ByteVector blank = entry("\xE5          ");
    EXPECT_TRUE(DirEntry(blank).name_is_blank());
    blank[4] = 0;
    EXPECT_TRUE(DirEntry(blank).name_is_blank());
    blank[10] = 'X';
    EXPECT_FALSE(DirEntry(blank).name_is_blank());

    ByteVector marked = entry("REPORT  DOC");
    // Byte 12 holds the case marks. Each flag selects the base or the extension independently of
    // the other.
    marked[12] = kLowerCaseBase;
    EXPECT_TRUE(DirEntry(marked).lower_case_base());
    EXPECT_FALSE(DirEntry(marked).lower_case_extension());
    marked[12] = kLowerCaseExtension;
    EXPECT_FALSE(DirEntry(marked).lower_case_base());
    EXPECT_TRUE(DirEntry(marked).lower_case_extension());

    // lower_ascii changes only the given index range: the leading underscore and the dot keep
    // their form. An end index of 100 past the string's length is tolerated.
    std::string text = "_EPORT.DOC";
    lower_ascii(text, 1, 6);
    EXPECT_EQ(text, "_eport.DOC");
    lower_ascii(text, 7, 100);
    EXPECT_EQ(text, "_eport.doc");
}

// Places the characters at the offsets listed in lfn::kChars. After the text comes one NUL, then
// 0xFFFF padding. A text filling every slot gets no NUL.
ByteVector long_entry(std::uint8_t sequence, std::u16string_view chars, std::uint8_t checksum) {
    ByteVector e(32);
    e[0] = sequence;
    e[11] = kLongNameAttributes;
    e[13] = checksum;
    for (std::size_t i = 0; i < lfn::kChars.size(); ++i) {
        const std::uint16_t c = i < chars.size() ? chars[i] : (i == chars.size() ? 0 : 0xFFFF);
        put16(e, lfn::kChars[i], c);
    }
    return e;
}

TEST(FatLongName, CharactersComeFromTheEntryNearestTheShortEntryFirst) {
    const std::uint8_t sum = short_name_checksum(entry("REPORT  DOC"));
    EXPECT_EQ(sum, 0x09);  // worked by hand over "REPORT  DOC"
    // In folder order: the last part (0x40 marked) first, the first part next to the short entry.
    ByteVector run = long_entry(0x42, u"or report.doc", sum);
    const ByteVector first = long_entry(0x01, u"A long name f", sum);
    run.insert(run.end(), first.begin(), first.end());
    run.insert(run.end(), 32, 0);  // the short entry after the run
    std::memcpy(run.data() + 64, "REPORT  DOC", 11);
    run[64 + 11] = 0x20;
    // The run length counts long entries from the given offset up to the short entry: two from the
    // start, one from the second entry, none at the short entry itself.
    EXPECT_EQ(long_name_run_length(run, 0), 2u);
    EXPECT_EQ(long_name_run_length(run, 32), 1u);
    EXPECT_EQ(long_name_run_length(run, 64), 0u);
    std::u16string text;
    // Only the 64 bytes of long entries are passed. The name comes out with the part nearest the
    // short entry first, so both 13-character halves join into the full name.
    append_long_name(Bytes(run).first(64), text);
    EXPECT_EQ(until_nul(text), u"A long name for report.doc");

    // An entry whose cluster word is set is passed over.
    put16(run, lfn::kCluster, 1);
    text.clear();
    append_long_name(Bytes(run).first(64), text);
    EXPECT_EQ(text, u"A long name f");
}

// Binding depends only on the checksum byte matching the short name. The short entry's attributes
// of 0x00 do not prevent it.
TEST(FatLongName, BindsByChecksumWhateverTheShortEntrysAttributes) {
    const ByteVector live = entry("REPORT  DOC", 0x00);
    const std::uint8_t sum = short_name_checksum(live);
    const ByteVector matching = long_entry(0x41, u"report.doc", sum);
    const ByteVector other = long_entry(0x41, u"report.doc", static_cast<std::uint8_t>(sum + 1));
    EXPECT_TRUE(long_name_binds(matching, DirEntry(live)));
    EXPECT_FALSE(long_name_binds(other, DirEntry(live)));

    // Deleted: any first byte fits some checksum, so the run need only agree with itself.
    ByteVector deleted = entry("\xE5" "EPORT  DOC");
    // The run's entries carry the deleted first byte 0xE5. A lone entry with checksum 0x33 binds.
    // Prepending one with 0x34 makes the run disagree with itself and it fails. An empty run never
    // binds.
    ByteVector run = long_entry(0xE5, u"report.doc", 0x33);
    EXPECT_TRUE(long_name_binds(run, DirEntry(deleted)));
    const ByteVector stranger = long_entry(0xE5, u"x", 0x34);
    run.insert(run.begin(), stranger.begin(), stranger.end());
    EXPECT_FALSE(long_name_binds(run, DirEntry(deleted)));
    EXPECT_FALSE(long_name_binds({}, DirEntry(deleted)));
}

}  // namespace
}  // namespace tobrin::formats::fat
