/*
 * Tests partition table reading against disks built in memory: DiskBuilder writes MBR and GPT
 * structures into a byte vector, MemoryReader serves those bytes through the ByteReader interface,
 * and read_table passes the sector size and byte length to read_partition_table. Each test checks
 * the returned DiskTable: its kind, and either the partitions found or the fault reported. The GPT
 * tests damage one or both header and array copies, push entry counts and sizes to their bounds,
 * and cap entries at the disk's end. Further tests cover the extended MBR walk, the other table
 * signatures, argument checks and the CRC-32 routine.
 */
#include "tobrin/formats/partitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "disk_builder.h"

namespace tobrin::formats {
namespace {

using testing::DiskBuilder;
using testing::GptEntry;
using testing::GptShape;

// A disk held in memory; one byte range may refuse to be read, and every read is logged.
class MemoryReader final : public ByteReader {
  public:
    explicit MemoryReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    // The size is logged before the range checks, so a refused read still counts toward
    // largest_read. A read touching even one byte of the refused range fails as a whole.
    Outcome<Done> read(std::uint64_t offset, MutableBytes out) override {
        largest_read = std::max<std::uint64_t>(largest_read, out.size());
        // Checking offset first keeps the subtraction from wrapping; for a 2048-byte disk, offset
        // 1536 with 1024 bytes gives 1024 > 512 and the read fails.
        const bool inside = offset <= bytes_.size() && out.size() <= bytes_.size() - offset;
        // The refused range is half-open, [bad_start_, bad_end_). With the default 0 and 0, offset
        // < 0 is false, so nothing is refused until fail_reads is called.
        const bool bad = offset < bad_end_ && offset + out.size() > bad_start_;
        if (!inside || bad) return Fault::read_failed;
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return done;
    }
    void fail_reads(std::uint64_t start, std::uint64_t end) { bad_start_ = start, bad_end_ = end; }
    std::uint64_t size() const { return bytes_.size(); }
    // The HugeClaims test reads this to prove that oversized header claims never cause a large
    // read.
    std::uint64_t largest_read = 0;

