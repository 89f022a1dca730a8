#include <optional>
#include <set>
#include <vector>

#include "counters.h"
#include "tobrin/platform/boot_sector.h"

namespace filecount {
namespace {

using tobrin::Bytes;
using tobrin::load_le;
using tobrin::platform::BlockDevice;
using tobrin::platform::FatBpb;
using tobrin::platform::FileSystem;

constexpr std::size_t kEntrySize = 32;
constexpr std::uint8_t kDeletedMark = 0xE5;
constexpr unsigned kMaxFolderDepth = 256;  // as deep as the scan follows a tree

std::uint32_t first_cluster(Bytes e) {
    return std::uint32_t{load_le<std::uint16_t>(e, 20)} << 16 | load_le<std::uint16_t>(e, 26);
}

bool is_dot_entry(Bytes e) {
    return e[0] == '.' && (e[1] == ' ' || (e[1] == '.' && e[2] == ' '));
}

class FatWalk {
  public:
    FatWalk(const BlockDevice& volume, const FatBpb& bpb, FileSystem fs, std::uint32_t root_cluster)
        : volume_(volume), bpb_(bpb), fat32_(fs == FileSystem::fat32), root_cluster_(root_cluster),
          cluster_bytes_(std::uint64_t{bpb.sectors_per_cluster} * bpb.bytes_per_sector),
          clusters_(bpb.clusters()) {}

    bool load_fat() {
        const std::uint64_t width = fat32_ ? 4 : 2;
        fat_.resize(std::min(bpb_.fat_sectors * bpb_.bytes_per_sector, (clusters_ + 2) * width));
        return volume_.read_at(std::uint64_t{bpb_.reserved_sectors} * bpb_.bytes_per_sector, fat_)
            .ok();
    }

    std::optional<std::vector<std::uint8_t>> root() {
        if (fat32_) {
            const std::vector<std::uint32_t> clusters = chain(root_cluster_);
            visited_.insert(clusters.begin(), clusters.end());
            return chain_bytes(clusters);
        }
        std::vector<std::uint8_t> bytes(std::uint64_t{bpb_.root_entries} * kEntrySize);
        const std::uint64_t first =
            bpb_.reserved_sectors + std::uint64_t{bpb_.fat_count} * bpb_.fat_sectors;
        if (!volume_.read_at(first * bpb_.bytes_per_sector, bytes).ok()) return std::nullopt;
        return bytes;
    }

    // Counts the files of `folder` and of the folders below it.
    void walk(Bytes folder, bool deleted, unsigned depth) {
        const bool shaped = folder.size() >= 2 * kEntrySize && is_dot_entry(folder.subspan(kEntrySize));
        if (deleted && !shaped) return;
        for (std::size_t at = 0; at + kEntrySize <= folder.size() && folder[at] != 0; at += kEntrySize) {
            const Bytes e = folder.subspan(at, kEntrySize);
            const std::uint8_t attributes = e[11];
            if ((attributes & 0x3F) == 0x0F || (attributes & 0xC0)) continue;  // a long-name part
            const bool entry_deleted = deleted || e[0] == kDeletedMark;
            if ((attributes & 0x18) == 0) {
                if (entry_deleted && first_cluster(e) >= 2) ++files_;
            } else if ((attributes & 0x18) == 0x10 && !is_dot_entry(e) && depth < kMaxFolderDepth) {
                enter(first_cluster(e), entry_deleted, depth);
            }
        }
    }

    std::uint64_t files() const { return files_; }

  private:
    void enter(std::uint32_t start, bool deleted, unsigned depth) {
        if (start < 2 || start >= clusters_ + 2) return;
        const std::vector<std::uint32_t> clusters =
            deleted ? std::vector<std::uint32_t>{start} : chain(start);
        for (const std::uint32_t c : clusters) {
            if (!visited_.insert(c).second) return;
        }
        if (const auto bytes = chain_bytes(clusters)) walk(*bytes, deleted, depth + 1);
    }

    std::uint32_t next(std::uint32_t cluster) const {
        return fat32_ ? load_le<std::uint32_t>(fat_, std::uint64_t{cluster} * 4) & 0x0FFFFFFF
                      : load_le<std::uint16_t>(fat_, std::uint64_t{cluster} * 2);
    }

    std::vector<std::uint32_t> chain(std::uint32_t start) const {
        std::vector<std::uint32_t> clusters;
        std::set<std::uint32_t> seen;
        for (std::uint32_t c = start; c >= 2 && c < clusters_ + 2 && seen.insert(c).second;
             c = next(c)) {
            clusters.push_back(c);
        }
        return clusters;
    }

    std::optional<std::vector<std::uint8_t>> chain_bytes(const std::vector<std::uint32_t>& chain) const {
        std::vector<std::uint8_t> bytes(chain.size() * cluster_bytes_);
        for (std::size_t i = 0; i < chain.size(); ++i) {
            const std::uint64_t sector =
                bpb_.data_start() + std::uint64_t{chain[i] - 2} * bpb_.sectors_per_cluster;
            const tobrin::MutableBytes place(bytes.data() + i * cluster_bytes_, cluster_bytes_);
            if (!volume_.read_at(sector * bpb_.bytes_per_sector, place).ok()) return std::nullopt;
        }
        return bytes;
    }

    const BlockDevice& volume_;
    const FatBpb& bpb_;
    const bool fat32_;
    const std::uint32_t root_cluster_;
    const std::uint64_t cluster_bytes_;
    const std::uint64_t clusters_;
    std::vector<std::uint8_t> fat_;
    std::set<std::uint32_t> visited_;
    std::uint64_t files_ = 0;
};

}  // namespace

std::uint64_t count_fat(const BlockDevice& volume) {
    std::vector<std::uint8_t> boot(512);
    if (!volume.read_at(0, boot).ok()) return 0;
    const FileSystem fs = tobrin::platform::classify_boot_sector(boot);
    if (fs != FileSystem::fat16 && fs != FileSystem::fat32) return 0;
    const FatBpb bpb = FatBpb::read(boot);
    if (bpb.clusters() == 0) return 0;
    FatWalk walk(volume, bpb, fs, load_le<std::uint32_t>(boot, 44));
    if (!walk.load_fat()) return 0;
    const auto root = walk.root();
    if (!root) return 0;
    walk.walk(*root, false, 0);
    return walk.files();
}

}  // namespace filecount
