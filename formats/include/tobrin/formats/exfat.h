// exFAT: the boot region and the geometry it gives (the backup region at sector 12
// read when the main one fails), the FAT and its chains, the allocation bitmap, and
// directory entry sets (File, Stream Extension, File Name, Volume Label, Allocation
// Bitmap, Up-case Table) bound by their secondary count and verified by their checksum.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tobrin/formats/bytes.h"
#include "tobrin/formats/fat.h"
#include "tobrin/formats/outcome.h"
#include "tobrin/formats/reader.h"

namespace tobrin::formats::exfat {

// ---- Boot region -------------------------------------------------------------------
namespace boot {
inline constexpr std::uint64_t kFileSystemName = 3;            // 8 bytes, "EXFAT   "
inline constexpr std::uint64_t kMustBeZero = 11;               // 53 bytes where FAT keeps its BPB
inline constexpr std::uint64_t kPartitionOffset = 64;          // u64, sectors
inline constexpr std::uint64_t kVolumeLength = 72;             // u64, sectors
inline constexpr std::uint64_t kFatOffset = 80;                // u32, sectors
inline constexpr std::uint64_t kFatLength = 84;                // u32, sectors
inline constexpr std::uint64_t kClusterHeapOffset = 88;        // u32, sectors
inline constexpr std::uint64_t kClusterCount = 92;             // u32
inline constexpr std::uint64_t kRootCluster = 96;              // u32
inline constexpr std::uint64_t kSerialNumber = 100;            // u32
inline constexpr std::uint64_t kRevision = 104;                // u16, major.minor
inline constexpr std::uint64_t kVolumeFlags = 106;             // u16, outside the checksum
inline constexpr std::uint64_t kBytesPerSectorShift = 108;     // u8, 9 to 12
inline constexpr std::uint64_t kSectorsPerClusterShift = 109;  // u8, up to 25 - the above
inline constexpr std::uint64_t kFatCount = 110;                // u8, 1 or 2
inline constexpr std::uint64_t kPercentInUse = 112;            // u8, outside the checksum
inline constexpr std::uint64_t kSignature = 510;               // u16, 0xAA55
inline constexpr std::uint64_t kSize = 512;
static_assert(kMustBeZero + 53 == kPartitionOffset);
static_assert(kPercentInUse < kSignature && kSignature + 2 == kSize);

// A region: the boot sector, 8 extended boot sectors, OEM parameters, a reserved sector
// and the checksum sector.
inline constexpr std::uint64_t kRegionSectors = 12;
inline constexpr std::uint64_t kChecksumSector = 11;    // the region's checksum, repeated
inline constexpr std::uint64_t kBackupSector = 12;      // where the backup region begins
inline constexpr std::uint16_t kSecondFatActive = 0x1;  // VolumeFlags bit 0
}  // namespace boot

// exFAT's FAT: all 32 bits of an entry count; values above the bad mark end a chain.
inline constexpr fat::EntryCoding kFatCoding{32, 0xFFFFFFF7};

// The boot sector decoded and checked once. Sector numbers are volume-relative.
struct Geometry {
    std::uint32_t bytes_per_sector = 0;
    std::uint32_t sectors_per_cluster = 0;
    std::uint64_t partition_offset = 0;  // sectors; 0 where the formatter did not record it
    std::uint64_t volume_length = 0;     // sectors
    std::uint32_t fat_offset = 0;        // sectors
    std::uint32_t fat_length = 0;        // sectors per FAT
    std::uint32_t fat_count = 1;
    std::uint32_t cluster_heap_offset = 0;  // sectors
    std::uint32_t cluster_count = 0;
    std::uint32_t root_cluster = 0;
    std::uint32_t serial_number = 0;
    std::uint16_t volume_flags = 0;
    bool from_backup = false;  // the main region failed; this came from sector 12 on

