/*
 * Recovers files from an NTFS partition by reading its sectors directly. Prepare opens the disk
 * and reads the boot sector, and its backup at the last sector, to settle the cluster and record
 * sizes. Scan then finds the MFT (through the boot sector, a guessed place or a search), reads its
 * run lists, walks the records into file and folder tables, and reports one line per file.
 * Recover, GetClusters and FileTimes take a file by its index in that report, so they need an
 * earlier Scan. Reset, or a new Prepare, drops all of this state.
 */
#include "ntfs_rawscan.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

#include "boot_sectors.h"
#include "tobrin/platform/files.h"
#include "tobrin/platform/system.h"
#include "tobrin/platform/text.h"

namespace rawscan::ntfs {
namespace {

using tobrin::load_le;
namespace platform = tobrin::platform;
using on_disk::Fixup;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// The search for the MFT gives up beyond this sector.
constexpr std::uint64_t kSearchLimit = 0x60000A;
// Larger record sizes are taken as corrupt values.
constexpr std::uint64_t kMaxRecordSize = 64 * 1024;
// Cap on how many file entries walk reserves room for up front.
constexpr std::uint64_t kReservedFiles = std::uint64_t{1} << 20;

// On this system version the MFT guess stays near the start of the volume, and check_system_record
// accepts only record number 0.
bool windows2000() {
    const auto os = platform::os_version();
    return os.major == 5 && os.minor == 0;
}

// Clamps to the largest value instead of wrapping, so a huge cluster number from a damaged boot
// sector gives a sector past the disk rather than a small wrong one.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return a * b;
}

// Whole multiples of 512 from 512 up to 64 KiB: 1024 and 4096 pass, while 0 and 1000 fail.
bool usable_record_size(std::uint64_t size) {
    return size >= 512 && size <= kMaxRecordSize && size % 512 == 0;
}

// A time that cannot be converted shows as a default CalendarTime rather than failing the line.
platform::CalendarTime line_time(std::uint64_t filetime) {
    return platform::filetime_to_local(filetime).value_or(platform::CalendarTime{});
}

// A parent reference leads to a folder only while the folder record still holds
// the same folder: same sequence number, or one lower once the folder was deleted.
bool reference_matches(std::uint64_t reference, const NtfsFolderEntry& folder) {
    return on_disk::sequence_holds(sequence_of(reference), folder.sequence, folder.in_use);
}

}  // namespace

int CRawscan::Prepare(std::uint32_t disk_index, const char* root, const std::uint64_t* start,
                      const std::uint64_t* length) {
    // The state of any earlier partition is dropped first, so a failed Prepare leaves the engine
    // empty.
    Reset();
    if (!root || !start || !length) return 0;
    // At most the first three characters of root are kept.
    root_.assign(root, strnlen(root, 3));
    wide_root_ = platform::ansi_to_utf16(root_);
    disk_ = PartitionDisk::open(disk_index, *start, *length);
    if (!disk_) return 0;
    const std::uint32_t sector_size = disk_->sector_size();
    boot_.assign(sector_size, 0);
    backup_.assign(sector_size, 0);
    const std::uint64_t sectors = disk_->sectors();
    // The backup boot sector is read from the last sector. An empty disk, or a failed read of
    // either sector, makes Prepare fail and reset.
    if (sectors == 0 || disk_->read_sector(0, boot_) != ReadStatus::ok ||
        disk_->read_sector(sectors - 1, backup_) != ReadStatus::ok) {
        Reset();
        return 0;
    }
    // Either copy may fail the geometry check. The flags tell later steps which copy to trust,
    // with the boot sector first.
    if (ntfs_geometry(boot_, sector_size, disk_->length())) flags_ |= kBootValid;
    if (ntfs_geometry(backup_, sector_size, disk_->length())) flags_ |= kBackupValid;
    choose_cluster_size();
    choose_record_size();
    // Succeeds even when neither boot sector is valid; both sizes are then estimated.
    return 1;
}

