/*
 * Estimates the deleted files a FAT16 or FAT32 scan reports by walking the folder tree from the
 * root, much as the scan does. The boot sector gives the geometry, and load_fat must run before
 * root() or walk(), because every chain is followed through the bytes it loads. One set of visited
 * clusters is shared by the whole walk, so a cluster reached twice (through a cycle or a
 * cross-link) is read only once. A deleted folder is entered at its first cluster alone, and
 * everything inside it counts as deleted.
 */
#include <optional>
#include <set>
#include <vector>

#include "counters.h"
#include "tobrin/formats/fat.h"
#include "tobrin/platform/device.h"

namespace filecount {
namespace {

using tobrin::Bytes;
using tobrin::formats::fat::DirEntry;
using tobrin::formats::fat::Geometry;
using tobrin::formats::fat::Variant;
using tobrin::platform::BlockDevice;

constexpr std::size_t kEntrySize = tobrin::formats::fat::dirent::kSize;
constexpr unsigned kMaxFolderDepth = 256;  // as deep as the scan follows a tree

// Holds the FAT bytes, the visited clusters and the running file count for a single walk over one
// volume.
class FatWalk {
  public:
    // The geometry is kept by reference, so it must outlive the walk, as the local in count_fat
    // does.
    FatWalk(const BlockDevice& volume, const Geometry& geometry)
        : volume_(volume), geometry_(geometry), fat32_(geometry.variant == Variant::fat32),
          cluster_bytes_(geometry.bytes_per_cluster()), clusters_(geometry.cluster_count()) {}

    // Reads only the first FAT, starting after the reserved sectors. Its size is the smaller of
    // the whole FAT and the entries that clusters 0 to clusters_+1 need. For example, FAT16 with
    // 1000 clusters and 8 FAT sectors of 512 bytes gives min(4096, 1002 × 2) = 2004 bytes.
    bool load_fat() {
        const std::uint64_t width = fat32_ ? 4 : 2;
        fat_.resize(std::min(std::uint64_t{geometry_.fat_sectors} * geometry_.bytes_per_sector,
                             (clusters_ + 2) * width));
        return volume_.read_at(std::uint64_t{geometry_.reserved_sectors} * geometry_.bytes_per_sector, fat_)
            .ok();
    }

    // The FAT32 root is a cluster chain, and its clusters are marked visited so that no entry can
    // lead back into it. The FAT16 root is a fixed area of root_entries entries.
    std::optional<std::vector<std::uint8_t>> root() {
        if (fat32_) {
            const std::vector<std::uint32_t> clusters = chain(geometry_.root_cluster);
            visited_.insert(clusters.begin(), clusters.end());
            return chain_bytes(clusters);
        }
        std::vector<std::uint8_t> bytes(std::uint64_t{geometry_.root_entries} * kEntrySize);
        if (!volume_.read_at(geometry_.root_dir_sector() * geometry_.bytes_per_sector, bytes).ok()) {
            return std::nullopt;
        }
        return bytes;
    }

    // Counts the files of `folder` and of the folders below it.
    void walk(Bytes folder, bool deleted, unsigned depth) {
        // A deleted folder is walked only when its second entry is a dot entry. Without that
        // check, a cluster that had since been reused would be read as a folder.
        const bool shaped = folder.size() >= 2 * kEntrySize && DirEntry(folder.subspan(kEntrySize)).is_dot();
        if (deleted && !shaped) return;
        // The walk stops at an entry whose first byte is 0, or when fewer than 32 bytes remain.
        for (std::size_t at = 0; at + kEntrySize <= folder.size() && folder[at] != 0; at += kEntrySize) {
            const DirEntry e(folder.subspan(at, kEntrySize));
            const std::uint8_t attributes = e.attributes();
            if (e.is_long_name() || (attributes & 0xC0)) continue;  // a long-name part
            // Deletion is inherited: inside a deleted folder, every entry counts as deleted even
            // when its own entry is intact.
            const bool entry_deleted = deleted || e.is_deleted();
            const std::uint32_t start = e.first_cluster(geometry_.variant);
            // An entry with neither the volume-label bit nor the directory bit set is a file. It
            // counts only when deleted and when its start is 2 or more; a start of 0 or 1 names no
            // data cluster. An entry with both bits set is neither counted nor entered.
            if ((attributes & 0x18) == 0) {
                if (entry_deleted && start >= 2) ++files_;
            } else if ((attributes & 0x18) == 0x10 && !e.is_dot() && depth < kMaxFolderDepth) {
                enter(start, entry_deleted, depth);
            }
        }
    }

