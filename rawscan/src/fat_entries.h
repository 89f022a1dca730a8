// FAT32 evidence the raw engine weighs: FAT signatures, plausible directory
// entries, names, and the cluster sizes a partition of a given size would use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tobrin/formats/bytes.h"
#include "tobrin/formats/fat.h"

namespace rawscan::fat32 {

namespace fat = tobrin::formats::fat;
using fat::DirEntry;
namespace entry = fat::dirent;

inline constexpr std::uint64_t kEntrySize = fat::dirent::kSize;
// The raw engine reads FAT32 partitions only.
inline constexpr fat::Variant kVariant = fat::Variant::fat32;
inline constexpr std::uint8_t kMaxLongNameEntries = 20;
inline constexpr std::size_t kMaxLongNameChars = 20 * 13;

// "Now" as a DOS stamp (date in the high half), for rejecting entries from the future.
struct DosNow {
    std::uint32_t stamp = 0;
    std::uint32_t year = 0;
};
DosNow dos_now();

bool has_fat_signature(tobrin::Bytes sector);

bool passes_time_test(const DirEntry& e, const DosNow& now);
bool passes_short_entry_test(const DirEntry& e, std::uint64_t partition_sectors, const DosNow& now);
// The first entry of `sectors` (one sector, or two when a long-name run may cross
// into the next) looks like the start of a directory.
bool looks_like_directory(tobrin::Bytes sectors, std::uint64_t partition_sectors,
                          const DosNow& now);
// Whether looks_like_directory needs the sector after this one as well.
bool needs_second_sector(tobrin::Bytes sector);

// The 8.3 name as shown: a deleted entry's first byte as "_", OEM bytes converted, a
// base or extension marked lower-case (byte 12) in lower case.
std::string short_name(const DirEntry& e);

// The long name of the run of long-name entries at `offset` in `directory`, and how
// many entries the run holds. nullopt when the run is longer than 20 entries, runs to
// the end of `directory`, or does not carry the checksum of the short entry after it.
struct LongName {
    std::string name;
    std::uint64_t entries = 0;
};
std::optional<LongName> assemble_long_name(tobrin::Bytes directory, std::uint64_t offset);
using fat::long_name_run_length;

// Cluster size a partition of `length` bytes would get when formatted; 0 for none.
std::uint64_t default_cluster_size(std::uint64_t length);
// Sectors per cluster from the number of sectors one FAT sector describes; 0 for none.
std::uint64_t corrected_sectors_per_cluster(double estimate);

}  // namespace rawscan::fat32