void CRawscan::Reset() {
    disk_.reset();
    boot_.clear();
    backup_.clear();
    mft_runs_ = {};
    mft_mirr_runs_ = {};
    mirrored_mft_runs_ = {};
    files_.clear();
    folders_.clear();
    passed_over_ = {};
    flags_ = 0;
    sectors_per_cluster_ = cluster_size_ = record_size_ = 0;
    // cluster_size_ of 0 is what Scan takes as not prepared.
    mft_sector_ = mft_mirr_sector_ = mft_start_sector_ = 0;
}

void CRawscan::choose_cluster_size() {
    const std::uint64_t length = disk_->length();
    // Fallback cluster size by volume length: 300 MiB gives 512, 1.5 GiB gives 2048 and 10 GiB
    // gives 4096.
    const std::uint64_t fallback = length <= 512 * kMiB ? 512
                                   : length <= kGiB     ? 1024
                                   : length <= 2 * kGiB ? 2048
                                                        : 4096;
    const std::uint64_t sector_size = disk_->sector_size();
    // Counted in sectors and at least one: a 4096-byte-sector disk with a 512 fallback gets 1
    // sector per cluster.
    const std::uint64_t least = std::max<std::uint64_t>(1, fallback / sector_size);
    // Given both copies' sectors-per-cluster bytes, their validity and the fallback. Without a
    // result, the fallback is used and kClusterSizeEstimated is set.
    if (const auto spc = boot_sectors_per_cluster(flags_ & kBootValid, flags_ & kBackupValid,
                                                  boot_[bpb::kSectorsPerCluster],
                                                  backup_[bpb::kSectorsPerCluster], least)) {
        sectors_per_cluster_ = *spc;
    } else {
        sectors_per_cluster_ = least;
        flags_ |= kClusterSizeEstimated;
    }
    cluster_size_ = sectors_per_cluster_ * sector_size;
}

void CRawscan::choose_record_size() {
    const auto geometry = valid_geometry();
    // A record size from the geometry is trusted only when usable_record_size accepts it.
    if (geometry && usable_record_size(geometry->record_size)) {
        record_size_ = geometry->record_size;
        return;
    }
    // Two sectors on 512-byte disks; one sector where sectors are as large as records.
    record_size_ = std::max<std::uint64_t>(1024, disk_->sector_size());
    flags_ |= kRecordSizeEstimated;
}

std::uint64_t CRawscan::record_step() const {
    // Sectors per record, at least 1 where a sector is larger than a record. 1024-byte records on
    // 512-byte sectors give 2.
    return std::max<std::uint64_t>(1, record_size_ / disk_->sector_size());
}

std::optional<std::vector<std::uint8_t>> CRawscan::read_record(std::uint64_t sector) const {
    // The buffer holds one record; any read status other than ok gives nullopt.
    std::vector<std::uint8_t> record(record_size_);
    if (disk_->read_sector(sector, record) != ReadStatus::ok) return std::nullopt;
    return record;
}

std::uint64_t CRawscan::mft_guess() const {
    const std::uint64_t length = disk_->length();
    const std::uint64_t sector_size = disk_->sector_size();
    // Sector 32 of a 512-byte-sector disk: the MFT's usual place on small volumes. Taken
    // in bytes so that disks with larger sectors look at the same place.
    if (windows2000() || length <= 3 * kGiB) return 32 * 512 / sector_size;
    // Volumes above 3 GiB and up to 7 GiB look 2 GiB in, larger ones 3 GiB in, both as sector
    // numbers. A 5 GiB disk with 512-byte sectors gives sector 4194304.
    if (length <= 7 * kGiB) return 2 * kGiB / sector_size;
    return 3 * kGiB / sector_size;
}

std::uint64_t CRawscan::mft_candidate(std::uint64_t guess) const {
    const auto mft_sector = [&](const std::vector<std::uint8_t>& sector) {
        const auto fields = on_disk::decode_boot_sector(sector);
        // An undecodable sector gives 0, which fails the tests against guess below unless guess is
        // 0 too.
        return saturating_mul(fields ? fields->mft_cluster : 0, sectors_per_cluster_);
    };
    const std::uint64_t boot = mft_sector(boot_);
    const std::uint64_t backup = mft_sector(backup_);
    // A valid boot sector's MFT place wins if it is not before the guess. The backup's place
    // counts only when the boot sector is invalid. Two matching copies count even when neither is
    // valid. Failing all three, the guess itself is used.
    if ((flags_ & kBootValid) && boot >= guess) return boot;
    if (!(flags_ & kBootValid) && (flags_ & kBackupValid) && backup >= guess) return backup;
    if (boot == backup && boot >= guess) return boot;
    return guess;
}

