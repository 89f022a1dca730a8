/*
 * Rebuilds the layout of a FAT32 partition whose boot sectors may be damaged, walks its folder
 * tree, and copies out the files it reports. Prepare opens the partition and judges the boot
 * sector and its backup; each Scan then works out cluster size, both FATs and the data start by
 * reading sectors, falling back to searches and estimates when the boot sectors can't be used. The
 * walk starts at cluster 2 and uses an explicit stack. Each file found is appended to files_ and
 * reported by its index, which Recover, GetClusters and FileTimes take later; folders_ holds each
 * folder's parent and times. Live files follow the FAT chain when a FAT was placed, while deleted
 * ones are read as contiguous clusters.
 */
#include "fat32_rawscan.h"

#include <algorithm>

#include "boot_sectors.h"
#include "tobrin/platform/files.h"
#include "tobrin/platform/text.h"

namespace rawscan::fat32 {
namespace {

using tobrin::Bytes;
using tobrin::load_le;
namespace platform = tobrin::platform;

// The FAT32 backup boot sector's place, in sectors from the partition's start.
constexpr std::uint64_t kBackupBootSector = 6;
// The first-FAT search reads up to this sector inclusive, whatever sector it starts from.
constexpr std::uint64_t kFirstFatSearchEnd = 10000;
// Where the first-FAT search starts when neither boot sector gives a usable reserved count; also
// where the data search starts when no non-folder sector was noted.
constexpr std::uint64_t kDefaultFatStart = 8;
// The second-FAT search starts kSecondFatSkip sectors past the first FAT and ends kSecondFatSlack
// sectors past where the boot sector or estimate put the second FAT.
constexpr std::uint64_t kSecondFatSkip = 400;
constexpr std::uint64_t kSecondFatSlack = 2000;
// How far past the last non-folder sector the data-start search reads.
constexpr std::uint64_t kDataStartSearch = 50000;
constexpr std::uint32_t kRootCluster = 2;

// Keeps sector arithmetic from wrapping below zero: 5 minus 9 gives 0, not 2^64 - 4.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}

}  // namespace

// One folder being walked: its whole contents read into buffer, the mode flags its files inherit,
// and offset, the next 32-byte entry to read.
struct CRawscan::Frame {
    std::vector<std::uint8_t> buffer;
    std::uint32_t mode = 0;
    std::size_t path_length = 0;  // of the shared path text, this folder included
    std::uint64_t offset = 0;
    std::uint32_t folder = platform::kInRoot;  // index into folders_
};

// Only reads the two boot sectors and records which pass as FAT32 for this partition's size; the
// layout itself is worked out anew at each Scan. Any failure resets the engine, so no half-opened
// disk stays behind.
int CRawscan::Prepare(std::uint32_t disk_index, const char* root, const std::uint64_t* start,
                      const std::uint64_t* length) {
    Reset();
    if (!root || !start || !length) return 0;
    disk_ = PartitionDisk::open(disk_index, *start, *length);
    if (!disk_) {
        Reset();
        return 0;
    }
    boot_.assign(disk_->sector_size(), 0);
    backup_.assign(disk_->sector_size(), 0);
    // Both sectors must be readable even if only one proves valid.
    if (disk_->read_sector(0, boot_) != ReadStatus::ok ||
        disk_->read_sector(kBackupBootSector, backup_) != ReadStatus::ok) {
        Reset();
        return 0;
    }
    const std::uint64_t sectors = disk_->sectors();
    if (classify_fat_boot_sector(boot_, sectors) == FileSystem::fat32) flags_ |= kBootValid;
    if (classify_fat_boot_sector(backup_, sectors) == FileSystem::fat32) flags_ |= kBackupValid;
    running_ = true;
    // Only the first character of root is kept, so a root of "E" makes every reported path begin
    // "E:\".
    root_ = std::string(1, root[0]) + ":\\";
    return 1;
}

void CRawscan::Reset() {
    disk_.reset();
    root_.clear();
    flags_ = 0;
    sectors_per_cluster_ = cluster_size_ = 0;
    fat1_sector_ = fat_size_ = data_start_ = last_non_directory_ = 0;
    fat_in_use_.reset();
    fat1_found_at_ = fat2_found_at_ = 0;
    boot_.clear();
    backup_.clear();
    files_.clear();
    folders_.clear();
    visited_.clear();
    running_ = false;
    passed_over_ = {};
}

// Keeps only Prepare's two validity bits and recomputes everything else, so a repeated Scan
// inherits no earlier search. The order matters: the cluster size feeds the second-FAT estimate,
// the FAT positions feed the data start, and only then can an estimated cluster size be corrected.
void CRawscan::rebuild_layout() {
    flags_ &= kBootValid | kBackupValid;
    sectors_per_cluster_ = cluster_size_ = 0;
    fat1_sector_ = fat_size_ = data_start_ = last_non_directory_ = 0;
    fat1_found_at_ = fat2_found_at_ = 0;
    fat_in_use_.reset();
    // Taken once per rebuild and passed to every folder-likeness check of this scan.
    now_ = dos_now();
    choose_cluster_size();
    find_first_fat();
    find_second_fat();
    // A false result leaves kDataStartKnown unset, so Scan returns 0 and fat_in_use_ stays empty.
    if (!find_data_start()) return;
    correct_cluster_size();
    // The first FAT found is preferred and the second used only without it; with neither,
    // fat_in_use_ stays empty and every file is read as contiguous clusters.
    if ((flags_ & kFat2Found) && !(flags_ & kFat1Found)) {
        fat_in_use_ = fat2_found_at_;
    } else if (flags_ & kFat1Found) {
        fat_in_use_ = fat1_found_at_;
    }
}

void CRawscan::choose_cluster_size() {
    const std::uint64_t sector_size = disk_->sector_size();
    const std::uint64_t fallback = default_cluster_size(disk_->length());
    // Disks with sectors larger than the default still need one sector per cluster.
    const std::uint64_t least =
        fallback == 0 ? 0 : std::max<std::uint64_t>(1, fallback / sector_size);
    if (const auto spc = boot_sectors_per_cluster(flags_ & kBootValid, flags_ & kBackupValid,
                                                  boot_[bpb::kSectorsPerCluster],
                                                  backup_[bpb::kSectorsPerCluster], least)) {
        sectors_per_cluster_ = *spc;
    } else {
        // With no usable boot value the default itself is taken and flagged as estimated, for
        // correct_cluster_size to revisit.
        sectors_per_cluster_ = least;
        flags_ |= kClusterSizeEstimated;
    }
    cluster_size_ = sectors_per_cluster_ * sector_size;
}

bool CRawscan::sector_looks_like_directory(std::uint64_t sector, Bytes data) const {
    // Some sectors can't be judged alone; two sectors from here are then read and judged together,
    // falling back to the single sector if that read fails.
    if (needs_second_sector(data)) {
        std::vector<std::uint8_t> two(2 * data.size());
        if (disk_->read_sector(sector, two) == ReadStatus::ok) {
            return looks_like_directory(two, disk_->sectors(), now_);
        }
    }
    return looks_like_directory(data, disk_->sectors(), now_);
}

bool CRawscan::sector_has_fat_signature(std::uint64_t sector) const {
    std::vector<std::uint8_t> data(disk_->sector_size());
    return disk_->read_sector(sector, data) == ReadStatus::ok && has_fat_signature(data);
}

// Returns the first sector in the inclusive range from..to that carries a FAT signature, or
// nullopt on a read error or when none does. Until a folder-like sector is met it also notes the
// last sector that didn't look like a folder, which find_data_start then uses.
std::optional<std::uint64_t> CRawscan::fat_search(std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint8_t> data(disk_->sector_size());
    for (std::uint64_t s = from; s <= to; ++s) {
        if (disk_->read_sector(s, data) != ReadStatus::ok) return std::nullopt;
        if (has_fat_signature(data)) return s;
        if (flags_ & kDataStartKnown) continue;
        if (sector_looks_like_directory(s, data)) {
            flags_ |= kDataStartKnown;
        } else {
            last_non_directory_ = s;
        }
    }
    return std::nullopt;
}

void CRawscan::find_first_fat() {
    const std::uint64_t boot = load_le<std::uint16_t>(boot_, bpb::kReservedSectors);
    const std::uint64_t backup = load_le<std::uint16_t>(backup_, bpb::kReservedSectors);
    std::uint64_t from = kDefaultFatStart;
    // The reserved-sector count, where the first FAT begins, comes from the valid boot sector,
    // else from the valid backup. Two invalid copies are trusted only when they agree and point
    // past the backup boot sector.
    if (flags_ & kBootValid) {
        from = boot;
    } else if (flags_ & kBackupValid) {
        from = backup;
    } else if (boot == backup && boot > kBackupBootSector) {
        from = boot;
    }
    if (const auto found = fat_search(from, kFirstFatSearchEnd)) {
        flags_ |= kFat1Found;
        fat1_sector_ = fat1_found_at_ = *found;
    } else {
        // A missing first FAT also marks the second missing and leaves the data start to
        // find_data_start's own search.
        flags_ |= kFat1Missing;
        fat1_sector_ = 0;
    }
}

void CRawscan::find_second_fat() {
    if (flags_ & kFat1Missing) {
        flags_ |= kFat2Missing;
        return;
    }
    const std::uint64_t per_sector = entries_per_fat_sector();
    const std::uint64_t spc = sectors_per_cluster_;
    // Each FAT sector maps per_sector clusters of spc sectors, and each of the two FATs adds one
    // sector per such group. If per_sector were 128 with spc 8 and 1,000,000 sectors after the
    // first FAT, the denominator is 1026 and the rounded-up estimate (1,000,008 / 1026) is 975.
    const std::uint64_t denominator = per_sector * spc + 2;
    const std::uint64_t estimate =
        (saturating_sub(disk_->sectors(), fat1_sector_) + spc + denominator - 1) / denominator;
    const std::uint64_t boot = load_le<std::uint32_t>(boot_, bpb::kFatSize32);
    const std::uint64_t backup = load_le<std::uint32_t>(backup_, bpb::kFatSize32);
    std::uint64_t expected = estimate;
    // The valid boot sector's FAT size wins, a zero field falling back to the estimate; invalid
    // copies count only when they agree, are nonzero and lie inside the partition.
    if (flags_ & kBootValid) {
        expected = boot != 0 ? boot : estimate;
    } else if (flags_ & kBackupValid) {
        expected = backup != 0 ? backup : estimate;
    } else if (boot != 0 && boot == backup && boot < disk_->sectors()) {
        expected = boot;
    }
    std::uint64_t second = fat1_sector_ + expected;
    // If no FAT signature sits exactly one FAT size past the first, the second is searched for
    // over a window around that place.
    if (!sector_has_fat_signature(second)) {
        const auto found =
            fat_search(fat1_sector_ + kSecondFatSkip, fat1_sector_ + expected + kSecondFatSlack);
        if (!found) {
            flags_ |= kFat2Missing;
            return;
        }
        second = *found;
    }
    // fat_size_ is measured, not read: it is the distance between the two FATs found.
    fat_size_ = second - fat1_sector_;
    flags_ |= kFat2Found;
    fat2_found_at_ = second;
}

bool CRawscan::find_data_start() {
    if (fat1_sector_ != 0 && fat_size_ != 0) {
        // Data begins after both FATs: a first FAT at 32 with 975 sectors each puts it at 32 + 2 ×
        // 975 = 1982.
        data_start_ = fat1_sector_ + 2 * fat_size_;
        flags_ |= kDataStartKnown;
        return true;
    }
    if (flags_ & kDataStartKnown) {
        // A search already met a folder-like sector, so data is taken to begin just after the last
        // sector that wasn't one.
        data_start_ = last_non_directory_ + 1;
        return true;
    }
    // Otherwise the search scans forward for the first folder-like sector, noting FAT signatures
    // on the way: the first as the first FAT, a later one as the second. Only the found-at
    // positions are set, not fat1_sector_ or fat_size_.
    const std::uint64_t from = last_non_directory_ != 0 ? last_non_directory_ : kDefaultFatStart;
    std::vector<std::uint8_t> data(disk_->sector_size());
    for (std::uint64_t s = from; s <= last_non_directory_ + kDataStartSearch; ++s) {
        if (disk_->read_sector(s, data) != ReadStatus::ok) return false;
        const bool signature = has_fat_signature(data);
        if (!(flags_ & kFat1Found) && signature) {
            flags_ |= kFat1Found;
            fat1_found_at_ = s;
        } else if ((flags_ & kFat1Found) && !(flags_ & kFat2Found) && s > fat1_found_at_ &&
                   signature) {
            flags_ |= kFat2Found;
            fat2_found_at_ = s;
        }
        if (sector_looks_like_directory(s, data)) {
            flags_ |= kDataStartKnown;
            data_start_ = s;
            return true;
        }
    }
    return false;
}

void CRawscan::correct_cluster_size() {
    // Only an estimated cluster size is corrected, and only when both FATs were placed and
    // measured.
    if (!(flags_ & kClusterSizeEstimated) || (flags_ & (kFat1Missing | kFat2Missing)) ||
        fat_size_ == 0) {
        return;
    }
    // Data sectors divided by FAT entries approximates sectors per cluster: 1,000,000 data sectors
    // over 975 × 128 = 124,800 entries gives about 8.01. A corrected value of 0 keeps the
    // estimate.
    const double data_sectors = static_cast<double>(disk_->sectors()) -
                                static_cast<double>(fat1_sector_) -
                                2.0 * static_cast<double>(fat_size_);
    const double estimate = data_sectors / (static_cast<double>(fat_size_) *
                                            static_cast<double>(entries_per_fat_sector()));
    if (const std::uint64_t spc = corrected_sectors_per_cluster(estimate)) {
        sectors_per_cluster_ = spc;
        cluster_size_ = spc * disk_->sector_size();
        flags_ &= ~kClusterSizeEstimated;
    }
}

std::uint64_t CRawscan::cluster_count() const {
    if (sectors_per_cluster_ == 0) return 0;
    // Whole clusters from the data start to the partition's end; cluster numbers start at 2, so
    // valid ones run from 2 to count + 1.
    return saturating_sub(disk_->sectors(), data_start_) / sectors_per_cluster_;
}

bool CRawscan::cluster_in_partition(std::uint64_t cluster) const {
    return cluster >= 2 && cluster - 2 < cluster_count();
}

fat::Chain CRawscan::chain(std::uint32_t first) const {
    // A bad-cluster mark, an end mark, a free entry, a cluster outside the partition,
    // one met before or an unreadable FAT sector all end the chain.
    const std::uint64_t sector_size = disk_->sector_size();
    // The highest valid cluster number, capped to fit the 32-bit rule field.
    const std::uint64_t last = std::min<std::uint64_t>(cluster_count() + 1, UINT32_MAX);
    // Dereferences fat_in_use_, so callers must first check that a FAT was placed.
    const fat::ChainRules rules{kVariant, *fat_in_use_ * sector_size,
                                static_cast<std::uint32_t>(sector_size),
                                static_cast<std::uint32_t>(last)};
    return fat::follow_chain(disk_->reader(), rules, first);
}

std::vector<std::uint32_t> CRawscan::contiguous(std::uint32_t first, std::uint32_t size) const {
    std::vector<std::uint32_t> list;
    if (cluster_size_ == 0) return list;
    // At least one cluster even for an empty entry: 10,000 bytes in 4096-byte clusters gives 3.
    // The run stops early at the partition's last cluster.
    const std::uint64_t wanted =
        std::max<std::uint64_t>(1, (size + cluster_size_ - 1) / cluster_size_);
    for (std::uint64_t k = 0; k < wanted && cluster_in_partition(first + k); ++k) {
        list.push_back(static_cast<std::uint32_t>(first + k));
    }
    return list;
}

std::vector<std::uint32_t> CRawscan::cluster_list(std::uint32_t first, std::uint32_t size,
                                                  ListMode mode) const {
    if (!disk_) return {};
    // Only live files trust the FAT chain; deleted entries, and every file when no FAT was placed,
    // are taken as contiguous from their first cluster.
    if (mode == ListMode::live_file && fat_in_use_) return chain(first).clusters;
    return contiguous(first, size);
}

std::vector<std::uint32_t> CRawscan::file_clusters(const FatFileEntry& file) const {
    // An entry counts as deleted when it, or a folder above it, was deleted.
    const bool live = !(file.flags & (kModeDeleted | kEntryDeleted));
    return cluster_list(file.first_cluster, file.size,
                        live ? ListMode::live_file : ListMode::contiguous);
}

std::uint64_t CRawscan::cluster_offset(std::uint32_t cluster) const {
    // Cluster 2 is the first in the data area: cluster 5 with 8 sectors per cluster, data at 1982
    // and 512-byte sectors lies at (3 × 8 + 1982) × 512 = 1,027,072 bytes.
    return ((std::uint64_t{cluster} - 2) * sectors_per_cluster_ + data_start_) *
           disk_->sector_size();
}

bool CRawscan::read_cluster(std::uint32_t cluster, tobrin::MutableBytes out) const {
    if (cluster < 2 || cluster_size_ == 0) return false;
    return disk_->read(cluster_offset(cluster), out) == ReadStatus::ok;
}

platform::FileExtents CRawscan::extents_of(const FatFileEntry& file) const {
    // Adjacent clusters merge into one extent, so a contiguous file becomes a single run. The
    // file's byte size is carried beside these whole-cluster extents.
    platform::FileExtents extents{{}, file.size};
    for (const std::uint32_t c : file_clusters(file)) {
        const std::uint64_t offset = cluster_offset(c);
        auto& list = extents.extents;
        if (!list.empty() && list.back().offset + list.back().length == offset) {
            list.back().length += cluster_size_;
        } else {
            list.push_back({offset, cluster_size_});
        }
    }
    return extents;
}

// Unreadable folder clusters stay zeros, which end the folder's walk there; each is
// counted as passed over.
std::vector<std::uint8_t> CRawscan::read_folder(const std::vector<std::uint32_t>& clusters) {
    // Sized in whole clusters, so cluster i lands at i times the cluster size.
    std::vector<std::uint8_t> buffer(clusters.size() * cluster_size_);
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const tobrin::MutableBytes part(buffer.data() + i * cluster_size_, cluster_size_);
        if (!read_cluster(clusters[i], part)) {
            std::fill(part.begin(), part.end(), 0);
            passed_over_.count(tobrin::formats::Fault::read_failed);
        }
    }
    return buffer;
}