  private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t bad_start_ = 0, bad_end_ = 0;
};

DiskTable read_table(MemoryReader& disk, std::uint32_t sector_size = 512) {
    return read_partition_table(disk, {sector_size, disk.size()});
}

// At 512-byte sectors this is a 2 MiB disk; at 4096-byte sectors it is 16 MiB.
constexpr std::uint64_t kDiskSectors = 4096;
// The backup GPT header sits at this LBA.
constexpr std::uint64_t kLast = kDiskSectors - 1;

// MS reserved, EFI system, basic data, an empty slot, basic data.
std::vector<GptEntry> windows_entries() {
    // Ranges give inclusive first and last LBAs, so 200..999 spans 800 sectors.
    return {{GptEntry::ms_reserved, 34, 99},
            {GptEntry::efi_system, 100, 199},
            {GptEntry::basic_data, 200, 999},
            {GptEntry::empty, 0, 0},
            {GptEntry::basic_data, 1000, 3999}};
}

std::vector<std::uint8_t> gpt_disk(GptShape shape = {}, std::uint32_t sector_size = 512) {
    return DiskBuilder(kDiskSectors, sector_size).gpt(windows_entries(), shape).bytes();
}

// Only the two basic data entries come back; the MS reserved and EFI system entries are not listed
// but still use numbers 1 and 2.
void expect_windows_partitions(const DiskTable& table, std::uint32_t sector_size = 512) {
    EXPECT_EQ(table.kind, TableKind::gpt);
    ASSERT_TRUE(table.partitions.ok()) << static_cast<int>(table.partitions.fault());
    const auto& p = *table.partitions;
    ASSERT_EQ(p.size(), 2u);
    // Numbered among the non-empty entries: the empty slot takes no number.
    EXPECT_EQ(p[0].number, 3u);
    EXPECT_EQ(p[1].number, 4u);
    // Starts and lengths are in bytes, so they scale with the sector size while the LBAs stay
    // fixed.
    EXPECT_EQ(p[0].start, 200u * sector_size);
    EXPECT_EQ(p[0].length, 800u * sector_size);
    EXPECT_EQ(p[1].start, 1000u * sector_size);
    EXPECT_EQ(p[1].length, 3000u * sector_size);
    for (const Partition& each : p) {
        EXPECT_TRUE(each.gpt);
        EXPECT_EQ(each.type, 0);
        EXPECT_TRUE(gets_drive_letter(each));
    }
}

TEST(Gpt, BasicDataPartitionsInArrayOrder) {
    for (const std::uint32_t sector_size : {512u, 4096u}) {
        SCOPED_TRACE(sector_size);
        MemoryReader disk(gpt_disk({}, sector_size));
        expect_windows_partitions(read_table(disk, sector_size), sector_size);
    }
}

TEST(Gpt, HybridMbrIsReadAsGpt) {
    DiskBuilder d(kDiskSectors);
    // The MBR gets a second entry (slot 1, type 0x07, LBA 200, 800 sectors) beside the protective
    // one. The expected result is the GPT's list unchanged, so this entry adds no partition.
    d.gpt(windows_entries()).entry(0, 1, 0x07, 200, 800);
    MemoryReader disk(d.bytes());
    expect_windows_partitions(read_table(disk));
}

// Assumes 512-byte sectors, so use it only on disks made with gpt_disk's default sector size.
void zero_sector(std::vector<std::uint8_t>& bytes, std::uint64_t lba) {
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(lba * 512), 512, 0);
}

// Toggles the lowest bit of one byte within the sector at lba.
void flip(std::vector<std::uint8_t>& bytes, std::uint64_t lba, std::uint64_t offset) {
    bytes[lba * 512 + offset] ^= 1;
}

// The 16384-byte backup array fills the 32 sectors just before the backup header: LBAs 4063..4094.
constexpr std::uint64_t kBackupArray = kLast - 32;  // 128 entries of 128 bytes

// Damage to one copy falls back on the other; damage to both names the disk corrupt,
// copies that cannot be read name it unreadable.
TEST(Gpt, BackupCopyAndDamage) {
    struct Case {
        const char* name;
        void (*damage)(std::vector<std::uint8_t>&);
        // Reads fail from this LBA's first byte to the end of the disk.
        std::uint64_t unreadable_from_lba;  // 0: every sector reads
        std::optional<Fault> fault;         // none: the partitions are found
    };
    const Case cases[] = {
        {"intact", [](auto&) {}, 0, std::nullopt},
        {"primary header zeroed", [](auto& b) { zero_sector(b, 1); }, 0, std::nullopt},
        {"primary header crc wrong", [](auto& b) { flip(b, 1, 16); }, 0, std::nullopt},
        {"primary header names another lba", [](auto& b) { flip(b, 1, 24); }, 0, std::nullopt},
        {"primary array corrupt", [](auto& b) { flip(b, 2, 40); }, 0, std::nullopt},
        {"backup header zeroed", [](auto& b) { zero_sector(b, kLast); }, 0, std::nullopt},
        {"both headers zeroed",
         [](auto& b) {
             zero_sector(b, 1);
             zero_sector(b, kLast);
         },
         0, Fault::corrupt},
        {"both arrays corrupt",
         [](auto& b) {
             flip(b, 2, 40);
             flip(b, kBackupArray, 40);
         },
         0, Fault::corrupt},
        {"nothing past the mbr readable", [](auto&) {}, 1, Fault::read_failed},
        {"primary corrupt, backup unreadable", [](auto& b) { flip(b, 1, 16); }, kBackupArray,
         Fault::corrupt},
    };
    // Each case damages a fresh disk, so no damage carries over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = gpt_disk();
        c.damage(bytes);
        MemoryReader disk(bytes);
        // With LBA 1, every GPT structure is unreadable and the result is read_failed. With
        // kBackupArray, the backup array and header are unreadable while the primary's CRC is
        // broken; the expected fault is then corrupt, not read_failed.
        if (c.unreadable_from_lba) disk.fail_reads(c.unreadable_from_lba * 512, bytes.size());
        const DiskTable table = read_table(disk);
        // The kind stays gpt in every case, including the faulting ones.
        EXPECT_EQ(table.kind, TableKind::gpt);
        if (!c.fault) {
            expect_windows_partitions(table);
        } else {
            ASSERT_FALSE(table.partitions.ok());
            EXPECT_EQ(table.partitions.fault(), *c.fault);
        }
    }
}

