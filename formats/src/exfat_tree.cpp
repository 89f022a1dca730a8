/*
 * Reads exFAT folders and walks the folder tree. Cluster numbers, from a FAT chain or a placement,
 * are merged into runs, and read_placed reads those runs into one buffer, stopping at the first
 * unreadable cluster. TreeWalk::run reads the root and walks every live folder depth first. Only
 * afterwards does it walk the deleted folders it set aside, telling a TreeVisitor about each
 * folder entered and each file met. A shared set of visited clusters gives each cluster to at most
 * one walked folder, which breaks loops and keeps a deleted folder from being read over a live
 * one.
 */
#include "tobrin/formats/exfat_tree.h"

#include <algorithm>

namespace tobrin::formats::exfat {
namespace {

// Windows paths stay far shallower; the bound keeps crafted trees from exhausting the
// stack, as the FAT walk's does.
constexpr unsigned kMaxFolderDepth = 256;

// Merges ascending neighbours into runs, extending the last run already in `runs`. For example,
// clusters 5, 6, 7, 10 give {5, 3} and {10, 1}. Order is kept as given, so 7, 6 stays two runs.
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
    // Whole runs are read in pieces of about 1 MiB; a piece that fails is read again
    // cluster by cluster up to the one that fails.
    const std::uint64_t piece_clusters = std::max<std::uint64_t>(1, (1u << 20) / cluster);
    PlacedBytes out;
    // Grows the buffer, reads into the new tail and shrinks it back on failure, so a failed read
    // never leaves unread bytes in the result.
    const auto append = [&](std::uint64_t offset, std::uint64_t bytes) {
        const std::size_t at = out.bytes.size();
        out.bytes.resize(at + bytes);
        if (volume.read(offset, MutableBytes(out.bytes).subspan(at))) return true;
        out.bytes.resize(at);
        return false;
    };
    // Cluster by cluster from `offset`, up to the first that fails.
    const auto append_each = [&](std::uint64_t offset, std::uint64_t clusters) {
        // The last cluster is cut to what `length` still asks for. Clusters read before a failure
        // stay in the result.
        for (std::uint64_t i = 0; i < clusters && out.bytes.size() < length; ++i) {
            if (!append(offset + i * cluster, std::min(cluster, length - out.bytes.size()))) {
                return false;
            }
        }
        return true;
    };
    for (const ClusterRun& run : placement.runs) {
        const auto start = geometry.cluster_offset(run.first);
        // Stops once `length` bytes are in. Runs covering fewer bytes than `length` end the loop
        // with a short result and `cut` left false.
        for (std::uint64_t done = 0; done < run.count && out.bytes.size() < length;) {
            const std::uint64_t clusters =
                std::min<std::uint64_t>(piece_clusters, run.count - done);
            // value_or(0) only keeps the arithmetic defined; a run with no offset is rejected on
            // the next check before anything is read.
            const std::uint64_t offset = start.value_or(0) + done * cluster;
            // Example: length 10000, 4096-byte clusters and a run of 5 give one piece of 5
            // clusters, read as 10000 bytes.
            const std::uint64_t piece = std::min(clusters * cluster, length - out.bytes.size());
            // A run with no offset, or a piece that fails whole and again cluster by cluster,
            // marks the result cut. It then returns what was read up to the failing cluster.
            if (!start || (!append(offset, piece) && !append_each(offset, clusters))) {
                out.cut = true;
                return out;
            }
            done += clusters;
        }
    }
    return out;
}

Outcome<RootFolder> read_root_folder(ByteReader& volume, const Geometry& geometry) {
    fat::Chain chain = follow_chain(volume, geometry, geometry.root_cluster);
    RootFolder root;
    root.chain_fault = fat::chain_fault(chain.end);
    // Caps the chain at kMaxFolderBytes worth of clusters and reports that as corruption. Clusters
    // past the cap are neither placed nor read.
    const std::uint64_t most = kMaxFolderBytes / geometry.bytes_per_cluster();
    if (chain.clusters.size() > most) {
        chain.clusters.resize(most);
        root.chain_fault = Fault::corrupt;
    }
    append_runs(root.placement.runs, chain.clusters);
    const std::uint64_t length =
        chain.clusters.size() * std::uint64_t{geometry.bytes_per_cluster()};
    root.content = read_placed(volume, geometry, root.placement, length);
    // Only a root with no readable bytes fails. A partly read root is returned with content.cut
    // set, for the caller to tally.
    if (root.content.bytes.empty()) return Fault::read_failed;
    return root;
}

Outcome<RootEntries> read_root_entries(ByteReader& volume, const Geometry& geometry) {
    const auto root = read_root_folder(volume, geometry);
    if (!root) return root.fault();
    // The bitmap kept is the one whose second-FAT flag matches the FAT in use. That is the second
    // FAT only when there are two and the volume flag selects it.
    const bool second_fat =
        geometry.fat_count == 2 && (geometry.volume_flags & boot::kSecondFatActive);
    RootEntries found;
    DirectoryWalk walk(root->content.bytes);
    while (const auto item = walk.next()) {
        if (!in_use(item->entry)) continue;
        const std::uint8_t type = type_of(item->entry);
        // A later in-use label replaces an earlier one, while only the first bitmap that decodes
        // and matches is kept.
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
    // The bitmap is placed like a file stream. A read cut short fails the whole bitmap rather than
    // returning part of it.
    const auto placement = place(volume, geometry, stream);
    if (!placement) return placement.fault();
    PlacedBytes bytes = read_placed(volume, geometry, *placement, bitmap.data_length);
    if (bytes.cut) return Fault::read_failed;
    return std::move(bytes.bytes);
}

Outcome<Done> TreeWalk::run(TreeVisitor& visitor) {
    visitor_ = &visitor;
    const auto root = read_root_folder(volume_, geometry_);
    if (!root) return root.fault();
    if (root->chain_fault) passed_over_.count(*root->chain_fault);
    if (root->content.cut) passed_over_.count(Fault::read_failed);
    // Root clusters are marked before any subfolder loads, so a subfolder chain running into the
    // root is rejected. Only clusters holding bytes actually read are marked.
    mark_visited(root->placement, root->content.bytes.size());
    // A false walk means the visitor asked to stop, and the deleted folders are then not walked.
    if (!walk(root->content.bytes, kRootFolder, false, 0)) return done;
    // Walked after every live folder, so that a cluster a live folder took again is
    // walked as that folder's and not as the deleted one's.
    for (std::size_t i = 0; i < deleted_.size(); ++i) {
        const Pending pending = deleted_[i];
        // enter returns false only when the visitor asked to stop.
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
        // A deleted folder makes everything under it count as deleted, whatever its own entries
        // say.
        const bool gone = deleted || set.deleted;
        if (!set.is_directory()) {
            go_on = visitor_->file(set, index, gone);
        } else if (gone && !deleted) {
            // Only deleted folders met inside a live folder are queued, with that folder's index
            // as parent. Folders under a deleted folder are entered at once by the branch below,
            // since every live folder has been walked by then.
            deleted_.push_back({{index, set, true}, depth + 1});
        } else {
            go_on = enter({index, set, gone}, depth + 1);
        }
    }
    // Entry tallies are added even when the visitor stopped part way through.
    passed_over_.add(entries.passed_over());
    return go_on;
}

bool TreeWalk::enter(const Folder& folder, unsigned depth) {
    // A folder that is too deep or will not load is skipped with true, so its siblings are still
    // walked.
    if (depth > kMaxFolderDepth) return true;
    const auto bytes = load(folder);
    if (!bytes) return true;
    // A folder's index is its position in folders_, given only to folders that loaded. It reaches
    // the visitor before the folder's entries, which pass it on as their parent.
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
    // The first cluster alone settles the common case before anything is read: a folder
    // met again through a loop, or a deleted one whose start a live folder took.
    if (placement->runs.empty() || visited_.contains(placement->runs.front().first)) {
        return std::nullopt;
    }
    PlacedBytes bytes = read_placed(volume_, geometry_, *placement, set.data_length);
    // A partly read folder is still walked from the bytes that were read, and only those bytes'
    // clusters are marked.
    if (bytes.cut) passed_over_.count(Fault::read_failed);
    // Overlap with a walked folder anywhere past the first cluster also rejects the folder as a
    // whole.
    if (!mark_visited(*placement, bytes.bytes.size())) return std::nullopt;
    return bytes;
}

bool TreeWalk::mark_visited(const Placement& placement, std::uint64_t length) {
    const std::uint64_t cluster = geometry_.bytes_per_cluster();
    const auto each = [&](auto&& visit) {
        // Only clusters holding the `length` bytes count. 5000 bytes in 4096-byte clusters mark 2
        // clusters, and 0 bytes mark none.
        std::uint64_t left = (length + cluster - 1) / cluster;
        for (const ClusterRun& run : placement.runs) {
            for (std::uint32_t i = 0; i < run.count && left > 0; ++i, --left) {
                if (!visit(run.first + i)) return false;
            }
        }
        return true;
    };
    // All clusters are checked before any is inserted, so a rejected placement leaves visited_
    // unchanged.
    if (!each([&](std::uint32_t c) { return !visited_.contains(c); })) return false;
    each([&](std::uint32_t c) { return visited_.insert(c), true; });
    return true;
}

}  // namespace tobrin::formats::exfat