// Only the first cluster without a FAT; with one, the chain as far as it holds.
fat::Chain CRawscan::folder_clusters(std::uint32_t first) const {
    // No FAT32 folder holds more than 65536 entries; a longer chain is corrupt.
    constexpr std::uint64_t kMaxFolderBytes = 65536 * kEntrySize;
    fat::Chain found = fat_in_use_ ? chain(first) : fat::Chain{{first}, fat::ChainEnd::end_mark};
    // With 32-byte entries and 4096-byte clusters the cap is 2,097,152 / 4096 = 512 clusters;
    // clusters larger than the cap still allow one.
    const std::uint64_t limit = std::max<std::uint64_t>(1, kMaxFolderBytes / cluster_size_);
    if (found.clusters.size() > limit) found.clusters.resize(limit);
    return found;
}

// Refuses a folder if any of its clusters was already walked, which ends loops in a damaged tree
// and stops two entries from walking one folder twice. Clusters are marked only when the folder is
// accepted.
bool CRawscan::visit(const std::vector<std::uint32_t>& clusters) {
    if (std::any_of(clusters.begin(), clusters.end(),
                    [&](std::uint32_t c) { return visited_.contains(c); })) {
        return false;
    }
    visited_.insert(clusters.begin(), clusters.end());
    return true;
}

