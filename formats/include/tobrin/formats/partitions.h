// Partition tables: the MBR with its chain of EBRs, and the GPT behind a protective
// MBR. The walk decodes bytes and asks a ByteReader for every sector it needs.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tobrin/formats/bytes.h"
#include "tobrin/formats/outcome.h"
#include "tobrin/formats/reader.h"

namespace tobrin::formats {

// A disk as its table sees it.
struct DiskShape {
    std::uint32_t sector_size = 512;  // logical sector: a multiple of 512 up to 65536
    std::uint64_t size = 0;           // bytes
};

// What the first sectors of a disk announce. The last three are tables this walk
// recognises but does not read.
enum class TableKind { none, mbr, gpt, apple, bsd, sun };

// "Apple partition map", for messages; empty for none, mbr and gpt.
std::string_view foreign_table_name(TableKind kind);

// A partition the system lists: an MBR entry of a counted type (primary or logical),
// or a GPT "Microsoft basic data" entry.
struct Partition {
    std::uint32_t number = 0;  // 1-based, as the system numbers the partitions of a disk
    std::uint8_t type = 0;     // MBR type byte; 0 for GPT, where the content says the type
    bool gpt = false;
    std::uint64_t start = 0;   // bytes from the disk's first byte
    std::uint64_t length = 0;  // bytes
};

// The system gives a drive letter to the MBR types it mounts and to every GPT basic
// data partition, formatted or not.
bool gets_drive_letter(const Partition& partition);

struct [[nodiscard]] DiskTable {
    TableKind kind = TableKind::none;
    // In walk order. The fault says why a table gave none: bad_argument for an unusable
    // shape, read_failed when sector 0 or every GPT header could not be read, corrupt
    // when every GPT header or entry array failed its checks.
    Outcome<std::vector<Partition>> partitions = std::vector<Partition>{};
};

// Reads the table of a disk. An MBR without its 0x55 0xAA signature holds nothing; an
// MBR holding a protective entry (0xEE, also beside other entries) is read as GPT:
// the header at LBA 1, else the backup header at the last LBA, each with its own
// entry array. Every size is bounded and capped by the disk's size.
DiskTable read_partition_table(ByteReader& disk, DiskShape shape);

// MBR types the walk counts as partitions (fault-tolerant set members carry bit 7).
bool accepted_partition_type(std::uint8_t type);

// Whether sector 0 holds a partition table whose entries fit the disk and follow each
// other; the signature is not required. Removable media without one are taken whole.
bool mbr_table_valid(Bytes sector, std::uint32_t sector_size, std::uint64_t disk_size);

// Whether sector 0 is a signed MBR holding a protective GPT entry.
bool holds_protective_entry(Bytes sector);

// Bounds of a GPT entry array: entries of 128 bytes times a power of two up to
// kMaxGptEntrySize, kMaxGptEntryArray bytes in all.
inline constexpr std::uint32_t kMaxGptEntrySize = 4096;
inline constexpr std::uint64_t kMaxGptEntryArray = 1 << 20;

// The CRC-32 GPT headers and entry arrays carry (reflected, polynomial 0x04C11DB7).
std::uint32_t crc32(Bytes data);

}  // namespace tobrin::formats
