#include "tobrin/formats/exfat_tree.h"

#include <algorithm>

namespace tobrin::formats::exfat {
namespace {

// Windows paths stay far shallower; the bound keeps crafted trees from exhausting the
// stack, as the FAT walk's does.
constexpr unsigned kMaxFolderDepth = 256;

void append_runs(std::vector<ClusterRun>& runs, const std::vector<std::uint32_t>& clusters) {
    for (const std::uint32_t c : clusters) {
        if (!runs.empty() && runs.back().first + runs.back().count == c) {
            ++runs.back().count;
        } else {
            runs.push_back({c, 1});
        }
    }
}

}  // namespace

PlacedBytes read_placed(ByteReader& volume, const Geometry& geometry, const Placement& placement,
                        std::uint64_t length) {
    const std::uint64_t cluster = geometry.bytes_per_cluster();
    std::uint64_t covered = 0;
    for (const ClusterRun& run : placement.runs) covered += run.count * cluster;
    PlacedBytes out;
    out.bytes.resize(std::min(length, covered));
    std::uint64_t at = 0;
    for (const ClusterRun& run : placement.runs) {
        for (std::uint32_t i = 0; i < run.count && at < out.bytes.size(); ++i, at += cluster) {
            const MutableBytes piece =
                MutableBytes(out.bytes).subspan(at, std::min(cluster, out.bytes.size() - at));
            const auto offset = geometry.cluster_offset(run.first + i);
            if (!offset || !volume.read(*offset, piece)) {
                std::fill(piece.begin(), piece.end(), 0);
                ++out.unreadable_clusters;
            }
        }
    }
    return out;
}

Outcome<RootFolder> read_root_folder(ByteReader& volume, const Geometry& geometry) {
    fat::Chain chain = follow_chain(volume, geometry, geometry.root_cluster);
    RootFolder root;
    root.chain_fault = fat::chain_fault(chain.end);
    const std::uint64_t most = kMaxFolderBytes / geometry.bytes_per_cluster();
    if (chain.clusters.size() > most) {
        chain.clusters.resize(most);
        root.chain_fault = Fault::corrupt;
    }
    append_runs(root.placement.runs, chain.clusters);
    const std::uint64_t length = chain.clusters.size() * std::uint64_t{geometry.bytes_per_cluster()};
    root.content = read_placed(volume, geometry, root.placement, length);
    if (root.content.unreadable_clusters >= chain.clusters.size()) return Fault::read_failed;
    return root;
}

Outcome<RootEntries> read_root_entries(ByteReader& volume, const Geometry& geometry) {
    const auto root = read_root_folder(volume, geometry);
    if (!root) return root.fault();
    const bool second_fat =
        geometry.fat_count == 2 && (geometry.volume_flags & boot::kSecondFatActive);
    RootEntries found;
    DirectoryWalk walk(root->content.bytes);
    while (const auto item = walk.next()) {
        if (!in_use(item->entry)) continue;
        const std::uint8_t type = type_of(item->entry);
        if (type == kVolumeLabel) {
            if (auto label = decode_volume_label(item->entry)) found.label = std::move(*label);
        } else if (type == kAllocationBitmap && !found.bitmap) {
            const auto bitmap = decode_allocation_bitmap(item->entry, geometry);
            if (bitmap && bitmap->second_fat == second_fat) found.bitmap = *bitmap;
        }
    }
    return found;
}

Outcome<std::vector<std::uint8_t>> read_allocation_bitmap(ByteReader& volume,
                                                          const Geometry& geometry,
                                                          const AllocationBitmap& bitmap) {
    FileSet stream;
    stream.first_cluster = bitmap.first_cluster;
    stream.data_length = bitmap.data_length;
    const auto placement = place(volume, geometry, stream);
    if (!placement) return placement.fault();
    PlacedBytes bytes = read_placed(volume, geometry, *placement, bitmap.data_length);
    if (bytes.unreadable_clusters > 0) return Fault::read_failed;
    return std::move(bytes.bytes);
}

Outcome<Done> TreeWalk::run(TreeVisitor& visitor) {
    visitor_ = &visitor;
    const auto root = read_root_folder(volume_, geometry_);
    if (!root) return root.fault();
    if (root->chain_fault) passed_over_.count(*root->chain_fault);
    passed_over_.unreadable += root->content.unreadable_clusters;
    mark_visited(root->placement);
    if (!walk(root->content.bytes, kRootFolder, false, 0)) return done;
    // Walked after every live folder, so that a cluster a live folder took again is
    // walked as that folder's and not as the deleted one's.
    for (std::size_t i = 0; i < deleted_.size(); ++i) {
        const Pending pending = deleted_[i];
        if (!enter(pending.folder, pending.depth)) break;
    }
    return done;
}

bool TreeWalk::walk(Bytes folder, std::uint32_t index, bool deleted, unsigned depth) {
    DirectoryWalk entries(folder);
    bool go_on = true;
    while (go_on) {
        const auto item = entries.next();
        if (!item) break;
        if (!item->file) continue;
        const FileSet& set = *item->file;
        const bool gone = deleted || set.deleted;
        if (!set.is_directory()) {
            go_on = visitor_->file(set, index, gone);
        } else if (gone && !deleted) {
            deleted_.push_back({{index, set, true}, depth + 1});
        } else {
            go_on = enter({index, set, gone}, depth + 1);
        }
    }
    passed_over_.add(entries.passed_over());
    return go_on;
}

bool TreeWalk::enter(const Folder& folder, unsigned depth) {
    if (depth > kMaxFolderDepth) return true;
    const auto bytes = load(folder);
    if (!bytes) return true;
    folders_.push_back(folder);
    const auto index = static_cast<std::uint32_t>(folders_.size() - 1);
    visitor_->entered(index);
    return walk(bytes->bytes, index, folder.deleted, depth);
}

// None when the folder cannot be placed, is larger than a folder can be, or lies where a
// folder already walked does.
std::optional<PlacedBytes> TreeWalk::load(const Folder& folder) {
    const FileSet& set = folder.set;
    if (set.data_length > kMaxFolderBytes) {
        passed_over_.count(Fault::corrupt);
        return std::nullopt;
    }
    const auto placement = place(volume_, geometry_, set);
    if (!placement) {
        passed_over_.count(placement.fault());
        return std::nullopt;
    }
    // A live folder's chain ends at its end mark; a deleted one's was cleared.
    if (placement->chain_cut && !folder.deleted) {
        if (const auto fault = fat::chain_fault(*placement->chain_cut)) passed_over_.count(*fault);
    }
    if (!mark_visited(*placement)) return std::nullopt;
    PlacedBytes bytes = read_placed(volume_, geometry_, *placement, set.data_length);
    passed_over_.unreadable += bytes.unreadable_clusters;
    return bytes;
}

bool TreeWalk::mark_visited(const Placement& placement) {
    for (const ClusterRun& run : placement.runs) {
        for (std::uint32_t i = 0; i < run.count; ++i) {
            if (visited_.contains(run.first + i)) return false;
        }
    }
    for (const ClusterRun& run : placement.runs) {
        for (std::uint32_t i = 0; i < run.count; ++i) visited_.insert(run.first + i);
    }
    return true;
}

}  // namespace tobrin::formats::exfat