// Entry size and array size at their bound pass, one past fails; both copies carry
// the same shape, so a refused shape leaves no copy to fall back on.
TEST(Gpt, EntryArrayBounds) {
    struct Case {
        const char* name;
        GptShape shape;
        bool valid;
    };
    // This many 128-byte entries fill kMaxGptEntryArray exactly; one more passes the bound.
    const std::uint32_t at_limit = static_cast<std::uint32_t>(kMaxGptEntryArray / 128);
    const Case cases[] = {
        {"entry size at limit", {16, kMaxGptEntrySize}, true},
        {"entry size past limit", {16, kMaxGptEntrySize * 2}, false},
        {"entry size not a power of two", {16, 384}, false},
        {"entry size below 128", {16, 64}, false},
        {"array at limit", {at_limit, 128}, true},
        {"array one entry past limit", {at_limit + 1, 128}, false},
        {"no entries", {0, 128}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The disk holds three arrays' worth of bytes at the bound plus 64 sectors.
        const std::uint64_t sectors = 3 * kMaxGptEntryArray / 512 + 64;
        std::vector<GptEntry> entries;
        // The no-entries case leaves the vector empty, so it expects an empty partition list.
        if (c.shape.entry_count > 0) entries.push_back({GptEntry::basic_data, 5000, 5999});
        MemoryReader disk(DiskBuilder(sectors).gpt(entries, c.shape).bytes());
        const DiskTable table = read_partition_table(disk, {512, disk.size()});
        ASSERT_EQ(table.partitions.ok(), c.valid);
        if (c.valid) {
            EXPECT_EQ(table.partitions->size(), entries.size());
        } else {
            EXPECT_EQ(table.partitions.fault(), Fault::corrupt);
        }
    }
}

// A header may claim any count and size: nothing larger than the bound is allocated
// or read, and an array must lie inside the disk.
TEST(Gpt, HugeClaimsAreRefusedWithoutLargeReads) {
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"count 2^32-1", 80, 0xFFFFFFFF},
        {"size 2^31", 84, 0x80000000},
        {"header size 2^32-1", 12, 0xFFFFFFFF},
        {"array past the disk", 72, kDiskSectors},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskBuilder d(kDiskSectors);
        // The same field is overwritten in both the primary header (LBA 1) and the backup header,
        // so neither copy can serve as a fallback. Offsets 80, 84, 12 and 72 are the fields the
        // case names describe.
        d.gpt(windows_entries()).gpt_field(1, c.offset, c.value).gpt_field(kLast, c.offset, c.value);
        MemoryReader disk(d.bytes());
        const DiskTable table = read_table(disk);
        ASSERT_FALSE(table.partitions.ok());
        EXPECT_EQ(table.partitions.fault(), Fault::corrupt);
        // 1024 bytes is two 512-byte sectors, so each claim is refused before any array is read.
        EXPECT_LE(disk.largest_read, 1024u);
    }
}

// The array may end at the disk's last byte; one sector further it does not fit.
TEST(Gpt, ArrayEndingAtTheDiskEnd) {
    for (const bool past : {false, true}) {
        SCOPED_TRACE(past);
        // LBA 4064 plus 32 array sectors ends on LBA 4095, the disk's last sector.
        const std::uint64_t array_lba = kDiskSectors - 32;
        DiskBuilder d(kDiskSectors);
        // Without a backup copy, the primary's verdict is final, so the past case cannot fall
        // back.
        d.gpt(windows_entries(), {.primary_array_lba = array_lba, .backup = false});
        // The array moves to LBA 4065, and its last sector would be 4096, one past the disk.
        if (past) d.gpt_field(1, 72, static_cast<std::uint32_t>(array_lba + 1));
        MemoryReader disk(d.bytes());
        const DiskTable table = read_table(disk);
        if (past) {
            ASSERT_FALSE(table.partitions.ok());
            EXPECT_EQ(table.partitions.fault(), Fault::corrupt);
        } else {
            expect_windows_partitions(table);
        }
    }
}

// Entries are capped by the disk: one running past the end is cut at it, one starting
// past it (or ending before it starts) is left out but keeps its number.
TEST(Gpt, EntriesCappedByTheDisk) {
    // The first entry starts at LBA 4096, past the end, and the second ends before it starts; both
    // are dropped but keep numbers 1 and 2. The last three all end at or beyond LBA 4095, so each
    // is cut to 4095 - 3000 + 1 = 1096 sectors.
    const std::vector<GptEntry> entries = {
        {GptEntry::basic_data, kDiskSectors, kDiskSectors + 10},
        {GptEntry::basic_data, 600, 500},
        {GptEntry::basic_data, 3000, kLast},
        {GptEntry::basic_data, 3000, kDiskSectors},
        {GptEntry::basic_data, 3000, ~std::uint64_t{0}},
    };
    MemoryReader disk(DiskBuilder(kDiskSectors).gpt(entries).bytes());
    const DiskTable table = read_table(disk);
    ASSERT_TRUE(table.partitions.ok());
    ASSERT_EQ(table.partitions->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*table.partitions)[i].number, i + 3);
        EXPECT_EQ((*table.partitions)[i].length, (kDiskSectors - 3000) * 512);
    }
}

