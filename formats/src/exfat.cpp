/*
 * Decodes exFAT on-disk structures from bytes, asking a ByteReader only for the boot region and
 * for FAT chains. read_boot_region tries the main boot region, then a backup, checking each
 * through decode_boot_sector and decode_boot_region, and the resulting Geometry maps cluster
 * numbers to byte offsets for everything after it. DirectoryWalk::next steps through a directory's
 * entries, handing each file entry set to decode_file_set, which verifies the set checksum before
 * decode_stream_and_name fills in the stream and name. place turns a FileSet into cluster runs,
 * either contiguous or along the FAT chain, and extents_of turns those runs into byte extents.
 */
#include "tobrin/formats/exfat.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace tobrin::formats::exfat {
namespace {

constexpr std::uint32_t kMaxClusterCount = 0xFFFFFFF5;
constexpr unsigned kMinSectorShift = 9, kMaxSectorShift = 12;
constexpr unsigned kMaxClusterShift = 25;  // clusters up to 32 MiB

// Rounds up without forming value + divisor - 1, so it cannot wrap near UINT64_MAX; for example 10
// / 4 gives 2 + 1 = 3. The divisor must be nonzero.
std::uint64_t ceil_div(std::uint64_t value, std::uint64_t divisor) {
    return value / divisor + (value % divisor != 0);
}

// The FATs, the heap and the root folder lie where the volume can hold them.
bool layout_fits(const Geometry& g) {
    // Widened to 64 bits before multiplying, so offset plus length times count cannot wrap in 32
    // bits.
    const std::uint64_t fat_end =
        std::uint64_t{g.fat_offset} + std::uint64_t{g.fat_length} * g.fat_count;
    const std::uint64_t heap_sectors = std::uint64_t{g.cluster_count} * g.sectors_per_cluster;
    // The FAT also holds 4-byte entries for clusters 0 and 1, hence the + 2; 1000 clusters need
    // 4008 bytes, so with 512-byte sectors fat_length must be at least 8.
    const std::uint64_t fat_bytes_needed = (std::uint64_t{g.cluster_count} + 2) * 4;
    // The first test keeps volume_length * bytes_per_sector from overflowing later. The fat_offset
    // floor leaves room for the main and backup boot regions ahead of the FAT.
    return g.volume_length <= UINT64_MAX / g.bytes_per_sector &&
           g.fat_offset >= 2 * boot::kRegionSectors &&
           g.fat_length >= ceil_div(fat_bytes_needed, g.bytes_per_sector) &&
           fat_end <= g.cluster_heap_offset && g.cluster_count != 0 &&
           g.cluster_count <= kMaxClusterCount &&
           g.cluster_heap_offset + heap_sectors <= g.volume_length && g.root_cluster >= 2 &&
           g.root_cluster <= g.max_cluster();
}

// `count` clusters from `first` on lie in the heap.
bool clusters_fit(const Geometry& g, std::uint64_t first, std::uint64_t count) {
    // Written as count <= max - first + 1, so first + count is never formed and cannot wrap; with
    // max_cluster 100 and first 98, at most 3 clusters fit.
    return first >= 2 && first <= g.max_cluster() && count <= g.max_cluster() - first + 1;
}

// Merges a cluster that directly follows the last run: runs {5, 3} plus cluster 8 become {5, 4},
// while cluster 10 starts a new run {10, 1}.
void append_cluster(std::vector<ClusterRun>& runs, std::uint32_t c) {
    if (!runs.empty() && runs.back().first + runs.back().count == c) {
        ++runs.back().count;
    } else {
        runs.push_back({c, 1});
    }
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(int year, int month, int day) {
    // Counts years from March, so a leap day falls at the end of a counted year; an era is 400
    // years of 146097 days. Tracing 1970-01-01: y 1969, era 4, year_of_era 369, day_of_year 306,
    // day_of_era 135080, and 4 * 146097 + 135080 - 719468 = 0.
    const int y = year - (month <= 2);
    const int era = y / 400;  // years from 1980 on: never negative
    const int year_of_era = y - era * 400;
    const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return std::int64_t{era} * 146097 + day_of_era - 719468;
}

int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is a leap year, 2100 is not. The month must lie in 1 to 12 for the
    // table index; decode_timestamp checks that before calling.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The UTC offset byte: bit 7 says it is recorded, bits 0 to 6 hold a signed count of
// 15-minute steps.
std::optional<int> decode_utc_offset(std::uint8_t field) {
    if (!(field & 0x80)) return std::nullopt;
    // Bit 6 is the sign of the 7-bit count: 0xF8 gives 0x78 - 0x80 = -8 steps, or -120 minutes;
    // 0x84 gives 4 steps, or +60 minutes.
    const int steps = field & 0x40 ? static_cast<int>(field & 0x7F) - 0x80 : field & 0x3F;
    return steps * 15;
}

Outcome<Geometry> read_region_at(ByteReader& volume, std::uint64_t offset) {
    // The sector size is unknown until the boot sector is decoded, so that sector is read alone
    // first, and the whole region is then read at the size it names.
    std::vector<std::uint8_t> sector(boot::kSize);
    if (const auto read = volume.read(offset, sector); !read) return read.fault();
    const auto geometry = decode_boot_sector(sector);
    if (!geometry) return geometry;
    std::vector<std::uint8_t> region(boot::kRegionSectors * geometry->bytes_per_sector);
    if (const auto read = volume.read(offset, region); !read) return read.fault();
    return decode_boot_region(region);
}

Outcome<FileSet> decode_stream_and_name(Bytes set, FileSet file) {
    // The stream extension must be the second entry and share the primary's in-use state; a set
    // mixing live and deleted entries is corrupt.
    const Bytes stream = set.subspan(entry::kSize, entry::kSize);
    if (type_of(stream) != kStreamExtension || in_use(stream) == file.deleted) {
        return Fault::corrupt;
    }
    const std::uint8_t flags = stream[stream::kFlags];
    file.allocation_possible = flags & stream::kAllocationPossible;
    file.no_fat_chain = flags & stream::kNoFatChain;
    file.valid_data_length = load_le<std::uint64_t>(stream, stream::kValidDataLength);
    file.first_cluster = load_le<std::uint32_t>(stream, stream::kFirstCluster);
    file.data_length = load_le<std::uint64_t>(stream, stream::kDataLength);
    const std::uint64_t length = stream[stream::kNameLength];
    const std::uint64_t name_entries = ceil_div(length, name::kCharsPerEntry);
    // Primary, stream and every name entry must fit within the entry count the primary declared.
    if (length == 0 || file.valid_data_length > file.data_length ||
        2 + name_entries > file.entry_count) {
        return Fault::corrupt;
    }
    std::u16string text;
    for (std::uint64_t i = 0; i < name_entries; ++i) {
        const Bytes part = set.subspan((2 + i) * entry::kSize, entry::kSize);
        // Each name entry must also match the set's in-use state; whole entries of text are
        // appended.
        if (type_of(part) != kFileName || in_use(part) == file.deleted) return Fault::corrupt;
        text += load_utf16(part, name::kChars, name::kCharsPerEntry);
    }
    // The last name entry may carry characters past the stated length, so the text is cut to it.
    file.name = text.substr(0, length);
    return file;
}

}  // namespace

std::uint64_t Geometry::active_fat_offset() const {
    // The second FAT is used only when two exist and the active flag is set; with fat_offset 128,
    // fat_length 64 and 512-byte sectors it starts at 192 * 512 = 98304.
    const bool second = fat_count == 2 && (volume_flags & boot::kSecondFatActive);
    return (std::uint64_t{fat_offset} + (second ? fat_length : 0)) * bytes_per_sector;
}

std::optional<std::uint64_t> Geometry::cluster_offset(std::uint32_t c) const {
    // Cluster 2 is the first in the heap. With the heap at sector 2048, 8 sectors per cluster and
    // 512-byte sectors, cluster 5 lies at (2048 + 24) * 512 = 1060864.
    if (c < 2 || c > max_cluster()) return std::nullopt;
    return (std::uint64_t{cluster_heap_offset} + std::uint64_t{c - 2} * sectors_per_cluster) *
           bytes_per_sector;
}

// A zero length needs zero clusters, yet first must still be a valid heap cluster.
bool Geometry::holds_contiguous(std::uint32_t first, std::uint64_t length) const {
    return clusters_fit(*this, first, ceil_div(length, bytes_per_cluster()));
}

fat::TableRules Geometry::fat_rules() const {
    return {kFatCoding, active_fat_offset(), bytes_per_sector, max_cluster()};
}

Outcome<Geometry> decode_boot_sector(Bytes s) {
    if (!fits(s, 0, boot::kSize) ||
        std::memcmp(s.data() + boot::kFileSystemName, "EXFAT   ", 8) != 0 ||
        load_le<std::uint16_t>(s, boot::kSignature) != 0xAA55 ||
        std::any_of(s.begin() + boot::kMustBeZero, s.begin() + boot::kPartitionOffset,
                    [](std::uint8_t b) { return b != 0; })) {
        return Fault::corrupt;
    }
    const unsigned sector_shift = s[boot::kBytesPerSectorShift];
    const unsigned cluster_shift = s[boot::kSectorsPerClusterShift];
    const unsigned fats = s[boot::kFatCount];
    // Sectors run from 512 to 4096 bytes, and the bound on cluster_shift keeps a cluster at or
    // below 2^25 bytes whatever the sector size.
    if (sector_shift < kMinSectorShift || sector_shift > kMaxSectorShift ||
        cluster_shift > kMaxClusterShift - sector_shift || (fats != 1 && fats != 2)) {
        return Fault::corrupt;
    }
    Geometry g;
    g.bytes_per_sector = std::uint32_t{1} << sector_shift;
    g.sectors_per_cluster = std::uint32_t{1} << cluster_shift;
    g.partition_offset = load_le<std::uint64_t>(s, boot::kPartitionOffset);
    g.volume_length = load_le<std::uint64_t>(s, boot::kVolumeLength);
    g.fat_offset = load_le<std::uint32_t>(s, boot::kFatOffset);
    g.fat_length = load_le<std::uint32_t>(s, boot::kFatLength);
    g.fat_count = fats;
    g.cluster_heap_offset = load_le<std::uint32_t>(s, boot::kClusterHeapOffset);
    g.cluster_count = load_le<std::uint32_t>(s, boot::kClusterCount);
    g.root_cluster = load_le<std::uint32_t>(s, boot::kRootCluster);
    g.serial_number = load_le<std::uint32_t>(s, boot::kSerialNumber);
    g.volume_flags = load_le<std::uint16_t>(s, boot::kVolumeFlags);
    // The layout is checked only once every field is loaded, since its rules relate the fields to
    // each other.
    if (!layout_fits(g)) return Fault::corrupt;
    return g;
}

std::uint32_t boot_checksum(Bytes sectors) {
    std::uint32_t sum = 0;
    for (std::uint64_t i = 0; i < sectors.size(); ++i) {
        // The volume flags and percent-in-use bytes are left out of the sum, so those fields can
        // change without changing it.
        if (i == boot::kVolumeFlags || i == boot::kVolumeFlags + 1 || i == boot::kPercentInUse) {
            continue;
        }
        // Rotates the sum right by one bit, then adds the byte.
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + sectors[i];
    }
    return sum;
}

Outcome<Geometry> decode_boot_region(Bytes region) {
    const auto geometry = decode_boot_sector(region);
    if (!geometry) return geometry;
    const std::uint64_t sector = geometry->bytes_per_sector;
    if (!fits(region, 0, boot::kRegionSectors * sector)) return Fault::corrupt;
    // The sum covers every sector before the checksum sector, and that sector must repeat it in
    // each of its 4-byte slots.
    const std::uint32_t sum = boot_checksum(region.first(boot::kChecksumSector * sector));
    const Bytes checksums = region.subspan(boot::kChecksumSector * sector, sector);
    for (std::uint64_t at = 0; at < sector; at += 4) {
        if (load_le<std::uint32_t>(checksums, at) != sum) return Fault::corrupt;
    }
    return geometry;
}

Outcome<Geometry> read_boot_region(ByteReader& volume) {
    const auto main = read_region_at(volume, 0);
    if (main) return main;
    // With the main region unusable, the sector size is unknown, so the backup is tried at each
    // possible size; a backup counts only if the size it names matches the offset it was found at.
    // If none does, the main region's fault is returned.
    for (unsigned shift = kMinSectorShift; shift <= kMaxSectorShift; ++shift) {
        auto backup = read_region_at(volume, boot::kBackupSector << shift);
        if (backup && backup->bytes_per_sector == std::uint32_t{1} << shift) {
            backup->from_backup = true;
            return backup;
        }
    }
    return main;
}

fat::Chain follow_chain(ByteReader& volume, const Geometry& geometry, std::uint32_t start) {
    return fat::follow_chain(volume, geometry.fat_rules(), start);
}

std::optional<bool> cluster_in_use(Bytes bitmap, std::uint32_t c) {
    // The bitmap's bit 0 stands for cluster 2, least significant bit first; cluster 11 is byte 1,
    // bit 1. Clusters outside the bitmap give none.
    if (c < 2 || (c - 2) / 8 >= bitmap.size()) return std::nullopt;
    return (bitmap[(c - 2) / 8] >> ((c - 2) % 8)) & 1;
}

std::uint16_t set_checksum(Bytes set) {
    std::uint16_t sum = 0;
    for (std::uint64_t i = 0; i < set.size(); ++i) {
        if (i == file::kSetChecksum || i == file::kSetChecksum + 1) continue;
        // Type bytes count with the in-use bit set, so a deleted set, whose in-use bits are
        // cleared, still matches its recorded checksum. The two checksum bytes are skipped.
        const std::uint8_t byte = i % entry::kSize == entry::kType ? set[i] | kInUse : set[i];
        sum = static_cast<std::uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + byte);
    }
    return sum;
}

