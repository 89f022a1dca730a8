// FAT12/16/32: the boot sector and the geometry it gives, FAT entries and cluster
// chains, directory entries and long-name entries. The variant is chosen once, from
// the cluster count, when the boot sector is decoded; everything after asks it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tobrin/formats/bytes.h"
#include "tobrin/formats/outcome.h"
#include "tobrin/formats/reader.h"

namespace tobrin::formats::fat {

// Boot sector (BIOS parameter block) offsets.
namespace bpb {
inline constexpr std::uint64_t kJump = 0;                // u8: 0xEB, 0xE9 or 0x49
inline constexpr std::uint64_t kBytesPerSector = 11;     // u16
inline constexpr std::uint64_t kSectorsPerCluster = 13;  // u8
inline constexpr std::uint64_t kReservedSectors = 14;    // u16
inline constexpr std::uint64_t kFatCount = 16;           // u8
inline constexpr std::uint64_t kRootEntries = 17;        // u16, 0 on FAT32
inline constexpr std::uint64_t kTotalSectors16 = 19;     // u16
inline constexpr std::uint64_t kMedia = 21;              // u8
inline constexpr std::uint64_t kFatSize16 = 22;          // u16, 0 on FAT32
inline constexpr std::uint64_t kTotalSectors32 = 32;     // u32
inline constexpr std::uint64_t kFatSize32 = 36;          // u32
inline constexpr std::uint64_t kRootCluster = 44;        // u32, FAT32
inline constexpr std::uint64_t kSize = 512;
}  // namespace bpb

enum class Variant { fat12, fat16, fat32 };

// Cluster counts from which a volume is FAT16, FAT32 (the rule every FAT driver uses).
inline constexpr std::uint64_t kMinFat16Clusters = 4085;
inline constexpr std::uint64_t kMinFat32Clusters = 65525;

// What a FAT entry says of the cluster after this one: per variant, and for exFAT's
// table, whose entries keep all 32 bits.
struct EntryCoding {
    unsigned bits;            // 12, 16, 28 or 32 meaningful bits
    std::uint32_t bad;        // the bad-cluster mark; values above it end a chain
};
EntryCoding entry_coding(Variant variant);

// The entry of cluster `c` in a FAT held whole in `fat`, masked to the variant's bits;
// none when it lies past the end of `fat`.
std::optional<std::uint32_t> fat_entry(Variant variant, Bytes fat, std::uint32_t c);

// The boot sector decoded once. All sector numbers are volume-relative.
struct Geometry {
    Variant variant = Variant::fat32;
    std::uint32_t bytes_per_sector = 0;
    std::uint32_t sectors_per_cluster = 0;
    std::uint32_t reserved_sectors = 0;
    std::uint32_t fat_count = 0;
    std::uint32_t root_entries = 0;   // FAT12/16: entries of the fixed root folder
    std::uint32_t total_sectors = 0;  // the 16-bit count, else the 32-bit one
    std::uint32_t fat_sectors = 0;    // the 16-bit FAT size, else the 32-bit one
    std::uint32_t root_cluster = 0;   // FAT32
    std::uint8_t media = 0;