void CRawscan::note_named_record(const std::u16string& name, std::uint64_t sector) {
    // The names must match exactly. Finding $MFT also moves the walk's start to that sector.
    if (name == u"$MFT") {
        flags_ |= kMftFound;
        mft_sector_ = sector;
        mft_start_sector_ = sector;
    } else if (name == u"$MFTMirr") {
        flags_ |= kMftMirrFound;
        mft_mirr_sector_ = sector;
    }
}

std::optional<on_disk::Geometry> CRawscan::valid_geometry() const {
    const std::uint32_t sector_size = disk_->sector_size();
    if (flags_ & kBootValid) return ntfs_geometry(boot_, sector_size, disk_->length());
    if (flags_ & kBackupValid) return ntfs_geometry(backup_, sector_size, disk_->length());
    return std::nullopt;
}

std::optional<std::uint64_t> CRawscan::boot_mft_sector() const {
    const auto geometry = valid_geometry();
    if (!geometry) return std::nullopt;
    return saturating_mul(geometry->mft_cluster, sectors_per_cluster_);
}

void CRawscan::probe(std::uint64_t sector) {
    // Two record positions are read. With 1024-byte records on 512-byte sectors, the second read
    // is at sector + 2.
    for (const std::uint64_t at : {sector, sector + record_step()}) {
        auto record = read_record(at);
        if (!record || !on_disk::has_file_signature(*record)) continue;
        auto name = record_name(*record);
        // The attribute list is tried only for the first position, and only after the update
        // sequence fixup applied cleanly.
        if (!name && at == sector && apply_fixup(*record) == Fixup::applied) {
            name = name_through_list(*record);
        }
        if (name) note_named_record(*name, at);
    }
}

// ntfs-3g moves the names of a record that outgrew its place into extension records,
// the MFT's own included: a nameless record 0 is named through its list.
std::optional<std::u16string> CRawscan::name_through_list(tobrin::Bytes record) {
    if (!has_attribute_list(record)) return std::nullopt;
    // Before the boot sector's cluster size is known, the runs need the one the record
    // implies.
    const auto system = check_system_record(record, disk_->length(), windows2000());
    const std::uint64_t cluster_size =
        system && system->implied_cluster_size ? system->implied_cluster_size : cluster_size_;
    const auto file =
        on_disk::gather_mft_record(record, record_size_, cluster_size, disk_->reader());
    if (!file) return std::nullopt;
    // The first name that is not DOS-only is taken, so a record with only DOS names gives none.
    for (const auto& name : file->names) {
        if (!name.dos_only()) return name.name;
    }
    return std::nullopt;
}

void CRawscan::forget_named_records() {
    // Clears both flags and both sectors, so a failed probe leaves nothing for the next one to
    // trip over.
    flags_ &= ~(kMftFound | kMftMirrFound);
    mft_sector_ = mft_mirr_sector_ = 0;
}

bool CRawscan::locate_mft() {
    const std::uint64_t guess = mft_guess();
    const std::uint64_t candidate = mft_candidate(guess);
    // The sector an intact boot sector names comes first, wherever it lies: mkntfs puts
    // the MFT near the start of volumes above 3 GiB too, below the guess. It is taken
    // only when the record there is $MFT itself.
    if (const auto named = boot_mft_sector(); named && *named != candidate) {
        probe(*named);
        if (flags_ & kMftFound) return true;
        forget_named_records();
    }
    // Unlike the sector the boot sector names, here finding $MFTMirr alone is also enough.
    probe(candidate);
    if (flags_ & (kMftFound | kMftMirrFound)) return true;
    forget_named_records();
    // The fallback walk starts at the guess unless search_mft moves it.
    mft_start_sector_ = guess;
    return search_mft(guess);
}