    std::uint32_t bytes_per_cluster() const { return bytes_per_sector * sectors_per_cluster; }
    std::uint64_t volume_bytes() const { return volume_length * bytes_per_sector; }
    std::uint32_t max_cluster() const { return cluster_count + 1; }
    // Byte offset of the FAT in use: the second one when there are two and VolumeFlags
    // says so.
    std::uint64_t active_fat_offset() const;
    // Byte offset of cluster `c`; none outside 2 to max_cluster().
    std::optional<std::uint64_t> cluster_offset(std::uint32_t c) const;
    // `length` bytes from cluster `first` on, cluster after cluster, lie in the heap.
    bool holds_contiguous(std::uint32_t first, std::uint64_t length) const;
    // How a chain walk reads the active FAT through a reader of the volume's bytes.
    fat::TableRules fat_rules() const;
};

// Decodes and checks a boot sector (at least 512 bytes): the name "EXFAT   ", zeros where
// FAT keeps its BPB, the 0xAA55 signature, sector size 512 to 4096, clusters up to
// 32 MiB, a volume whose bytes a 64-bit count holds, one or two FATs behind the boot
// regions, each long enough for every cluster and ending before the cluster heap, the
// heap inside the volume, at most 0xFFFFFFF5 clusters and the root folder among them.
// Fault::corrupt when any of them fails.
Outcome<Geometry> decode_boot_sector(Bytes sector);

// The checksum of a boot region's first 11 sectors (`sectors` holds exactly them),
// VolumeFlags and PercentInUse left out: the system changes those without rewriting it.
std::uint32_t boot_checksum(Bytes sectors);

// A whole region (12 sectors of the boot sector's size): the boot sector's checks, and
// every 32-bit word of sector 11 equal to the checksum of sectors 0 to 10.
Outcome<Geometry> decode_boot_region(Bytes region);

// The main boot region at offset 0 of `volume`, or when it fails the backup region at
// sector 12 (tried at each sector size, which must agree with its own boot sector).
// When both fail, the main region's fault.
Outcome<Geometry> read_boot_region(ByteReader& volume);

// ---- FAT and allocation bitmap -----------------------------------------------------
// The FAT chain from `start` (a file stored with the FAT, a folder, the bitmap, the
// up-case table, the root folder), read through a reader of the volume's bytes.
fat::Chain follow_chain(ByteReader& volume, const Geometry& geometry, std::uint32_t start);

// Whether cluster `c` is in use by the allocation bitmap `bitmap` (bit c - 2); none
// below cluster 2 or past the bitmap's bytes.
std::optional<bool> cluster_in_use(Bytes bitmap, std::uint32_t c);

// ---- Directory entries -------------------------------------------------------------
namespace entry {
inline constexpr std::uint64_t kType = 0;  // u8: type code, importance, category, in use
inline constexpr std::uint64_t kSize = 32;
}  // namespace entry

inline constexpr std::uint8_t kInUse = 0x80;  // entry type bit 7; deleting clears it
inline constexpr std::uint8_t kEndOfDirectory = 0x00;
inline constexpr std::uint8_t kAllocationBitmap = 0x81;
inline constexpr std::uint8_t kUpcaseTable = 0x82;
inline constexpr std::uint8_t kVolumeLabel = 0x83;
inline constexpr std::uint8_t kFile = 0x85;
inline constexpr std::uint8_t kStreamExtension = 0xC0;
inline constexpr std::uint8_t kFileName = 0xC1;

// An entry's type with its in-use bit set: the same for a live and a deleted entry.
constexpr std::uint8_t type_of(Bytes entry) {
    return static_cast<std::uint8_t>(entry[entry::kType] | kInUse);
}
constexpr bool in_use(Bytes entry) {
    return entry[entry::kType] & kInUse;
}

// File entry (primary, leads a set).
namespace file {
inline constexpr std::uint64_t kSecondaryCount = 1;      // u8: entries after this one, 2 to 18
inline constexpr std::uint64_t kSetChecksum = 2;         // u16, over the whole set
inline constexpr std::uint64_t kAttributes = 4;          // u16
inline constexpr std::uint64_t kCreated = 8;             // u32 timestamp
inline constexpr std::uint64_t kModified = 12;           // u32
inline constexpr std::uint64_t kAccessed = 16;           // u32
inline constexpr std::uint64_t kCreated10ms = 20;        // u8, 0 to 199
inline constexpr std::uint64_t kModified10ms = 21;       // u8
inline constexpr std::uint64_t kCreatedUtcOffset = 22;   // u8
inline constexpr std::uint64_t kModifiedUtcOffset = 23;  // u8
inline constexpr std::uint64_t kAccessedUtcOffset = 24;  // u8
static_assert(kAccessedUtcOffset < entry::kSize);
inline constexpr std::uint16_t kDirectory = 0x10;
inline constexpr unsigned kMinSecondaries = 2;   // the stream extension and one name entry
inline constexpr unsigned kMaxSecondaries = 18;  // ... and 17 name entries of 15 characters
}  // namespace file

// Stream Extension entry (the set's first secondary).
namespace stream {
inline constexpr std::uint64_t kFlags = 1;            // u8
inline constexpr std::uint64_t kNameLength = 3;       // u8, UTF-16 units
inline constexpr std::uint64_t kNameHash = 4;         // u16
inline constexpr std::uint64_t kValidDataLength = 8;  // u64
inline constexpr std::uint64_t kFirstCluster = 20;    // u32
inline constexpr std::uint64_t kDataLength = 24;      // u64
static_assert(kDataLength + 8 == entry::kSize);
inline constexpr std::uint8_t kAllocationPossible = 0x1;
inline constexpr std::uint8_t kNoFatChain = 0x2;
}  // namespace stream

// File Name entry: 15 UTF-16 units from offset 2.
namespace name {
inline constexpr std::uint64_t kChars = 2;
inline constexpr std::uint64_t kCharsPerEntry = 15;
inline constexpr std::uint64_t kMaxLength = 255;
static_assert(kChars + 2 * kCharsPerEntry == entry::kSize);
}  // namespace name

// Volume Label, Allocation Bitmap and Up-case Table entries.
namespace label {
inline constexpr std::uint64_t kCharacterCount = 1;  // u8, up to 11
inline constexpr std::uint64_t kChars = 2;
inline constexpr std::uint64_t kMaxLength = 11;
}  // namespace label
namespace allocation {
inline constexpr std::uint64_t kFlags = 1;  // u8: bit 0, the bitmap of the second FAT
}  // namespace allocation
namespace upcase {
inline constexpr std::uint64_t kTableChecksum = 4;  // u32
}  // namespace upcase
// Where the bitmap and up-case entries, like the stream extension, place their data.
namespace placed {
inline constexpr std::uint64_t kFirstCluster = stream::kFirstCluster;  // u32
inline constexpr std::uint64_t kDataLength = stream::kDataLength;      // u64
}  // namespace placed

// The checksum a set carries at bytes 2 and 3 of its File entry, over `set` (every entry
// of the set, those two bytes left out). In-use bits are counted as set: that is how a
// deleted set was written before deleting cleared them.
std::uint16_t set_checksum(Bytes set);

// A timestamp as an entry keeps it: the local date and time in two-second steps, the
// 10 ms increment that adds up to 1.99 s to it, and the offset from UTC when the entry
// records one.
struct Timestamp {
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;  // local
    int millisecond = 0;
    std::optional<int> utc_offset_minutes;  // none: the entry names no zone