std::optional<std::int64_t> Timestamp::unix_seconds() const {
    // Without a recorded UTC offset the local time cannot be placed on the Unix timeline. An
    // offset of +60 minutes subtracts 3600 seconds.
    if (!utc_offset_minutes) return std::nullopt;
    const std::int64_t local =
        days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return local - std::int64_t{*utc_offset_minutes} * 60;
}

std::optional<Timestamp> decode_timestamp(std::uint32_t stamp, std::uint8_t increment_10ms,
                                          std::uint8_t utc_offset) {
    Timestamp t;
    // Bits from the top: 7 for years since 1980, then 4 for month, 5 for day, 5 for hour, 6 for
    // minute, and 5 for a count of two-second steps.
    t.year = 1980 + static_cast<int>(stamp >> 25);
    t.month = static_cast<int>((stamp >> 21) & 0x0F);
    t.day = static_cast<int>((stamp >> 16) & 0x1F);
    t.hour = static_cast<int>((stamp >> 11) & 0x1F);
    t.minute = static_cast<int>((stamp >> 5) & 0x3F);
    const int double_seconds = static_cast<int>(stamp & 0x1F);
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month) ||
        t.hour > 23 || t.minute > 59 || double_seconds > 29 || increment_10ms > 199) {
        return std::nullopt;
    }
    // The 10 ms increment (0 to 199) adds up to 1.99 seconds: 10 double seconds plus 150 gives
    // second 21, millisecond 500.
    t.second = 2 * double_seconds + increment_10ms / 100;
    t.millisecond = increment_10ms % 100 * 10;
    t.utc_offset_minutes = decode_utc_offset(utc_offset);
    return t;
}