on_disk::MftRecords CRawscan::records_between(std::uint64_t from, std::uint64_t to) {
    const std::uint64_t sector_size = disk_->sector_size();
    // One extent starting at byte from × sector_size and spanning to − from sectors; callers keep
    // from below to.
    return on_disk::MftRecords(disk_->reader(), {{from * sector_size, (to - from) * sector_size}},
                               record_size_);
}

bool CRawscan::search_mft(std::uint64_t guess) {
    // The search covers sectors from guess up to kSearchLimit inclusive, cut at the end of the
    // disk.
    if (guess > kSearchLimit) return false;
    const std::uint64_t step = record_step();
    const std::uint64_t end = std::min(kSearchLimit + 1, disk_->sectors());
    if (guess >= end) return false;
    on_disk::MftRecords records = records_between(guess, end);
    int named = 0;
    // Each record met is named directly, or else through its attribute list; records without a
    // name are passed over.
    records.walk(passed_over_, on_disk::every_record, [&](on_disk::MftRecord& record) {
        auto name = record_name(record.bytes);
        if (!name) name = name_through_list(record.bytes);
        if (!name) return true;
        ++named;
        const std::uint64_t sector = *records.device_offset(record.position) / disk_->sector_size();
        mft_start_sector_ = sector;
        note_named_record(*name, sector);
        // Any two named records stop the walk. Only the names $MFT and $MFTMirr set flags.
        if (named < 2) return true;
        // Start the walk before the first of the two, where record 0 would lie.
        mft_start_sector_ = sector >= 2 * step ? sector - 2 * step : 0;
        return false;
    });
    // True only after two names. Fewer leave mft_start_sector_ at the last named record, or at the
    // guess.
    return named == 2;
}

std::optional<DataRuns> CRawscan::read_system_runs(std::uint64_t sector, bool adopt_geometry) {
    auto record = read_record(sector);
    if (!record) return std::nullopt;
    // A torn system record is still checked as read.
    static_cast<void>(apply_fixup(*record));
    const auto system = check_system_record(*record, disk_->length(), windows2000());
    if (!system) return std::nullopt;
    const std::uint64_t sector_size = disk_->sector_size();
    // Only a record found in place may correct the sizes. The mirrored copy is read with the sizes
    // already chosen.
    if (adopt_geometry) {
        const std::uint64_t implied = system->implied_cluster_size;
        // Adopted only as a whole number of sectors that passes is_cluster_factor. 8192 on
        // 512-byte sectors gives 16 sectors per cluster.
        if (implied != 0 && implied % sector_size == 0 && implied != cluster_size_ &&
            tobrin::is_cluster_factor(implied / sector_size)) {
            cluster_size_ = implied;
            sectors_per_cluster_ = implied / sector_size;
        }
        const std::uint64_t allocated = system->allocated_size;
        // The record's allocated size replaces record_size_ when usable, so later reads take that
        // many bytes per record.
        if (allocated != 0 && allocated % sector_size == 0 && allocated != record_size_ &&
            usable_record_size(allocated)) {
            record_size_ = allocated;
        }
    }
    return system->data;
}

void CRawscan::read_run_lists() {
    mft_runs_ = {};
    mft_mirr_runs_ = {};
    mirrored_mft_runs_ = {};
    if (flags_ & kMftFound) {
        // A record that fails the system check leaves empty runs, which runs_usable rejects.
        mft_runs_ = read_system_runs(mft_sector_, true).value_or(DataRuns{});
        follow_mft_list(mft_sector_, mft_runs_);
    }
    if (flags_ & kMftMirrFound) {
        mft_mirr_runs_ = read_system_runs(mft_mirr_sector_, true).value_or(DataRuns{});
        if (!mft_mirr_runs_.resident && !mft_mirr_runs_.runs.empty()) {
            // The first run of $MFTMirr's data holds the copy of the MFT's first records. Record 0
            // there is read for its $DATA runs.
            const auto lcn = static_cast<std::uint64_t>(mft_mirr_runs_.runs.front().first_cluster);
            const std::uint64_t mirrored = saturating_mul(lcn, sectors_per_cluster_);
            mirrored_mft_runs_ = read_system_runs(mirrored, false).value_or(DataRuns{});
            follow_mft_list(mirrored, mirrored_mft_runs_);
        }
    }
    // Both usable flags are worked out again on every scan.
    flags_ &= ~(kMftRunsUsable | kMirroredRunsUsable);
    if ((flags_ & kMftFound) && runs_usable(mft_runs_)) flags_ |= kMftRunsUsable;
    // mft_mirr_runs_ is never walked; only the MFT copy it leads to can be.
    if ((flags_ & kMftMirrFound) && runs_usable(mirrored_mft_runs_)) {
        flags_ |= kMirroredRunsUsable;
    }
}

