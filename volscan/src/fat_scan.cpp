/*
 * Finds deleted files on FAT16 and FAT32 volumes by walking the folder tree from the root.
 * scan_fat loads the root folder (the FAT32 root cluster chain, or the FAT16 root area) and gives
 * it to a FolderWalker. The walker reads 32-byte entries in order and gathers long-name runs into
 * a pending name. It appends deleted files to FatVolume::entries and recurses into subfolders,
 * keeping the current path and folder index in step. Live folders are followed along their FAT
 * chain and deleted ones by their first cluster alone. The shared visited set keeps any cluster
 * from being walked twice, keep_going carries a stop from the callback through every level, and
 * read faults and cut chains are tallied in passed_over.
 */
#include "fat_scan.h"

#include <algorithm>

#include "device_io.h"
#include "found_line.h"
#include "tobrin/platform/text.h"

namespace volscan {
namespace {

namespace fat = tobrin::formats::fat;
using fat::DirEntry;
using tobrin::Bytes;
using tobrin::load_le;
using tobrin::platform::DeviceHandle;

constexpr std::size_t kEntrySize = fat::dirent::kSize;
// Windows paths stay below 260 characters, so real trees are far shallower; the bound
// keeps crafted trees from exhausting the stack.
constexpr unsigned kMaxFolderDepth = 256;

// A chain cut short of its end mark leaves the rest of its folder unread.
void count_chain_end(VolscanContext& context, fat::ChainEnd end) {
    // When chain_fault gives nothing, the chain ended normally and nothing is counted.
    if (const auto fault = fat::chain_fault(end)) context.passed_over.count(*fault);
}

// A folder cluster that cannot be read stays zeros, which end its folder's walk there.
void read_cluster(VolscanContext& context, std::uint64_t offset, tobrin::MutableBytes place) {
    if (read_exact(*context.volume, offset, place)) return;
    std::fill(place.begin(), place.end(), 0);
    context.passed_over.count(tobrin::formats::Fault::read_failed);
}

// The long name collected from the entries in front of a short entry.
struct PendingName {
    // UTF-16 text appended from each long-name entry; `set` makes entry_name use it in place of
    // the short name.
    std::u16string text;
    bool set = false;
    void clear() { *this = {}; }
};

// The run of long-name entries last counted: [begin, short_entry).
struct LongNameRun {
    // When the short entry after a run fails its check, the walk steps through the run one entry
    // at a time, and each step reuses this range instead of counting the run again.
    std::size_t begin = 0;
    std::size_t short_entry = 0;
};

// Holds the state of one descent: path_ and folder_ describe the folder being walked and are put
// back after each subfolder, so siblings continue from their parent.
class FolderWalker {
  public:
    FolderWalker(VolscanContext& context, VolscanLineCallback callback)
        : context_(context),
          volume_(context.fat()),
          geometry_(volume_.geometry),
          callback_(callback),
          path_(context.root()) {}

    // Returns false when a deleted folder's buffer does not look like a folder.
    bool walk(Bytes folder, bool deleted, unsigned depth);

  private:
    bool keep_going() const { return volume_.keep_going; }
    std::optional<std::size_t> collect_long_name(Bytes folder, std::size_t at, PendingName& pending,
                                                 LongNameRun& run) const;
    std::string entry_name(const DirEntry& e, PendingName& pending) const;
    bool take_file(const DirEntry& e, bool deleted, PendingName& pending);
    void take_folder(const DirEntry& e, bool deleted, PendingName& pending, unsigned depth);
    std::vector<std::uint32_t> folder_chain(std::uint32_t start);
    std::optional<std::vector<std::uint8_t>> load_folder(const std::vector<std::uint32_t>& chain);