Outcome<FileSet> decode_file_set(Bytes entries) {
    if (!fits(entries, 0, entry::kSize) || type_of(entries) != kFile) return Fault::corrupt;
    const Bytes primary = entries.first(entry::kSize);
    const unsigned secondaries = primary[file::kSecondaryCount];
    // The secondary count is bounded, and the whole set must lie in the bytes given before the
    // checksum reads it.
    if (secondaries < file::kMinSecondaries || secondaries > file::kMaxSecondaries ||
        !fits(entries, 0, (1 + std::uint64_t{secondaries}) * entry::kSize)) {
        return Fault::corrupt;
    }
    FileSet file;
    file.entry_count = 1 + secondaries;
    const Bytes set = entries.first(file.entry_count * entry::kSize);
    // The checksum is verified before any field of the set is decoded.
    if (set_checksum(set) != load_le<std::uint16_t>(primary, file::kSetChecksum)) {
        return Fault::corrupt;
    }
    file.deleted = !in_use(primary);
    file.attributes = load_le<std::uint16_t>(primary, file::kAttributes);
    file.modified =
        decode_timestamp(load_le<std::uint32_t>(primary, file::kModified),
                         primary[file::kModified10ms], primary[file::kModifiedUtcOffset]);
    // Access times carry no 10 ms field, so 0 is passed.
    file.accessed = decode_timestamp(load_le<std::uint32_t>(primary, file::kAccessed), 0,
                                     primary[file::kAccessedUtcOffset]);
    return decode_stream_and_name(set, std::move(file));
}

