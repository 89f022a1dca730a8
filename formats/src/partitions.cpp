/*
 * Finds the partitions on a disk read through a ByteReader and reports which kind of table holds
 * them. read_partition_table reads sector 0 first. A protective entry sends it to the GPT path,
 * which tries the header at LBA 1 and then the backup at the last LBA, each checked by CRC-32. A
 * bare MBR signature sends it to MbrWalk, which follows extended chains; otherwise foreign_kind
 * looks for other systems' labels. Offsets and lengths come out in bytes.
 */
#include "tobrin/formats/partitions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>

namespace tobrin::formats {
namespace {

// MBR and EBR sector: four 16-byte entries, then the signature.
namespace mbr {
constexpr std::uint64_t kTable = 446;
constexpr std::uint64_t kEntrySize = 16;
constexpr std::uint64_t kType = 4;       // 1 byte
constexpr std::uint64_t kStartLba = 8;   // 4 bytes
constexpr std::uint64_t kSectors = 12;   // 4 bytes
constexpr std::uint64_t kSignature = 510;
constexpr std::uint8_t kProtective = 0xEE;
}  // namespace mbr

// GPT header, at LBA 1 and (the backup) at the disk's last LBA.
namespace gpt {
constexpr std::uint64_t kSignature = 0;     // "EFI PART"
constexpr std::uint64_t kHeaderSize = 12;   // 4 bytes
constexpr std::uint64_t kHeaderCrc = 16;    // 4 bytes, over kHeaderSize bytes with itself zeroed
constexpr std::uint64_t kMyLba = 24;        // 8 bytes
constexpr std::uint64_t kEntriesLba = 72;   // 8 bytes
constexpr std::uint64_t kEntryCount = 80;   // 4 bytes
constexpr std::uint64_t kEntrySize = 84;    // 4 bytes
constexpr std::uint64_t kEntriesCrc = 88;   // 4 bytes
constexpr std::uint32_t kMinHeaderSize = 92;
// Entry: type GUID, partition GUID, first and last LBA (inclusive), attributes, name.
constexpr std::uint64_t kTypeGuid = 0;      // 16 bytes
constexpr std::uint64_t kFirstLba = 32;     // 8 bytes
constexpr std::uint64_t kLastLba = 40;      // 8 bytes
constexpr std::uint32_t kMinEntrySize = 128;
// EBD0A0A2-B9E5-4433-87C0-68B6B72699C7 as stored: the first three fields little-endian.
constexpr std::array<std::uint8_t, 16> kBasicData = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9,
                                                     0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6,
                                                     0xB7, 0x26, 0x99, 0xC7};
}  // namespace gpt

// A chain of logical drives longer than this is taken to loop.
constexpr std::size_t kMaxExtendedLinks = 128;

struct MbrEntry {
    std::uint8_t type;
    std::uint32_t start_lba;
    std::uint32_t sectors;
};

// Entries start at byte 446 and lie 16 bytes apart, so slot 2 is read from byte 478.
MbrEntry mbr_entry(Bytes sector, int slot) {
    const std::uint64_t at = mbr::kTable + mbr::kEntrySize * static_cast<std::uint64_t>(slot);
    return {load_le<std::uint8_t>(sector, at + mbr::kType),
            load_le<std::uint32_t>(sector, at + mbr::kStartLba),
            load_le<std::uint32_t>(sector, at + mbr::kSectors)};
}

bool is_extended(std::uint8_t type) {
    return type == 0x05 || type == 0x0F;
}

bool has_signature(Bytes sector) {
    return load_le<std::uint16_t>(sector, mbr::kSignature) == 0xAA55;
}

// Rejecting zero here matters because the table readers divide the disk size by sector_size.
bool usable(DiskShape shape) {
    return shape.sector_size != 0 && shape.sector_size % 512 == 0 && shape.sector_size <= 65536;
}

// Types the system mounts and gives a drive letter.
bool mountable_type(std::uint8_t type) {
    switch (type) {
        case 0x01:
        case 0x04:
        case 0x06:
        case 0x07:
        case 0x0B:
        case 0x0C:
        case 0x0E:
            return true;
        default:
            return false;
    }
}

Outcome<std::vector<std::uint8_t>> read_bytes(ByteReader& disk, std::uint64_t offset,
                                              std::uint64_t length) {
    std::vector<std::uint8_t> bytes(length);
    if (const auto read = disk.read(offset, bytes); !read) return read.fault();
    return bytes;
}

// The primaries in table order, each extended entry replaced by its chain of logicals.
class MbrWalk {
  public:
    MbrWalk(ByteReader& disk, std::uint32_t sector_size) : disk_(disk), sector_size_(sector_size) {}