    VolscanContext& context_;
    FatVolume& volume_;
    const FatGeometry& geometry_;
    VolscanLineCallback callback_;
    std::string path_;                                  // of the folder being walked, ending in "\"
    std::uint32_t folder_ = tobrin::platform::kInRoot;  // the same, in FatVolume::folders
};

// A deleted folder must hold at least two entries with a dot entry second, as FAT subfolders begin
// with their dot entries; otherwise the buffer is refused.
bool FolderWalker::walk(Bytes folder, bool deleted, unsigned depth) {
    if (deleted &&
        !(folder.size() >= 2 * kEntrySize && DirEntry(folder.subspan(kEntrySize)).is_dot())) {
        return false;
    }
    // An empty buffer or a zero first byte has nothing to walk but still counts as a folder.
    if (folder.size() < kEntrySize || folder[0] == 0) return true;
    PendingName pending;
    LongNameRun run;
    for (std::size_t at = 0;;) {
        const DirEntry e(folder.subspan(at, kEntrySize));
        std::size_t next = at + kEntrySize;
        if (passes_entry_check(e.bytes(), geometry_)) {
            // Masking both bits separates files (0), folders (directory bit only) and anything
            // carrying the label bit, which is skipped. Long-name entries also carry the label
            // bit, so they are tested first.
            const std::uint8_t kind = e.attributes() & (fat::kDirectory | fat::kVolumeLabel);
            if (e.is_long_name()) {
                // On success the walk jumps to the short entry that ends the run; otherwise it
                // steps one entry.
                next = collect_long_name(folder, at, pending, run).value_or(next);
            } else if (kind == 0) {
                // False means the callback asked to stop, so this folder ends there; it still
                // counts as a folder.
                if (!take_file(e, deleted, pending)) return true;
            } else if (kind == fat::kDirectory) {
                take_folder(e, deleted, pending, depth);
            }
        }
        // The loop ends at the buffer's end, on a stop request, or at a zero first byte, which
        // marks the end of a FAT folder.
        if (next + kEntrySize > folder.size() || !keep_going() || folder[next] == 0) break;
        at = next;
    }
    return true;
}

std::optional<std::size_t> FolderWalker::collect_long_name(Bytes folder, std::size_t at,
                                                           PendingName& pending,
                                                           LongNameRun& run) const {
    // Example: at 64 with a run length of 2 gives the run [64, 128); entries 64 to 127 are
    // appended and 128 is returned as the short entry.
    if (at < run.begin || at >= run.short_entry) {
        run = {at, at + fat::long_name_run_length(folder, at) * kEntrySize};
    }
    const std::size_t short_at = run.short_entry;
    // If the short entry lies past the buffer or fails its check, no name is taken and the caller
    // steps on by one entry.
    if (short_at + kEntrySize > folder.size() ||
        !passes_entry_check(folder.subspan(short_at, kEntrySize), geometry_)) {
        return std::nullopt;
    }
    fat::append_long_name(folder.subspan(at, short_at - at), pending.text);
    pending.set = true;
    return short_at;
}

std::string FolderWalker::entry_name(const DirEntry& e, PendingName& pending) const {
    // The pending name is cleared once used, so it names only the next short entry.
    if (!pending.set) return short_name(e.bytes());
    std::string name = tobrin::platform::utf16_to_ansi(fat::until_nul(pending.text));
    pending.clear();
    return name;
}

bool FolderWalker::take_file(const DirEntry& e, bool deleted, PendingName& pending) {
    // The name is taken before the skip test so that a long name cannot carry over to a later
    // entry.
    const std::string name = entry_name(e, pending);
    const std::uint32_t start = e.first_cluster(geometry_.variant);
    // A cluster below 2 holds no data, and a live file in a live folder is not reported; both keep
    // the walk going.
    if (start < 2 || !(e.is_deleted() || deleted)) return true;
    const FatEntry entry{path_ + name,   start,           e.size(), e.write_time(),
                         e.write_date(), e.access_date(), folder_};
    volume_.entries.push_back(entry);
    if (!callback_) return true;
    // The new entry's index is its position in entries, which is the index the line reports.
    const std::string line = fat_line(context_, entry, volume_.entries.size() - 1);
    const bool go_on = callback_(line.c_str()) != 0;
    // The answer is stored in keep_going so that every enclosing walk also stops.
    volume_.keep_going = go_on;
    return go_on;
}

void FolderWalker::take_folder(const DirEntry& e, bool deleted, PendingName& pending,
                               unsigned depth) {
    // Dot entries point at the folder itself or its parent, so they are never descended; they only
    // drop any pending name.
    if (e.is_dot()) {
        pending.clear();
        return;
    }
    const std::string name = entry_name(e, pending);
    const std::uint32_t start = e.first_cluster(geometry_.variant);
    // A first cluster whose sectors pass the volume's end, or a descent past kMaxFolderDepth, is
    // skipped without a count.
    if (start < 2 ||
        std::uint64_t{start} * geometry_.sectors_per_cluster > geometry_.total_sectors ||
        depth >= kMaxFolderDepth) {
        return;
    }
    const bool child_deleted = e.is_deleted() || deleted;
    // Deletion frees a folder's FAT chain, so for a deleted folder only its first cluster is read.
    const std::vector<std::uint32_t> chain =
        child_deleted ? std::vector<std::uint32_t>{start} : folder_chain(start);
    // A cluster that has already been seen means a cycle or shared space, and the folder is left
    // out so recursion cannot loop.
    if (std::any_of(chain.begin(), chain.end(),
                    [&](std::uint32_t c) { return volume_.visited.contains(c); })) {
        return;
    }
    volume_.visited.insert(chain.begin(), chain.end());
    const auto buffer = load_folder(chain);
    if (!buffer) return;
    const std::size_t parent_length = path_.size();
    const std::uint32_t parent = folder_;
    path_ += name + "\\";
    // Each folder records its parent's index and its own times, and its new index becomes folder_
    // for the entries found inside it.
    volume_.folders.push_back(
        {parent, tobrin::platform::fat_times(e.write_date(), e.write_time(), e.access_date())});
    folder_ = static_cast<std::uint32_t>(volume_.folders.size() - 1);
    // The return value is dropped; a refused deleted folder simply adds nothing.
    walk(*buffer, child_deleted, depth + 1);
    folder_ = parent;
    path_.resize(parent_length);
}

// A live folder's chain as far as the FAT holds it; a cut chain is counted as corrupt.
std::vector<std::uint32_t> FolderWalker::folder_chain(std::uint32_t start) {
    fat::Chain chain = cluster_chain(*context_.volume, geometry_, start);
    count_chain_end(context_, chain.end);
    return std::move(chain.clusters);
}

// One cluster after the other into one buffer; unreadable clusters stay zero. None when
// a cluster lies beyond the volume.
std::optional<std::vector<std::uint8_t>> FolderWalker::load_folder(
    const std::vector<std::uint32_t>& chain) {
    // Example: a chain of 3 clusters of 4096 bytes fills a 12288-byte buffer, with cluster i at
    // byte i × 4096.
    const std::size_t cluster_bytes = geometry_.bytes_per_cluster;
    std::vector<std::uint8_t> buffer(chain.size() * cluster_bytes);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const auto sector = geometry_.cluster_sector(chain[i]);
        if (!sector || *sector > geometry_.total_sectors) {
            context_.passed_over.count(tobrin::formats::Fault::corrupt);
            return std::nullopt;
        }
        read_cluster(context_, *sector * geometry_.bytes_per_sector,
                     tobrin::MutableBytes(buffer.data() + i * cluster_bytes, cluster_bytes));
    }
    return buffer;
}

// The root folder of a FAT32 volume: its cluster chain, read cluster by cluster.
std::vector<std::uint8_t> load_fat32_root(VolscanContext& context) {
    // The root's clusters are marked visited first, so no subfolder can lead back into the root.
    FatVolume& volume = context.fat();
    const FatGeometry& g = volume.geometry;
    const fat::Chain root = cluster_chain(*context.volume, g, g.root_cluster);
    count_chain_end(context, root.end);
    const auto& chain = root.clusters;
    volume.visited.insert(chain.begin(), chain.end());
    std::vector<std::uint8_t> buffer(chain.size() * g.bytes_per_cluster);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const tobrin::MutableBytes place(buffer.data() + i * g.bytes_per_cluster,
                                         g.bytes_per_cluster);
        const auto offset = g.cluster_offset(chain[i]);
        // A cluster without an offset stays zeros and ends the walk there.
        if (offset) read_cluster(context, *offset, place);
    }
    return buffer;
}