Outcome<Placement> place(ByteReader& volume, const Geometry& geometry, const FileSet& file) {
    const std::uint64_t needed = ceil_div(file.data_length, geometry.bytes_per_cluster());
    Placement placement;
    // An empty file has no runs and needs no FAT read.
    if (needed == 0) return placement;
    // Without a FAT chain the data is one contiguous run from the first cluster.
    if (file.no_fat_chain) {
        if (!clusters_fit(geometry, file.first_cluster, needed)) return Fault::corrupt;
        placement.runs.push_back({file.first_cluster, static_cast<std::uint32_t>(needed)});
        return placement;
    }
    if (!clusters_fit(geometry, file.first_cluster, 1)) return Fault::corrupt;
    const fat::Chain chain = follow_chain(volume, geometry, file.first_cluster);
    // The chain may be longer than the data needs, which is ignored, or shorter.
    const std::size_t taken = std::min<std::uint64_t>(needed, chain.clusters.size());
    for (std::size_t i = 0; i < taken; ++i) append_cluster(placement.runs, chain.clusters[i]);
    if (taken == needed) return placement;
    // A chain cut by a failed read is an error. Any other early end is taken as the data
    // continuing contiguously after the chain's last cluster, provided those clusters lie in the
    // heap, and chain_cut records why the chain stopped.
    if (chain.end == fat::ChainEnd::read_failed) return Fault::read_failed;
    const std::uint64_t rest = needed - taken;
    if (!clusters_fit(geometry, std::uint64_t{chain.clusters[taken - 1]} + 1, rest)) {
        return Fault::corrupt;
    }
    placement.runs.back().count += static_cast<std::uint32_t>(rest);
    placement.chain_cut = chain.end;
    return placement;
}