    // Seconds since 1970-01-01 00:00 UTC; none without a UTC offset.
    std::optional<std::int64_t> unix_seconds() const;
};

// None for a field out of range (month 0, 30 February, an increment above 199): a
// time the file system never wrote.
std::optional<Timestamp> decode_timestamp(std::uint32_t stamp, std::uint8_t increment_10ms,
                                          std::uint8_t utc_offset);

// A File entry's set: what the engines need of a live or deleted file or folder.
struct FileSet {
    bool deleted = false;           // the File entry's in-use bit is clear
    std::uint32_t entry_count = 0;  // the File entry and its secondaries
    std::uint16_t attributes = 0;
    std::optional<Timestamp> modified, accessed;
    std::u16string name;
    bool allocation_possible = false;
    bool no_fat_chain = false;  // the data lies contiguous from first_cluster; no FAT chain
    std::uint32_t first_cluster = 0;
    std::uint64_t valid_data_length = 0;  // bytes past it read as zeros
    std::uint64_t data_length = 0;

    bool is_directory() const { return attributes & file::kDirectory; }
};

// The set that the File entry at the start of `entries` leads. Corrupt when the set does
// not fit `entries`, its secondary count lies outside 2 to 18, its checksum fails, its
// first secondary is no stream extension or its name entries do not follow it (as many
// as the name length needs, 1 to 255 units), their in-use bits differ from the File
// entry's, or the valid data length exceeds the data length.
Outcome<FileSet> decode_file_set(Bytes entries);

// A stretch of a file's clusters, in file order.
struct ClusterRun {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// Where a file's or folder's bytes lie: runs of as many clusters as its data length
// needs (none when it is empty).
struct Placement {
    std::vector<ClusterRun> runs;
    // Why its FAT chain ended before its data length did, the rest taken contiguous
    // after the chain's last cluster: what deleting leaves of a file that had a chain,
    // whose entries are cleared. None when the chain or NoFatChain covered it all.
    std::optional<fat::ChainEnd> chain_cut;
};

// The clusters of `file`: contiguous from its first cluster when it says NoFatChain,
// otherwise along its FAT chain while that holds and contiguous after it. Corrupt when
// a cluster it needs lies outside the heap; read_failed when the FAT cannot be read.
Outcome<Placement> place(ByteReader& volume, const Geometry& geometry, const FileSet& file);

// The byte extents of a placement's runs, in file order.
std::vector<Extent> extents_of(const Placement& placement, const Geometry& geometry);

// The volume label; corrupt when its count exceeds 11.
Outcome<std::u16string> decode_volume_label(Bytes entry);

// Where the allocation bitmap or the up-case table lies.
struct Stream {
    std::uint32_t first_cluster = 0;
    std::uint64_t data_length = 0;
};
struct AllocationBitmap : Stream {
    bool second_fat = false;  // the bitmap of the second FAT (TexFAT volumes)
};
// The bitmap's clusters must hold one bit for every cluster of the volume; corrupt
// otherwise or when its first cluster lies outside the heap.
Outcome<AllocationBitmap> decode_allocation_bitmap(Bytes entry, const Geometry& geometry);
struct UpcaseTable : Stream {
    std::uint32_t table_checksum = 0;
};
// Corrupt when the table is empty or its first cluster lies outside the heap.
Outcome<UpcaseTable> decode_upcase_table(Bytes entry, const Geometry& geometry);

// A folder's entries in order, up to its end-of-directory entry. A File entry, live or
// deleted, comes with its set decoded; a set that fails is counted in passed_over() and
// the walk goes on at the entry after its File entry, guessing nothing about its length.
// Every other entry is handed over alone: the other primaries (bitmap, up-case, label)
// have no secondaries, and a secondary outside a set is a remnant of an older one.
class DirectoryWalk {
  public:
    explicit DirectoryWalk(Bytes directory) : directory_(directory) {}

    struct Item {
        std::uint64_t offset = 0;     // of the entry in the folder's bytes
        Bytes entry;                  // its 32 bytes
        std::optional<FileSet> file;  // for a File entry whose set holds
    };
    std::optional<Item> next();

    const PassedOver& passed_over() const { return passed_over_; }
    bool reached_end_mark() const { return end_mark_; }

  private:
    Bytes directory_;
    std::uint64_t offset_ = 0;
    PassedOver passed_over_;
    bool end_mark_ = false;
};

}  // namespace tobrin::formats::exfat