// The FAT16 root is a fixed area of root_entry_count entries starting at root_first_sector, and a
// failed read is passed back as the fault.
Expected<std::vector<std::uint8_t>> load_fat16_root(VolscanContext& context) {
    const FatGeometry& g = context.fat().geometry;
    return read_block(*context.volume, std::uint64_t{g.root_first_sector} * g.bytes_per_sector,
                      std::uint64_t{g.root_entry_count} * kEntrySize);
}

}  // namespace

Expected<FatVolume> init_fat(const DeviceHandle& device, FileSystem kind) {
    // FAT32 reads through read_boot_sector, while FAT16 takes the first 512 bytes directly.
    const auto boot =
        kind == FileSystem::fat32 ? read_boot_sector(device) : read_block(device, 0, 512);
    if (!boot) return boot.fault();
    const auto geometry = FatGeometry::decode(*boot, kind, device.size());
    if (!geometry) return geometry.fault();
    FatVolume volume;
    volume.geometry = *geometry;
    return volume;
}

fat::Chain cluster_chain(const DeviceHandle& device, const FatGeometry& g, std::uint32_t start) {
    VolumeReader reader(device);
    return fat::follow_chain(reader, g.chain_rules(), start);
}

bool passes_entry_check(Bytes e, const FatGeometry& g) {
    const DirEntry entry(e);
    const std::uint8_t attributes = entry.attributes();
    // An entry with either of the top two attribute bits set is refused.
    if (attributes & 0xC0) return false;
    if (attributes == fat::kLongNameAttributes) {
        // A long-name entry must have a zero cluster field.
        return load_le<std::uint16_t>(e, fat::lfn::kCluster) == 0;
    }
    if (std::uint64_t{entry.first_cluster(g.variant)} * g.sectors_per_cluster > g.total_sectors) {
        return false;
    }
    // The size limit comes from the geometry; FAT16 decoding sets it to 2 GiB.
    if (entry.size() > g.max_file_size) return false;
    const std::uint16_t time = entry.write_time();
    const std::uint16_t date = entry.write_date();
    const unsigned day = date & 0x1F, month = (date >> 5) & 0x0F;
    // Seconds are stored halved in bits 0–4 (29 means 58 s), minutes in bits 5–10 and hours in
    // bits 11–15; the day is in bits 0–4 and the month in bits 5–8. Example: time 0x8C20 decodes
    // to 17:33:00 and passes. The year is not checked.
    return (time & 0x1F) <= 29 && ((time >> 5) & 0x3F) <= 59 && (time >> 11) <= 23 && day >= 1 &&
           month >= 1 && month <= 12;
}