bool CRawscan::visit(const fat::Chain& folder) {
    if (!visit(folder.clusters)) return false;
    // A chain cut short of its end mark leaves the rest of its folder unread.
    if (const auto fault = fat::chain_fault(folder.end)) passed_over_.count(*fault);
    return true;
}

// Returns 0 when no data start was found; a zero cluster size or an already-visited root still
// returns 1, as a scan that found nothing.
int CRawscan::Scan(RawFileReportCallback callback) {
    if (!disk_) return 0;
    rebuild_layout();
    if (!(flags_ & kDataStartKnown)) return 0;
    if (cluster_size_ == 0) return 1;
    const fat::Chain folder = folder_clusters(kRootCluster);
    if (!visit(folder)) return 1;
    // Root files take a mode saying whether the FAT is followed, and the root frame's path length
    // is that of the drive prefix.
    Frame root{read_folder(folder.clusters), fat_in_use_ ? kModeRootWithFat : kModeContiguous,
               root_.size(), 0};
    walk(std::move(root), callback);
    return 1;
}

bool CRawscan::take_file(const DirEntry& e, const std::string& name, const Frame& frame,
                         const std::string& path, RawFileReportCallback callback) {
    // A non-empty entry with no first cluster holds nothing to recover; it is skipped without a
    // line but still returns true, so the walk goes on.
    if (e.size() != 0 && e.first_cluster(kVariant) == 0) return true;
    const std::uint32_t flags = frame.mode | (e.is_deleted() ? kEntryDeleted : 0);
    // Date in the high 16 bits and time in the low, which FileTimes splits again.
    const std::uint32_t stamp = (std::uint32_t{e.write_date()} << 16) | e.write_time();
    files_.push_back(
        {e.first_cluster(kVariant), e.size(), stamp, flags, e.access_date(), frame.folder});
    const std::string full = path + name;
    // The line's name is the part after the last backslash and its folder the part before,
    // trailing backslash kept.
    const auto cut = full.rfind('\\');
    // Without a callback the file is still recorded, so its index stays usable.
    if (cut == std::string::npos || !callback) return true;
    const std::string_view whole = full;
    std::string line;
    write_report_line(line, whole.substr(cut + 1), whole.substr(0, cut + 1), e.size(),
                      platform::dos_date_time(e.write_date(), e.write_time()), files_.size() - 1,
                      flags & (kModeDeleted | kEntryDeleted));
    // A 0 from the callback stops the whole walk.
    return callback(line.c_str()) != 0;
}

