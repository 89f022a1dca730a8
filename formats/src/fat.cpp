/*
 * Decodes FAT12, FAT16 and FAT32 boot sectors, table entries, cluster chains and directory
 * entries. decode_boot_sector checks the BPB fields and picks the variant from the cluster count,
 * and the Geometry methods derive the root folder and data area positions. follow_chain reads
 * table entries through FatSectors, which keeps one table sector cached, and follows next-cluster
 * links until an end mark or a fault, recording why it stopped. The long-name helpers count, join
 * and checksum-check the entries that precede a short entry.
 */
#include "tobrin/formats/fat.h"

#include <algorithm>
#include <unordered_set>

namespace tobrin::formats::fat {
namespace {

// 0xF0 and 0xF8 to 0xFF are the media bytes of the format; 0x00 and 0x01 occur on
// volumes other systems wrote and are mounted all the same.
bool known_media(std::uint8_t media) {
    return media == 0x00 || media == 0x01 || media == 0xF0 || media >= 0xF8;
}

Variant variant_of(std::uint64_t clusters) {
    // The variant follows from the data cluster count alone, not from any label in the boot
    // sector.
    if (clusters < kMinFat16Clusters) return Variant::fat12;
    return clusters < kMinFat32Clusters ? Variant::fat16 : Variant::fat32;
}

// Bytes of the FAT past `fat_offset` where the entry of cluster `c` begins.
std::uint64_t entry_offset(unsigned bits, std::uint32_t c) {
    // FAT12 packs two entries in three bytes: cluster 3 begins at byte 4 and cluster 4 at byte 6.
    if (bits == 12) return std::uint64_t{c} + c / 2;
    return std::uint64_t{c} * (bits == 16 ? 2 : 4);
}

unsigned entry_bytes(unsigned bits) {
    return bits > 16 ? 4 : 2;
}

// The entry's bits out of the `entry_bytes` little-endian bytes at its offset.
std::uint32_t mask_entry(unsigned bits, std::uint32_t c, std::uint32_t raw) {
    // An odd FAT12 cluster owns the high 12 bits of its two bytes, an even one the low 12. The
    // 32-bit case is split out because shifting by 32 is undefined.
    if (bits == 12) return (c & 1) ? (raw & 0xFFFF) >> 4 : raw & 0x0FFF;
    return bits == 32 ? raw : raw & ((std::uint32_t{1} << bits) - 1);
}

// Holds one FAT sector, so that consecutive entries in it cost no read.
class FatSectors {
  public:
    FatSectors(ByteReader& reader, const TableRules& rules)
        : reader_(reader), rules_(rules), bytes_(rules.sector_size) {}

    // The entry of cluster `c`, masked to its coding's bits; none when unreadable.
    std::optional<std::uint32_t> entry(std::uint32_t c) {
        // Byte by byte: a FAT12 entry may straddle two sectors.
        const unsigned bits = rules_.coding.bits;
        // Example with 512-byte sectors: FAT12 cluster 341 starts at byte 511, so its two bytes
        // come from sectors 0 and 1.
        const std::uint64_t at = entry_offset(bits, c);
        std::uint32_t raw = 0;
        for (unsigned i = 0; i < entry_bytes(bits); ++i) {
            const auto byte = byte_at(at + i);
            if (!byte) return std::nullopt;
            raw |= std::uint32_t{*byte} << (8 * i);
        }
        return mask_entry(bits, c, raw);
    }

  private:
    std::optional<std::uint8_t> byte_at(std::uint64_t at) {
        // A sector other than the cached one is read in. A failed read leaves loaded_ false, so
        // the next call tries again instead of serving stale bytes.
        const std::uint64_t sector = at / bytes_.size();
        if (!loaded_ || sector_ != sector) {
            loaded_ = reader_.read(rules_.fat_offset + sector * bytes_.size(), bytes_).ok();
            sector_ = sector;
            if (!loaded_) return std::nullopt;
        }
        return bytes_[at % bytes_.size()];
    }