// An MFT too fragmented for record 0 continues its runs in extension records, which
// lie inside the part record 0 maps itself. `sector` holds record 0 or its mirrored
// copy; the extension records are read from the MFT either way.
void CRawscan::follow_mft_list(std::uint64_t sector, DataRuns& runs) {
    auto record = read_record(sector);
    // When the runs are resident, the record is unreadable, the fixup is torn or there is no
    // attribute list, the runs from the record's own $DATA stay.
    if (runs.resident || !record || apply_fixup(*record) != Fixup::applied ||
        !has_attribute_list(*record)) {
        return;
    }
    if (auto joined = on_disk::mft_runs(*record, record_size_, cluster_size_, disk_->reader())) {
        // When the joined runs cannot be built, the record's own runs stay.
        runs.runs = std::move(*joined);
    }
}

// A list without runs describes no records: the walk then falls back to the next source.
bool CRawscan::runs_usable(const DataRuns& list) const {
    // Every run must lie within the disk's clusters, for example 262144 of them on a 1 GiB disk
    // with 4096-byte clusters. Scan has already ensured that cluster_size_ is not 0.
    return !list.resident && !list.runs.empty() &&
           on_disk::runs_inside(list.runs, disk_->length() / cluster_size_);
}

std::uint64_t CRawscan::mft_zone_sectors() const {
    const std::uint64_t length = disk_->length();
    const auto reservation = platform::registry_mft_zone_reservation();
    // A registry reservation from 1 to 4 counts; any other value, or none, uses the default.
    const bool valid = reservation && *reservation >= 1 && *reservation <= 4;
    std::uint64_t zone = 0;
    // Major version 6 reserves 200 MiB per step, so 2 gives 400 MiB, never past the disk. Other
    // versions reserve an eighth of the disk per step, so 3 on a 16 GiB disk gives 6 GiB.
    if (platform::os_version().major == 6) {
        zone = valid ? std::min(*reservation * 200 * kMiB, length) : 200 * kMiB;
    } else {
        zone = valid ? std::min(length / 8 * *reservation, length) : length / 8;
    }
    return zone / disk_->sector_size();
}

void CRawscan::take_record(const on_disk::MftRecords& records, on_disk::FileGatherer& gatherer,
                           const on_disk::MftRecord& record) {
    const on_disk::RecordHeader& header = record.header;
    if (header.is_extension()) return;  // its base record gathers it
    const auto gathered = gatherer.gather(record.bytes, header, record.number);
    if (!gathered) {
        // A record that fails to gather is counted in passed_over_ under its fault.
        passed_over_.count(gathered.fault());
        return;
    }
    on_disk::ListedFile& file = **gathered;
    if (header.is_directory()) {
        if (auto folder = folder_entry(header, record.number, file)) {
            // The first folder with a given number wins; a later record with the same number is
            // ignored.
            folders_.try_emplace(folder->number, std::move(*folder));
        }
        return;
    }
    // A resident value is read again at extraction, from the record that holds it.
    std::optional<std::uint64_t> holder = 0;
    if (file.data && file.data->resident) {
        const std::uint64_t number = file.data->holder;
        // A value held in this record is found through the record's position in the walk. A value
        // held in another record is found by that record's number, used as a position.
        holder = records.device_offset(number == record.number ? record.position : number);
    }
    auto entry = file_entry(header, file, cluster_size_);
    // A holder offset that cannot be found drops the file; non-resident files keep 0.
    if (!entry || !holder) return;
    // Bit 0x1 marks a file whose record is no longer in use; report passes it on in the line.
    if (!header.in_use()) entry->flags |= 0x1;
    entry->record_offset = *holder;
    files_.push_back(std::move(*entry));
}