std::optional<CRawscan::Frame> CRawscan::child_frame(const DirEntry& e, std::uint32_t mode) {
    const std::uint32_t first = e.first_cluster(kVariant);
    // Rejects cluster 2 and below, and any cluster whose number times sectors per cluster exceeds
    // the partition's sector count.
    if (first <= 2 || std::uint64_t{first} * sectors_per_cluster_ > disk_->sectors()) {
        return std::nullopt;
    }
    const bool deleted = e.is_deleted() || (mode & kModeDeleted);
    // A deleted folder, or any folder under one, is read from its first cluster only, and its
    // children inherit the deleted mode.
    const std::uint32_t child_mode = deleted ? kModeDeleted : kModeFollowChain;
    const fat::Chain folder =
        deleted ? fat::Chain{{first}, fat::ChainEnd::end_mark} : folder_clusters(first);
    if (!visit(folder)) return std::nullopt;
    Frame frame{read_folder(folder.clusters), child_mode, 0, 0};
    // A folder reached through a deleted entry must still begin like one.
    if (child_mode == kModeDeleted && !(frame.buffer.size() >= kEntrySize &&
                                        DirEntry(Bytes(frame.buffer).first(kEntrySize)).is_dot())) {
        return std::nullopt;
    }
    return frame;
}