    // An extended entry is replaced in place by its logicals, so numbering follows table order.
    // The list is moved out of the walker, so walk gives its result once.
    std::vector<Partition> walk(Bytes sector0) {
        for (int slot = 0; slot < 4; ++slot) {
            const MbrEntry e = mbr_entry(sector0, slot);
            if (e.sectors == 0) continue;
            if (accepted_partition_type(e.type)) {
                append(e.type, e.start_lba, e.sectors);
            } else if (is_extended(e.type)) {
                walk_extended(e.start_lba);
            }
        }
        return std::move(partitions_);
    }

  private:
    // number is 1-based over all partitions appended so far: two primaries, then an extended entry
    // with three logicals, give 1 to 5. Byte values are computed in 64 bits.
    void append(std::uint8_t type, std::uint64_t start_lba, std::uint32_t sectors) {
        const auto number = static_cast<std::uint32_t>(partitions_.size() + 1);
        partitions_.push_back({number, type, false, start_lba * sector_size_,
                               std::uint64_t{sectors} * sector_size_});
    }

    // A logical drive's type is not examined: every non-empty first entry counts.
    void walk_extended(std::uint64_t base) {
        // seen ends a chain that returns to an EBR already read; kMaxExtendedLinks ends one that
        // never repeats.
        std::set<std::uint64_t> seen;
        std::uint64_t ebr = base;
        while (seen.size() < kMaxExtendedLinks && seen.insert(ebr).second) {
            const auto sector = read_bytes(disk_, ebr * sector_size_, sector_size_);
            if (!sector || !has_signature(*sector)) return;
            const MbrEntry logical = mbr_entry(*sector, 0);
            // A logical drive's start is relative to its own EBR, while the link's start is
            // relative to base. For base 1000, a link at 50 and a logical at 63, the second drive
            // starts at LBA 1113.
            if (logical.sectors != 0) append(logical.type, logical.start_lba + ebr, logical.sectors);
            const MbrEntry link = mbr_entry(*sector, 1);
            // An empty or non-extended second entry ends the chain, as does an unreadable EBR
            // above.
            if (!is_extended(link.type) || link.sectors == 0) return;
            ebr = base + link.start_lba;
        }
    }