std::optional<std::vector<std::uint8_t>> CRawscan::read_resident_value(
    const NtfsFileEntry& file) const {
    std::vector<std::uint8_t> record(record_size_);
    // Rereads the holder record at its byte offset. It is rejected when the fixup fails or its
    // sequence number differs from the one noted, so a reused record gives no data.
    if (disk_->read(file.record_offset, record) != ReadStatus::ok ||
        apply_fixup(record) != Fixup::applied ||
        load_le<std::uint16_t>(record, on_disk::record::kSequence) != file.sequence) {
        return std::nullopt;
    }
    const auto value = resident_value(record, file.data);
    if (!value) return std::nullopt;
    // Copied out, because the record buffer is local to this call.
    return std::vector<std::uint8_t>(value->begin(), value->end());
}

void CRawscan::walk(on_disk::MftRecords records) {
    // Room for one file per record, so that the list is not copied while it grows; a
    // crafted run list claiming the whole disk gets no more than a common large MFT's worth.
    files_.reserve(std::min(records.count(), kReservedFiles));
    on_disk::FileGatherer gatherer(records, disk_->reader(), cluster_size_);
    // Every record goes to take_record, and the callback always returns true, so the walk runs to
    // the end.
    records.walk(passed_over_, on_disk::every_record, [&](on_disk::MftRecord& record) {
        take_record(records, gatherer, record);
        return true;
    });
}

int CRawscan::Scan(RawFileReportCallback callback) {
    // An unprepared engine reports nothing and still returns 1.
    if (!disk_ || cluster_size_ == 0) return 1;
    // Whatever locate_mft finds, it leaves mft_start_sector_ set for the fallback walk below.
    locate_mft();
    read_run_lists();
    files_.clear();
    folders_.clear();
    passed_over_ = {};
    if (flags_ & (kMftRunsUsable | kMirroredRunsUsable)) {
        // The MFT's own runs win over those of the mirrored copy.
        const DataRuns& runs = flags_ & kMftRunsUsable ? mft_runs_ : mirrored_mft_runs_;
        walk(on_disk::MftRecords(disk_->reader(), on_disk::extents_of(runs.runs, cluster_size_),
                                 record_size_));
    } else {
        const std::uint64_t sectors = disk_->sectors();
        const std::uint64_t zone = std::min(mft_zone_sectors(), sectors);
        // Without usable runs, the MFT zone is walked from mft_start_sector_, cut at the end of
        // the disk. Start 32 with a 1000-sector zone on a 600-sector disk: the zone becomes 600,
        // 32 > 0, so end is 600.
        const std::uint64_t end =
            mft_start_sector_ > sectors - zone ? sectors : mft_start_sector_ + zone;
        if (mft_start_sector_ < end) walk(records_between(mft_start_sector_, end));
    }
    if (callback) report(callback);
    return 1;
}

const NtfsFolderEntry* CRawscan::folder_of(std::uint64_t reference) const {
    // record_of takes the record number from the reference; reference_matches then rejects a
    // folder record used again since.
    const auto it = folders_.find(record_of(reference));
    return it != folders_.end() && reference_matches(reference, it->second) ? &it->second
                                                                            : nullptr;
}

std::string CRawscan::path_of(const NtfsFolderEntry& folder) const {
    std::vector<const std::u16string*> names;
    std::set<std::uint64_t> seen;
    bool rooted = false;
    // Climbs the parent references. The seen set stops a loop, and a parent that cannot be found
    // ends the chain.
    for (const NtfsFolderEntry* step = &folder; step && seen.insert(step->number).second;
         step = folder_of(step->parent)) {
        // Reaching the root prefixes wide_root_. A chain that breaks first gives a path without
        // it.
        if (step->number == kRootFolder) {
            rooted = true;
            break;
        }
        names.push_back(&step->name);
    }
    std::u16string path = rooted ? wide_root_ : u"";
    // Names were gathered child first, so they are appended in reverse, each followed by a
    // backslash. Folder b under a under the root gives wide_root_ then "a\b\".
    for (auto name = names.rbegin(); name != names.rend(); ++name) path += **name + u"\\";
    return platform::utf16_to_ansi(path);
}