// Depth-first walk with an explicit stack. A frame is popped when its buffer ends or its next
// entry begins with 0, and path is cut back to the parent's length. A gathered long name applies
// only to the next short entry, and clearing running_ stops the loop at the next step.
void CRawscan::walk(Frame root, RawFileReportCallback callback) {
    std::string path = root_;
    std::vector<Frame> stack;
    stack.push_back(std::move(root));
    std::optional<std::string> long_name;
    while (!stack.empty() && running_) {
        Frame& frame = stack.back();
        const Bytes buffer(frame.buffer);
        if (!tobrin::fits(buffer, frame.offset, kEntrySize) || buffer[frame.offset] == 0) {
            stack.pop_back();
            if (!stack.empty()) path.resize(stack.back().path_length);
            // A long name never carries over from a child folder to its parent's next entry.
            long_name.reset();
            continue;
        }
        const DirEntry e(buffer.subspan(frame.offset, kEntrySize));
        if (e.is_long_name()) {
            if (auto assembled = assemble_long_name(buffer, frame.offset)) {
                long_name = std::move(assembled->name);
                frame.offset += assembled->entries * kEntrySize;
            } else {
                long_name.reset();
                // A run that can't be assembled is skipped whole, so its fragments never name the
                // entry after it.
                frame.offset += long_name_run_length(buffer, frame.offset) * kEntrySize;
            }
            continue;
        }
        frame.offset += kEntrySize;
        // A deleted entry whose name bytes are gone names nothing a line could show.
        if (!long_name && e.is_deleted() && e.name_is_blank()) continue;
        const std::string name = long_name ? *long_name : short_name(e);
        long_name.reset();
        // Bits 0x10 (folder) and 0x08 (volume label): only entries with neither bit are files,
        // only the folder bit alone is descended, and labels are skipped.
        const std::uint8_t kind = e.attributes() & 0x18;
        if (kind == 0) {
            if (!take_file(e, name, frame, path, callback)) running_ = false;
        } else if (kind == 0x10 && !e.is_dot()) {
            const std::uint32_t parent = frame.folder;
            if (auto child = child_frame(e, frame.mode)) {
                path += name + "\\";
                child->path_length = path.size();
                // Each folder is recorded with its parent's index, giving folder_times a chain to
                // climb for levels above 0.
                folders_.push_back(
                    {parent, platform::fat_times(e.write_date(), e.write_time(), e.access_date())});
                child->folder = static_cast<std::uint32_t>(folders_.size() - 1);
                // The parent's offset has already passed this entry, so it resumes at the next
                // one. frame is not touched after this push, which may move the stack.
                stack.push_back(std::move(*child));
            }
        }
    }
}