std::vector<Extent> extents_of(const Placement& placement, const Geometry& geometry) {
    std::vector<Extent> extents;
    extents.reserve(placement.runs.size());
    for (const ClusterRun& run : placement.runs) {
        // place() keeps every run inside the heap, so the offset exists.
        extents.push_back({*geometry.cluster_offset(run.first),
                           std::uint64_t{run.count} * geometry.bytes_per_cluster()});
    }
    return extents;
}

Outcome<std::u16string> decode_volume_label(Bytes entry) {
    if (!fits(entry, 0, entry::kSize) || type_of(entry) != kVolumeLabel) return Fault::corrupt;
    const std::uint64_t count = entry[label::kCharacterCount];
    if (count > label::kMaxLength) return Fault::corrupt;
    return load_utf16(entry, label::kChars, count);
}

Outcome<AllocationBitmap> decode_allocation_bitmap(Bytes entry, const Geometry& geometry) {
    if (!fits(entry, 0, entry::kSize) || type_of(entry) != kAllocationBitmap) return Fault::corrupt;
    AllocationBitmap bitmap;
    bitmap.second_fat = entry[allocation::kFlags] & 1;
    bitmap.first_cluster = load_le<std::uint32_t>(entry, placed::kFirstCluster);
    bitmap.data_length = load_le<std::uint64_t>(entry, placed::kDataLength);
    // The bitmap needs one bit per cluster: 1000 clusters need at least 125 bytes.
    if (bitmap.data_length < ceil_div(geometry.cluster_count, 8) ||
        !geometry.cluster_offset(bitmap.first_cluster)) {
        return Fault::corrupt;
    }
    return bitmap;
}

Outcome<UpcaseTable> decode_upcase_table(Bytes entry, const Geometry& geometry) {
    if (!fits(entry, 0, entry::kSize) || type_of(entry) != kUpcaseTable) return Fault::corrupt;
    UpcaseTable table;
    table.table_checksum = load_le<std::uint32_t>(entry, upcase::kTableChecksum);
    table.first_cluster = load_le<std::uint32_t>(entry, placed::kFirstCluster);
    table.data_length = load_le<std::uint64_t>(entry, placed::kDataLength);
    if (table.data_length == 0 || !geometry.cluster_offset(table.first_cluster)) {
        return Fault::corrupt;
    }
    return table;
}

std::optional<DirectoryWalk::Item> DirectoryWalk::next() {
    // Stops at an end-of-directory entry, or when less than a whole entry remains; once the end
    // mark is seen, later calls give none.
    while (!end_mark_ && fits(directory_, offset_, entry::kSize)) {
        Item item{offset_, directory_.subspan(offset_, entry::kSize), std::nullopt};
        if (item.entry[entry::kType] == kEndOfDirectory) {
            end_mark_ = true;
            break;
        }
        offset_ += entry::kSize;
        // Entries other than a file's primary are returned raw, without a decoded file.
        if (type_of(item.entry) != kFile) return item;
        auto set = decode_file_set(directory_.subspan(item.offset));
        if (!set) {
            // A set that fails is counted and skipped one entry at a time, since offset_ already
            // points past the primary only.
            passed_over_.count(set.fault());
            continue;
        }
        // A decoded set's secondaries are stepped over, so the next call starts after the whole
        // set.
        offset_ = item.offset + set->entry_count * entry::kSize;
        item.file = std::move(*set);
        return item;
    }
    return std::nullopt;
}

}  // namespace tobrin::formats::exfat