    ByteReader& disk_;
    std::uint64_t sector_size_;
    std::vector<Partition> partitions_;
};

struct GptHeader {
    std::uint64_t entries_lba = 0;
    std::uint32_t entry_count = 0;
    std::uint32_t entry_size = 0;
    std::uint32_t entries_crc = 0;
    std::uint64_t array_bytes() const { return std::uint64_t{entry_count} * entry_size; }
};

bool header_crc_matches(Bytes sector, std::uint32_t header_size) {
    std::vector<std::uint8_t> header(sector.begin(), sector.begin() + header_size);
    std::fill_n(header.begin() + gpt::kHeaderCrc, 4, 0);
    return crc32(header) == load_le<std::uint32_t>(sector, gpt::kHeaderCrc);
}

bool entry_size_valid(std::uint32_t size) {
    // size & (size - 1) is zero only for powers of two, so 384 fails whatever the limit.
    return size >= gpt::kMinEntrySize && size <= kMaxGptEntrySize && (size & (size - 1)) == 0;
}

// A header that names itself at `lba`, checks out and whose entry array fits the disk.
std::optional<GptHeader> decode_gpt_header(Bytes sector, std::uint64_t lba, DiskShape shape) {
    const std::uint32_t header_size = load_le<std::uint32_t>(sector, gpt::kHeaderSize);
    // The order matters: header_crc_matches runs only once header_size is known to lie between 92
    // and the sector size. kMyLba must equal lba, so a header read from the wrong place is
    // refused.
    if (std::memcmp(sector.data() + gpt::kSignature, "EFI PART", 8) != 0 ||
        header_size < gpt::kMinHeaderSize || header_size > sector.size() ||
        !header_crc_matches(sector, header_size) ||
        load_le<std::uint64_t>(sector, gpt::kMyLba) != lba) {
        return std::nullopt;
    }
    const GptHeader h{load_le<std::uint64_t>(sector, gpt::kEntriesLba),
                      load_le<std::uint32_t>(sector, gpt::kEntryCount),
                      load_le<std::uint32_t>(sector, gpt::kEntrySize),
                      load_le<std::uint32_t>(sector, gpt::kEntriesCrc)};
    const std::uint64_t disk_sectors = shape.size / shape.sector_size;
    // entries_lba < disk_sectors is tested first so the subtraction cannot wrap. For 1000 sectors
    // of 512 bytes with entries at LBA 2, the array may take up to 998 × 512 = 510976 bytes.
    const bool array_fits = h.entries_lba != 0 && h.entries_lba < disk_sectors &&
                            h.array_bytes() <= (disk_sectors - h.entries_lba) * shape.sector_size;
    if (!entry_size_valid(h.entry_size) || h.array_bytes() > kMaxGptEntryArray || !array_fits) {
        return std::nullopt;
    }
    return h;
}

// Basic data entries of an array, numbered by their place among the non-empty entries.
std::vector<Partition> basic_data_partitions(Bytes array, const GptHeader& h, DiskShape shape) {
    const std::uint64_t disk_sectors = shape.size / shape.sector_size;
    std::vector<Partition> partitions;
    std::uint32_t number = 0;
    // Only the first 48 bytes of each entry are read; a trailing partial entry is skipped.
    for (std::uint64_t at = 0; at + h.entry_size <= array.size(); at += h.entry_size) {
        const Bytes type = array.subspan(at + gpt::kTypeGuid, 16);
        if (std::all_of(type.begin(), type.end(), [](std::uint8_t b) { return b == 0; })) continue;
        // number counts every non-empty entry, so a basic data entry that is the third non-empty
        // one is numbered 3 even when the two before it are other types.
        ++number;
        if (!std::equal(type.begin(), type.end(), gpt::kBasicData.begin())) continue;
        const std::uint64_t first = load_le<std::uint64_t>(array, at + gpt::kFirstLba);
        const std::uint64_t last = load_le<std::uint64_t>(array, at + gpt::kLastLba);
        // Reversed entries and ones starting past the disk are dropped. One running past the end
        // is cut at the last sector: first 900, last 1200 on a 1000-sector disk gives 100 sectors.
        if (first > last || first >= disk_sectors) continue;
        const std::uint64_t end = std::min(last, disk_sectors - 1) + 1;
        partitions.push_back(
            {number, 0, true, first * shape.sector_size, (end - first) * shape.sector_size});
    }
    return partitions;
}

// One copy of the GPT: its header at `lba` and the entry array it names.
Outcome<std::vector<Partition>> read_gpt_copy(ByteReader& disk, std::uint64_t lba,
                                              DiskShape shape) {
    const auto sector = read_bytes(disk, lba * shape.sector_size, shape.sector_size);
    if (!sector) return sector.fault();
    const auto header = decode_gpt_header(*sector, lba, shape);
    if (!header) return Fault::corrupt;
    const auto array =
        read_bytes(disk, header->entries_lba * shape.sector_size, header->array_bytes());
    if (!array) return array.fault();
    // The CRC covers all array_bytes() bytes the header declares, not only the entries parsed.
    if (crc32(*array) != header->entries_crc) return Fault::corrupt;
    return basic_data_partitions(*array, *header, shape);
}

// The primary copy, else the backup; corrupt when either copy was found damaged.
Outcome<std::vector<Partition>> read_gpt(ByteReader& disk, DiskShape shape) {
    const std::uint64_t last_lba = shape.size / shape.sector_size - 1;
    auto primary = read_gpt_copy(disk, 1, shape);
    // With two sectors or fewer there is no separate last LBA for a backup, so the primary's fault
    // is returned as is.
    if (primary || last_lba <= 1) return primary;
    auto backup = read_gpt_copy(disk, last_lba, shape);
    if (backup) return backup;
    // If either copy was read but failed its checks, the table is reported as damaged rather than
    // unreadable.
    const bool damaged = primary.fault() == Fault::corrupt || backup.fault() == Fault::corrupt;
    return damaged ? Fault::corrupt : Fault::read_failed;
}

// Tables of other systems, recognised in the first 1024 bytes of a disk without an MBR.
TableKind foreign_kind(ByteReader& disk) {
    const auto head = read_bytes(disk, 0, 1024);
    if (!head) return TableKind::none;
    const Bytes b = *head;
    // The first match wins; only fixed offsets in the first two 512-byte sectors are examined.
    if (b[0] == 'E' && b[1] == 'R' && b[512] == 'P' && b[513] == 'M') return TableKind::apple;
    if (load_le<std::uint32_t>(b, 512) == 0x82564557) return TableKind::bsd;  // disklabel, sector 1
    if (b[508] == 0xDA && b[509] == 0xBE) return TableKind::sun;
    return TableKind::none;
}

}  // namespace