int CRawscan::Recover(std::uint32_t file_index, const char* target_path,
                      RawProgressCallback progress) {
    if (file_index >= files_.size() || !target_path || !disk_) return 0;
    const FatFileEntry& file = files_[file_index];
    auto target = platform::OutputFile::create_new(target_path);
    if (!target) return 0;
    // An empty file gets only its times, and no copy is made.
    if (file.size == 0) {
        // FileTimes at level 0 returns a value for any index already checked, so the dereference
        // holds.
        target->set_times(*FileTimes(file_index, 0));
        return 1;
    }
    return copy_to_file(*disk_, cluster_size_, extents_of(file), *target, progress,
                        *FileTimes(file_index, 0));
}

std::optional<platform::RecordedTimes> CRawscan::FileTimes(std::uint32_t file_index,
                                                           std::uint32_t level) const {
    if (file_index >= files_.size()) return std::nullopt;
    const FatFileEntry& file = files_[file_index];
    // Levels above 0 climb folders_ from the file's own folder.
    if (level > 0) return platform::folder_times(folders_, file.folder, level);
    return platform::fat_times(static_cast<std::uint16_t>(file.stamp >> 16),
                               static_cast<std::uint16_t>(file.stamp), file.access_date);
}

void* CRawscan::GetClusters(std::uint32_t file_index, std::uint32_t cluster_count, int whole_file,
                            std::uint64_t* size_out) {
    // Empty files have no buffer.
    if (file_index >= files_.size() || !disk_ || files_[file_index].size == 0) return nullptr;
    const FatFileEntry& file = files_[file_index];
    // whole_file replaces the cluster count with UINT64_MAX, so no cluster limit applies.
    return copy_to_buffer(*disk_, cluster_size_, extents_of(file),
                          whole_file ? UINT64_MAX : cluster_count, size_out);
}

}  // namespace rawscan::fat32