    std::uint64_t files() const { return files_; }

  private:
    // A start outside 2 to clusters_+1 is ignored. The first cluster already visited stops the
    // entry outright, although clusters before it in the chain stay marked.
    void enter(std::uint32_t start, bool deleted, unsigned depth) {
        if (start < 2 || start >= clusters_ + 2) return;
        const std::vector<std::uint32_t> clusters =
            deleted ? std::vector<std::uint32_t>{start} : chain(start);
        for (const std::uint32_t c : clusters) {
            if (!visited_.insert(c).second) return;
        }
        if (const auto bytes = chain_bytes(clusters)) walk(*bytes, deleted, depth + 1);
    }

    // An entry that cannot be read yields 0, which ends chain() because 0 is below 2.
    std::uint32_t next(std::uint32_t cluster) const {
        return tobrin::formats::fat::fat_entry(geometry_.variant, fat_, cluster).value_or(0);
    }

    // The chain ends at the first value outside 2 to clusters_+1 (an end mark, a free or bad
    // entry) or at a repeated cluster. For example, 5 → 6 → 5 yields {5, 6}.
    std::vector<std::uint32_t> chain(std::uint32_t start) const {
        std::vector<std::uint32_t> clusters;
        std::set<std::uint32_t> seen;
        for (std::uint32_t c = start; c >= 2 && c < clusters_ + 2 && seen.insert(c).second;
             c = next(c)) {
            clusters.push_back(c);
        }
        return clusters;
    }

    // Lays the clusters end to end in chain order, and a single failed read fails the whole
    // result. The dereference relies on every cluster having passed the range check in chain() or
    // enter().
    std::optional<std::vector<std::uint8_t>> chain_bytes(const std::vector<std::uint32_t>& chain) const {
        std::vector<std::uint8_t> bytes(chain.size() * cluster_bytes_);
        for (std::size_t i = 0; i < chain.size(); ++i) {
            const std::uint64_t sector = *geometry_.cluster_sector(chain[i]);
            const tobrin::MutableBytes place(bytes.data() + i * cluster_bytes_, cluster_bytes_);
            if (!volume_.read_at(sector * geometry_.bytes_per_sector, place).ok()) return std::nullopt;
        }
        return bytes;
    }

    const BlockDevice& volume_;
    const Geometry& geometry_;
    const bool fat32_;
    const std::uint64_t cluster_bytes_;
    const std::uint64_t clusters_;
    std::vector<std::uint8_t> fat_;
    // Shared across the root and every folder entered, for the whole walk.
    std::set<std::uint32_t> visited_;
    std::uint64_t files_ = 0;
};

}  // namespace

// Every failure returns 0: an unreadable boot sector, an undecodable geometry, FAT12, an
// unreadable FAT or an unreadable root.
std::uint64_t count_fat(const BlockDevice& volume) {
    std::vector<std::uint8_t> boot(512);
    if (!volume.read_at(0, boot).ok()) return 0;
    const auto geometry = tobrin::formats::fat::decode_boot_sector(boot);
    // The volume engine scans FAT16 and FAT32 only.
    if (!geometry || geometry->variant == Variant::fat12) return 0;
    FatWalk walk(volume, *geometry);
    if (!walk.load_fat()) return 0;
    const auto root = walk.root();
    if (!root) return 0;
    walk.walk(*root, false, 0);
    return walk.files();
}

}  // namespace filecount