std::string_view foreign_table_name(TableKind kind) {
    switch (kind) {
        case TableKind::apple:
            return "Apple partition map";
        case TableKind::bsd:
            return "BSD disklabel";
        case TableKind::sun:
            return "Sun disk label";
        case TableKind::none:
        case TableKind::mbr:
        case TableKind::gpt:
            break;
    }
    return {};
}

bool gets_drive_letter(const Partition& partition) {
    // GPT partitions always qualify, MBR ones only through mountable_type. A type accepted only by
    // the bit-7 rule below is listed but gets no drive letter.
    return partition.gpt || mountable_type(partition.type);
}

bool accepted_partition_type(std::uint8_t type) {
    // With bit 7 set, the low six bits are matched against 6, 7, 11 and 12 and bit 6 is ignored.
    // So 0x87 and 0xC7 both pass, while 0x47 does not.
    const std::uint8_t low = type & 0x3F;
    return mountable_type(type) || ((type & 0x80) && (low == 6 || low == 7 || low == 11 || low == 12));
}

bool holds_protective_entry(Bytes sector) {
    if (!has_signature(sector)) return false;
    for (int slot = 0; slot < 4; ++slot) {
        if (mbr_entry(sector, slot).type == mbr::kProtective) return true;
    }
    return false;
}

// Each non-empty entry needs a known type, a length and a start no larger than the disk, and must
// not start before the previous entry's last sector; a table with no entries fails. Entries at LBA
// 63 with 1000 sectors, then LBA 1062, pass; a second start of 1000 fails.
bool mbr_table_valid(Bytes sector, std::uint32_t sector_size, std::uint64_t disk_size) {
    if (sector.size() < 512) return false;
    bool any = false;
    std::uint64_t previous_last = 0;
    for (int slot = 0; slot < 4; ++slot) {
        const MbrEntry e = mbr_entry(sector, slot);
        if (e.sectors == 0) continue;
        const bool fits_disk = std::uint64_t{e.sectors} * sector_size <= disk_size &&
                               std::uint64_t{e.start_lba} * sector_size <= disk_size;
        const bool known = accepted_partition_type(e.type) || is_extended(e.type);
        if (!fits_disk || !known || (any && e.start_lba < previous_last)) return false;
        previous_last = std::uint64_t{e.start_lba} + e.sectors - 1;
        any = true;
    }
    return any;
}

DiskTable read_partition_table(ByteReader& disk, DiskShape shape) {
    if (!usable(shape)) return {TableKind::none, Fault::bad_argument};
    const auto sector0 = read_bytes(disk, 0, shape.sector_size);
    if (!sector0) return {TableKind::none, sector0.fault()};
    // The protective check comes first because such a sector 0 also carries the MBR signature and
    // would otherwise be walked as an MBR.
    if (holds_protective_entry(*sector0)) return {TableKind::gpt, read_gpt(disk, shape)};
    if (!has_signature(*sector0)) return {foreign_kind(disk)};
    return {TableKind::mbr, MbrWalk(disk, shape.sector_size).walk(*sector0)};
}

std::uint32_t crc32(Bytes data) {
    static constexpr auto kTable = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // This is the reflected CRC-32 with polynomial 0xEDB88320, built once at compile time;
            // each entry is the remainder for one byte value.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return table;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t b : data) crc = kTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    // The value starts and ends as all-ones, so empty input yields 0.
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace tobrin::formats