    ByteReader& reader_;
    const TableRules& rules_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t sector_ = 0;
    bool loaded_ = false;
};

}  // namespace

EntryCoding entry_coding(Variant variant) {
    switch (variant) {
        case Variant::fat12:
            // The second value is the bad-cluster mark, and follow_chain treats anything above it
            // as an end mark.
            return {12, 0x0FF7};
        case Variant::fat16:
            return {16, 0xFFF7};
        case Variant::fat32:
            break;
    }
    return {28, 0x0FFFFFF7};
}

std::optional<std::uint32_t> fat_entry(Variant variant, Bytes fat, std::uint32_t c) {
    const unsigned bits = entry_coding(variant).bits;
    const std::uint64_t at = entry_offset(bits, c);
    // Works on a table already in memory; an entry past its end gives none.
    if (!fits(fat, at, entry_bytes(bits))) return std::nullopt;
    const std::uint32_t raw =
        entry_bytes(bits) == 4 ? load_le<std::uint32_t>(fat, at) : load_le<std::uint16_t>(fat, at);
    return mask_entry(bits, c, raw);
}

std::uint64_t Geometry::root_dir_sector() const {
    // The fixed root folder follows the reserved sectors and every FAT copy.
    return reserved_sectors + std::uint64_t{fat_count} * fat_sectors;
}

std::uint64_t Geometry::root_dir_sectors() const {
    // Rounded up to whole sectors.
    return (std::uint64_t{root_entries} * dirent::kSize + bytes_per_sector - 1) / bytes_per_sector;
}

std::uint64_t Geometry::first_data_sector() const {
    return root_dir_sector() + root_dir_sectors();
}

std::uint64_t Geometry::cluster_count() const {
    const std::uint64_t start = first_data_sector();
    // Zero when the data area starts at or past the volume's end. A partial last cluster is not
    // counted.
    return start < total_sectors ? (total_sectors - start) / sectors_per_cluster : 0;
}

std::optional<std::uint64_t> Geometry::cluster_sector(std::uint32_t c) const {
    // Data clusters are numbered from 2, so cluster 2 starts at the first data sector; 0 and 1
    // have no place.
    if (c < 2) return std::nullopt;
    return (std::uint64_t{c} - 2) * sectors_per_cluster + first_data_sector();
}

Outcome<Geometry> decode_boot_sector(Bytes s) {
    if (!fits(s, 0, bpb::kSize)) return Fault::corrupt;
    const std::uint8_t jump = s[bpb::kJump];
    if (jump != 0xEB && jump != 0xE9 && jump != 0x49) return Fault::corrupt;
    Geometry g;
    g.bytes_per_sector = load_le<std::uint16_t>(s, bpb::kBytesPerSector);
    g.sectors_per_cluster = s[bpb::kSectorsPerCluster];
    g.reserved_sectors = load_le<std::uint16_t>(s, bpb::kReservedSectors);
    g.fat_count = s[bpb::kFatCount];
    g.root_entries = load_le<std::uint16_t>(s, bpb::kRootEntries);
    const std::uint16_t total16 = load_le<std::uint16_t>(s, bpb::kTotalSectors16);
    // A zero 16-bit count defers to the 32-bit field, and the FAT size below works the same way.
    g.total_sectors = total16 ? total16 : load_le<std::uint32_t>(s, bpb::kTotalSectors32);
    const std::uint16_t fat16 = load_le<std::uint16_t>(s, bpb::kFatSize16);
    g.fat_sectors = fat16 ? fat16 : load_le<std::uint32_t>(s, bpb::kFatSize32);
    g.media = s[bpb::kMedia];
    g.root_cluster = load_le<std::uint32_t>(s, bpb::kRootCluster);
    // root_entries must be non-zero only when the 16-bit FAT size field is non-zero.
    const bool plausible = is_power_of_two_in(g.bytes_per_sector, 128, 4096) &&
                           is_cluster_factor(g.sectors_per_cluster) && g.reserved_sectors != 0 &&
                           g.fat_count != 0 && g.total_sectors != 0 && g.fat_sectors != 0 &&
                           known_media(g.media) && (fat16 == 0 || g.root_entries != 0);
    // A data area starting at or past the end would leave no clusters, so it is corrupt.
    if (!plausible || g.first_data_sector() >= g.total_sectors) return Fault::corrupt;
    g.variant = variant_of(g.cluster_count());
    return g;
}

std::optional<Fault> chain_fault(ChainEnd end) {
    if (end == ChainEnd::end_mark) return std::nullopt;
    return end == ChainEnd::read_failed ? Fault::read_failed : Fault::corrupt;
}

Chain follow_chain(ByteReader& fat, const ChainRules& rules, std::uint32_t start) {
    const TableRules table{entry_coding(rules.variant), rules.fat_offset, rules.sector_size,
                           rules.max_cluster};
    return follow_chain(fat, table, start);
}

Chain follow_chain(ByteReader& fat, const TableRules& rules, std::uint32_t start) {
    // The start cluster is always the first element, even when it is itself out of range. The end
    // stays end_mark unless a check below replaces it.
    Chain chain{{start}, ChainEnd::end_mark};
    const std::uint32_t bad = rules.coding.bad;
    // seen holds every cluster in the chain so far. A link back into it ends the walk as a loop,
    // without adding the repeated cluster.
    std::unordered_set<std::uint32_t> seen{start};
    FatSectors sectors(fat, rules);
    for (std::uint32_t c = start;;) {
        if (c < 2 || c > rules.max_cluster) {
            chain.end = ChainEnd::out_of_range;
            break;
        }
        const auto next = sectors.entry(c);
        if (!next) {
            chain.end = ChainEnd::read_failed;
            break;
        }
        // Values above the bad mark are end marks, the normal way a chain ends.
        if (*next > bad) break;
        if (*next == bad) {
            chain.end = ChainEnd::bad_cluster;
            break;
        }
        // Both 0 and 1 end the chain as free.
        if (*next < 2) {
            chain.end = ChainEnd::free;
            break;
        }
        if (*next > rules.max_cluster) {
            chain.end = ChainEnd::out_of_range;
            break;
        }
        if (!seen.insert(*next).second) {
            chain.end = ChainEnd::loop;
            break;
        }
        chain.clusters.push_back(*next);
        c = *next;
    }
    return chain;
}

bool DirEntry::is_dot() const {
    // Matches only '.' or '..' followed by spaces up to the attribute byte.
    if (b_[0] != '.') return false;
    const std::size_t dots = b_[1] == '.' ? 2 : 1;
    return std::all_of(b_.begin() + dots, b_.begin() + dirent::kAttributes,
                       [](std::uint8_t b) { return b == ' '; });
}

std::uint32_t DirEntry::first_cluster(Variant variant) const {
    const std::uint32_t low = load_le<std::uint16_t>(b_, dirent::kClusterLow);
    // On FAT12 and FAT16 whatever the high word holds is ignored.
    if (variant != Variant::fat32) return low;
    return std::uint32_t{load_le<std::uint16_t>(b_, dirent::kClusterHigh)} << 16 | low;
}

bool DirEntry::name_is_blank() const {
    return std::all_of(b_.begin() + 1, b_.begin() + dirent::kAttributes,
                       [](std::uint8_t b) { return b == 0 || b == ' '; });
}

void lower_ascii(std::string& text, std::size_t from, std::size_t to) {
    // The range is clamped to the text's length, so `to` may exceed it.
    for (std::size_t i = from; i < std::min(to, text.size()); ++i) {
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
    }
}

std::uint64_t long_name_run_length(Bytes folder, std::uint64_t offset) {
    std::uint64_t count = 0;
    // Counts consecutive long-name entries from `offset`, stopping at the first other entry or at
    // the folder's end.
    while (fits(folder, offset + count * dirent::kSize, dirent::kSize) &&
           DirEntry(folder.subspan(offset + count * dirent::kSize)).is_long_name()) {
        ++count;
    }
    return count;
}

void append_long_name(Bytes run, std::u16string& out) {
    // Walks whole entries from last to first and drops a trailing partial entry. The entry stored
    // last supplies the first characters.
    for (std::uint64_t end = run.size() - run.size() % dirent::kSize; end > 0;) {
        end -= dirent::kSize;
        const Bytes e = run.subspan(end, dirent::kSize);
        // Entries with a non-zero cluster field add no characters.
        if (load_le<std::uint16_t>(e, lfn::kCluster) != 0) continue;
        for (const std::uint64_t at : lfn::kChars) {
            // Padding after the name is appended too; until_nul trims it at the first NUL.
            out += static_cast<char16_t>(load_le<std::uint16_t>(e, at));
        }
    }
}

std::u16string_view until_nul(std::u16string_view text) {
    return text.substr(0, text.find(u'\0'));
}

std::uint8_t short_name_checksum(Bytes short_entry) {
    std::uint8_t sum = 0;
    for (std::uint64_t i = 0; i < dirent::kAttributes; ++i) {
        // Rotates the sum right by one bit and adds the next byte, over every byte before the
        // attribute byte.
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + short_entry[i]);
    }
    return sum;
}

bool long_name_binds(Bytes run, const DirEntry& short_entry) {
    // A run shorter than one entry never binds.
    if (run.size() < dirent::kSize) return false;
    // For a deleted short entry the checksum is not recomputed. Instead the run's first checksum
    // is taken as expected, so the check only requires the run to agree with itself.
    const std::uint8_t expected = short_entry.is_deleted() ? run[lfn::kChecksum]
                                                           : short_name_checksum(short_entry.bytes());
    for (std::uint64_t at = 0; at + dirent::kSize <= run.size(); at += dirent::kSize) {
        if (run[at + lfn::kChecksum] != expected) return false;
    }
    return true;
}

}  // namespace tobrin::formats::fat