TEST(Mbr, PrimariesAndLogicalsInWalkOrder) {
    DiskBuilder d(2048);
    // entry takes the table's sector, slot, type, start and length. The type 0x05 entry in slot 1
    // is the extended partition, spanning LBAs 256..767.
    d.entry(0, 0, 0x07, 64, 64).entry(0, 1, 0x05, 256, 512).entry(0, 2, 0x83, 900, 64);
    d.entry(0, 3, 0x87, 1200, 64);
    // The logical's start is relative to its own table: 256 + 32 = 288. The link 128 is relative
    // to the extended start, giving the next table at LBA 384.
    d.entry(256, 0, 0x83, 32, 32).entry(256, 1, 0x05, 128, 128);  // logicals' types not examined
    d.entry(384, 0, 0x06, 32, 48);
    MemoryReader disk(d.bytes());
    const DiskTable table = read_table(disk);
    EXPECT_EQ(table.kind, TableKind::mbr);
    ASSERT_TRUE(table.partitions.ok());
    const auto& p = *table.partitions;
    ASSERT_EQ(p.size(), 4u);
    // Expected order: slot 0, then the logicals in chain order, then slot 3. The slot 2 primary
    // (type 0x83 at LBA 900) is not expected at all, while the logical of that type is.
    const std::uint64_t starts[] = {64, 256 + 32, 384 + 32, 1200};
    const std::uint8_t types[] = {0x07, 0x83, 0x06, 0x87};
    const bool letters[] = {true, false, true, false};
    for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(p[i].number, i + 1);
        EXPECT_EQ(p[i].start, starts[i] * 512);
        EXPECT_EQ(p[i].type, types[i]);
        EXPECT_FALSE(p[i].gpt);
        EXPECT_EQ(gets_drive_letter(p[i]), letters[i]);
    }
}

TEST(Tables, KindsAndFaults) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t sector_size;
        TableKind kind;
        std::optional<Fault> fault;
    };
    std::vector<std::uint8_t> apple(4096), bsd(4096), sun(4096), unsigned_mbr(4096);
    std::memcpy(apple.data(), "ER", 2);
    std::memcpy(apple.data() + 512, "PM", 2);
    // A 4-byte signature at the start of sector 1.
    std::memcpy(bsd.data() + 512, "\x57\x45\x56\x82", 4);
    sun[508] = 0xDA;
    sun[509] = 0xBE;
    // Type 0xEE goes into the first MBR slot, but no boot signature is written, so no table is
    // recognised.
    unsigned_mbr[446 + 4] = 0xEE;
    const std::vector<Case> cases = {
        {"apple", apple, 512, TableKind::apple, std::nullopt},
        {"bsd", bsd, 512, TableKind::bsd, std::nullopt},
        {"sun", sun, 512, TableKind::sun, std::nullopt},
        {"no signature, even with 0xEE", unsigned_mbr, 512, TableKind::none, std::nullopt},
        {"shorter than a sector", std::vector<std::uint8_t>(511), 512, TableKind::none,
         Fault::read_failed},
        {"sector size 0", apple, 0, TableKind::none, Fault::bad_argument},
        {"sector size 1000", apple, 1000, TableKind::none, Fault::bad_argument},
        {"sector size 128 KiB", apple, 131072, TableKind::none, Fault::bad_argument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryReader disk(c.bytes);
        // A 511-byte disk refuses the first 512-byte read. Sector sizes 0, 1000 and 131072 are
        // refused as bad arguments, and the kind stays none.
        const DiskTable table = read_table(disk, c.sector_size);
        EXPECT_EQ(table.kind, c.kind);
        if (c.fault) {
            ASSERT_FALSE(table.partitions.ok());
            EXPECT_EQ(table.partitions.fault(), *c.fault);
        } else {
            ASSERT_TRUE(table.partitions.ok());
            EXPECT_TRUE(table.partitions->empty());
        }
    }
    EXPECT_EQ(foreign_table_name(TableKind::apple), "Apple partition map");
    // GPT is not a foreign table, so it gets an empty name.
    EXPECT_EQ(foreign_table_name(TableKind::gpt), "");
}

TEST(Crc32, KnownValue) {
    const std::string text = "123456789";
    // 0xCBF43926 is the standard check value of the common CRC-32 for the input "123456789".
    EXPECT_EQ(crc32({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}),
              0xCBF43926u);
}

}  // namespace
}  // namespace tobrin::formats