std::string CRawscan::folder_path(const NtfsFileEntry& file) const {
    const NtfsFolderEntry* folder = folder_of(file.parent);
    // "NULL" stands for a parent that cannot be found, as in the report lines.
    return folder ? path_of(*folder) : "NULL";
}

void CRawscan::report(RawFileReportCallback callback) const {
    // Files share their folders: each folder's path is rebuilt once.
    std::unordered_map<std::uint64_t, std::string> paths;
    std::string name, line;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const NtfsFileEntry& file = files_[i];
        std::string_view path = "NULL";
        if (const NtfsFolderEntry* folder = folder_of(file.parent)) {
            const auto [known, added] = paths.try_emplace(folder->number);
            if (added) known->second = path_of(*folder);
            path = known->second;
        }
        name.clear();
        platform::append_ansi(name, file.name);
        // The file's place in files_ is the index Recover, GetClusters and FileTimes take.
        write_report_line(line, name, path, file.size, line_time(file.mft_change), i,
                          file.flags & 0x1);
        // A callback that returns 0 stops the report.
        if (callback(line.c_str()) == 0) return;
    }
}

platform::FileExtents CRawscan::extents_of(const NtfsFileEntry& file) const {
    // Besides the extents, the file size and the initialized size are passed on.
    return {on_disk::extents_of(file.data.runs, cluster_size_), file.size, file.data.initialized};
}

int CRawscan::Recover(std::uint32_t file_index, const char* target_path,
                      RawProgressCallback progress) {
    if (file_index >= files_.size() || !target_path || !disk_) return 0;
    const NtfsFileEntry& file = files_[file_index];
    auto target = platform::OutputFile::create_new(target_path);
    // If the target cannot be created, Recover returns 0.
    if (!target) return 0;
    // An empty file only gets its recorded times.
    if (file.size == 0) {
        target->set_times(file.recorded);
        return 1;
    }
    if (file.data.resident) {
        const auto value = read_resident_value(file);
        // A resident value that cannot be read again, or is empty, writes nothing and returns 0.
        // progress gets a single 0 either way.
        const bool written = value && !value->empty() && target->write(*value);
        if (progress) progress(0);
        if (written) target->set_times(file.recorded);
        return written ? 1 : 0;
    }
    return copy_to_file(*disk_, cluster_size_, extents_of(file), *target, progress, file.recorded);
}

std::optional<platform::RecordedTimes> CRawscan::FileTimes(std::uint32_t file_index,
                                                           std::uint32_t level) const {
    if (file_index >= files_.size()) return std::nullopt;
    const NtfsFileEntry& file = files_[file_index];
    // Level 0 is the file itself and level n the nth folder above it, so 1 is its own folder.
    if (level == 0) return file.recorded;
    // The folders path_of walks, up to the root or a folder met before.
    std::set<std::uint64_t> seen;
    std::uint32_t up = 1;
    // The root or an already seen folder ends the climb, so deeper levels give nullopt.
    for (const NtfsFolderEntry* folder = folder_of(file.parent);
         folder && folder->number != kRootFolder && seen.insert(folder->number).second;
         folder = folder_of(folder->parent), ++up) {
        if (up == level) return folder->recorded;
    }
    return std::nullopt;
}

void* CRawscan::GetClusters(std::uint32_t file_index, std::uint32_t cluster_count, int whole_file,
                            std::uint64_t* size_out) {
    // The size stays 0 on every failure.
    if (size_out) *size_out = 0;
    if (file_index >= files_.size() || !disk_) return nullptr;
    const NtfsFileEntry& file = files_[file_index];
    if (file.data.resident) {
        const auto value = read_resident_value(file);
        if (!value) return nullptr;
        void* buffer = platform::heap_alloc(value->size());
        if (!buffer) return nullptr;
        if (!value->empty()) std::memcpy(buffer, value->data(), value->size());
        if (size_out) *size_out = value->size();
        return buffer;
    }
    return copy_to_buffer(*disk_, cluster_size_, extents_of(file),
                          whole_file ? UINT64_MAX : cluster_count, size_out);
}

}  // namespace rawscan::ntfs