    std::uint32_t bytes_per_cluster() const { return bytes_per_sector * sectors_per_cluster; }
    // First sector of the fixed root folder of FAT12/16; on FAT32, of the data area.
    std::uint64_t root_dir_sector() const;
    // Sectors the fixed root folder fills, its last one counted whole.
    std::uint64_t root_dir_sectors() const;
    std::uint64_t first_data_sector() const;  // where cluster 2 begins
    std::uint64_t cluster_count() const;      // data clusters the volume holds
    // First sector of cluster `c`; none below cluster 2, where no data cluster lies.
    std::optional<std::uint64_t> cluster_sector(std::uint32_t c) const;
};

// Decodes and checks a FAT boot sector (at least 512 bytes): the jump byte, powers of
// two for sector and cluster sizes, non-zero reserved sectors, FATs and total, a known
// media byte, a root folder for FAT12/16 and metadata that fits the volume.
// Fault::corrupt when any of them fails.
Outcome<Geometry> decode_boot_sector(Bytes sector);

// How a chain walk reads the FAT and bounds what it finds.
struct ChainRules {
    Variant variant = Variant::fat32;
    std::uint64_t fat_offset = 0;    // byte offset of the FAT copy, as the reader counts
    std::uint32_t sector_size = 512; // the FAT is read one sector of this size at a time
    std::uint32_t max_cluster = 1;   // the highest cluster a chain may hold
};

// The same for a table of any coding: exFAT's FAT is walked as FAT32's is, with
// 32-bit entries.
struct TableRules {
    EntryCoding coding{};
    std::uint64_t fat_offset = 0;
    std::uint32_t sector_size = 512;
    std::uint32_t max_cluster = 1;
};

// Why a chain ended.
enum class ChainEnd {
    end_mark,      // an end-of-chain value
    bad_cluster,   // the bad-cluster mark has no successor
    free,          // a free entry (0) or the reserved value 1
    out_of_range,  // a cluster number beyond max_cluster
    loop,          // a cluster met before
    read_failed,   // the FAT sector could not be read
};

struct Chain {
    std::vector<std::uint32_t> clusters;  // starts with the start cluster
    ChainEnd end = ChainEnd::end_mark;
};

// What a chain cut short of its end mark stands for when a scan counts what it passed
// over; none for a chain that reached its end mark.
std::optional<Fault> chain_fault(ChainEnd end);

// Follows the chain from `start` as far as it holds: every cluster read so far is kept
// whatever ends it. A start beyond max_cluster has no successor.
Chain follow_chain(ByteReader& fat, const ChainRules& rules, std::uint32_t start);
Chain follow_chain(ByteReader& fat, const TableRules& rules, std::uint32_t start);

// Directory entry (32 bytes).
namespace dirent {
inline constexpr std::uint64_t kName = 0;             // 8 name + 3 extension bytes
inline constexpr std::uint64_t kExtension = 8;
inline constexpr std::uint64_t kAttributes = 11;      // u8
inline constexpr std::uint64_t kCaseFlags = 12;       // u8, Windows NT lower-case marks
inline constexpr std::uint64_t kCreationTenths = 13;  // u8
inline constexpr std::uint64_t kCreationTime = 14;    // u16
inline constexpr std::uint64_t kCreationDate = 16;    // u16
inline constexpr std::uint64_t kAccessDate = 18;      // u16
inline constexpr std::uint64_t kClusterHigh = 20;     // u16, FAT32 only
inline constexpr std::uint64_t kWriteTime = 22;       // u16
inline constexpr std::uint64_t kWriteDate = 24;       // u16
inline constexpr std::uint64_t kClusterLow = 26;      // u16
inline constexpr std::uint64_t kFileSize = 28;        // u32
inline constexpr std::uint64_t kSize = 32;
}  // namespace dirent

inline constexpr std::uint8_t kDeletedMark = 0xE5;
inline constexpr std::uint8_t kEscapedE5 = 0x05;  // a live name beginning with the byte 0xE5
inline constexpr std::uint8_t kLongNameAttributes = 0x0F;
inline constexpr std::uint8_t kVolumeLabel = 0x08;
inline constexpr std::uint8_t kDirectory = 0x10;
inline constexpr std::uint8_t kLowerCaseBase = 0x08;
inline constexpr std::uint8_t kLowerCaseExtension = 0x10;

// One 32-byte directory entry; the span must hold dirent::kSize bytes.
class DirEntry {
  public:
    explicit DirEntry(Bytes bytes) : b_(bytes.first(dirent::kSize)) {}
    std::uint8_t first() const { return b_[0]; }
    std::uint8_t attributes() const { return b_[dirent::kAttributes]; }
    bool is_long_name() const { return (attributes() & 0x3F) == kLongNameAttributes; }
    bool is_deleted() const { return first() == kDeletedMark; }
    bool is_dot() const;  // "." or "..", blank-padded
    // FAT12/16 keep a reserved word at offset 20; only FAT32 counts it.
    std::uint32_t first_cluster(Variant variant) const;
    std::uint32_t size() const { return load_le<std::uint32_t>(b_, dirent::kFileSize); }
    std::uint16_t write_time() const { return load_le<std::uint16_t>(b_, dirent::kWriteTime); }
    std::uint16_t write_date() const { return load_le<std::uint16_t>(b_, dirent::kWriteDate); }
    std::uint16_t access_date() const { return load_le<std::uint16_t>(b_, dirent::kAccessDate); }
    bool lower_case_base() const { return b_[dirent::kCaseFlags] & kLowerCaseBase; }
    bool lower_case_extension() const { return b_[dirent::kCaseFlags] & kLowerCaseExtension; }
    // Bytes 1 to 10 are all 0 or blank: a deleted entry that kept no name.
    bool name_is_blank() const;
    Bytes bytes() const { return b_; }

  private:
    Bytes b_;
};

// ASCII letters of `text[from, to)` in lower case, as Windows NT shows a base or
// extension marked lower-case.
void lower_ascii(std::string& text, std::size_t from, std::size_t to);

// Long-name entry (32 bytes, attributes 0x0F).
namespace lfn {
inline constexpr std::uint64_t kSequence = 0;  // u8; 0x40 marks the last entry of a name
inline constexpr std::uint64_t kChecksum = 13;  // u8, of the short entry's 11 name bytes
inline constexpr std::uint64_t kCluster = 26;   // u16, always 0
inline constexpr std::array<std::uint64_t, 13> kChars = {1,  3,  5,  7,  9,  14, 16,
                                                         18, 20, 22, 24, 28, 30};
}  // namespace lfn

// Consecutive long-name entries from `offset` in `folder`.
std::uint64_t long_name_run_length(Bytes folder, std::uint64_t offset);

// Appends the characters of the long-name entries in `run` (in folder order), from the
// entry nearest the short entry back to the first, passing over entries whose cluster
// word is not 0; terminators and padding are kept.
void append_long_name(Bytes run, std::u16string& out);

// `text` up to its first NUL.
std::u16string_view until_nul(std::u16string_view text);

// The checksum a long name carries of its short entry's 11 name bytes.
std::uint8_t short_name_checksum(Bytes short_entry);

// The long-name entries of `run` belong to `short_entry`: every one carries its
// checksum. A deleted short entry lost its first byte, and some first byte gives any
// checksum, so there the entries need only agree with each other.
bool long_name_binds(Bytes run, const DirEntry& short_entry);

}  // namespace tobrin::formats::fat