std::string short_name(Bytes e) {
    const DirEntry entry(e);
    const auto part = [&](std::size_t from, std::size_t to) {
        std::string bytes;
        // Each part stops at a space or NUL, so padding is dropped: "README  TXT" becomes
        // "README.TXT".
        for (std::size_t i = from; i < to && e[i] != ' ' && e[i] != 0; ++i) {
            bytes += static_cast<char>(e[i]);
        }
        return bytes;
    };
    // A deleted entry's first byte is overwritten by the deletion mark, so "_" stands in for the
    // lost character.
    std::string raw = entry.is_deleted() ? "_" : std::string(1, static_cast<char>(e[0]));
    raw += part(1, 8);
    // base_end splits base from extension so that each lower-case flag touches only its own part.
    const std::size_t base_end = raw.size();
    if (e[8] != ' ' && e[8] != 0) raw += "." + part(8, 11);
    // Windows NT keeps an all-lower-case base or extension as upper case and marks it.
    if (entry.lower_case_base()) fat::lower_ascii(raw, 0, base_end);
    if (entry.lower_case_extension()) fat::lower_ascii(raw, base_end, raw.size());
    return tobrin::platform::oem_to_ansi(raw);
}

bool scan_fat(VolscanContext& context, VolscanLineCallback callback) {
    FatVolume& volume = context.fat();
    // Reset to true so that a stop from an earlier scan does not end this one.
    volume.keep_going = true;
    std::vector<std::uint8_t> root;
    if (volume.geometry.variant == fat::Variant::fat32) {
        root = load_fat32_root(context);
    } else {
        auto fat16_root = load_fat16_root(context);
        if (!fat16_root) return false;
        root = std::move(*fat16_root);
    }
    // The root is walked as live at depth 0, and its result is not needed.
    FolderWalker(context, callback).walk(root, false, 0);
    return true;
}

}  // namespace volscan
