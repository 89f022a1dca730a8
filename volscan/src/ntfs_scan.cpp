/*
 * Finds deleted files in an NTFS volume's MFT and reports them as lines. init_ntfs must run first:
 * it stores the geometry and record 0, from which scan_ntfs decodes the MFT's own runs. scan_ntfs
 * walks the records, passing over in-use non-folders by their flags alone, and gathers each base
 * record. Every folder, live or freed, goes into the volume's directories, and every freed file
 * into its entries. Each entry's path is then rebuilt through parent references, which count only
 * while their sequence numbers match, and the lines go to the callback.
 */
#include "ntfs_scan.h"

#include <algorithm>
#include <unordered_map>

#include "device_io.h"
#include "found_line.h"
#include "ntfs_record.h"
#include "tobrin/formats/ntfs_mft.h"

namespace volscan {
namespace {

using ntfs::Run;
using tobrin::platform::DeviceHandle;

// Deeper chains than this are taken as broken (a cycle or crafted metadata).
constexpr std::size_t kMaxFolderDepth = 1024;

void add_directory(NtfsVolume& volume, const ntfs::MftRecord& record,
                   const ntfs::ListedFile& file) {
    Directory d;
    d.record = static_cast<std::uint32_t>(record.number);
    d.recorded = tobrin::platform::ntfs_times(file.standard);
    d.sequence = record.header.sequence;
    d.in_use = record.header.in_use();
    // Parent and name come from the first name that is not DOS-only; a folder with only DOS names
    // is left with an empty name and is dropped below.
    for (const ntfs::FileName& name : file.names) {
        d.parent = static_cast<std::uint32_t>(name.parent);
        d.parent_sequence = ntfs::sequence_of(name.parent);
        if (!name.dos_only()) {
            d.name = name.name;
            break;
        }
    }
    if (d.name.empty()) return;
    // A folder named "." whose parent is the root record is stored under the root record number,
    // which is where every folder chain ends.
    if (d.parent == kRootRecord && d.name == u".") d.record = kRootRecord;
    // try_emplace keeps the first folder met for a record number; a later one with the same number
    // is ignored.
    volume.directories.try_emplace(d.record, std::move(d));
}

// The record holding a resident value: the base record, or the extension record the
// value moved to (read into `extension`); empty when that can no longer be read.
tobrin::Bytes holder_of(ntfs::MftRecords& records, const ntfs::MftRecord& record,
                        const ntfs::FileData& data, std::vector<std::uint8_t>& extension) {
    if (!data.resident || data.holder == record.number) return record.bytes;
    auto read = records.record(data.holder);
    if (read) extension = std::move(*read);
    return extension;
}

void add_entry(NtfsVolume& volume, ntfs::MftRecords& records, const ntfs::MftRecord& record,
               ntfs::ListedFile& file) {
    NtfsEntry e;
    e.record = static_cast<std::uint32_t>(record.number);
    e.recorded = tobrin::platform::ntfs_times(file.standard);
    // Unlike add_directory, every name is visited: parent, times and size come from the last name,
    // and the name from the last one that is not DOS-only.
    for (const ntfs::FileName& name : file.names) {
        e.parent = static_cast<std::uint32_t>(name.parent);
        e.parent_sequence = ntfs::sequence_of(name.parent);
        e.times = times_of(name);
        e.size = name.real_size;
        if (!name.dos_only()) e.name = name.name;
    }
    if (e.name.empty()) return;
    if (file.data) {
        std::vector<std::uint8_t> extension;
        // extension lives in this scope because holder may point into it until data_of has copied
        // the resident bytes.
        const tobrin::Bytes holder = holder_of(records, record, *file.data, extension);
        FileData data = data_of(std::move(*file.data), holder, volume.geometry.cluster_count());
        e.kind = data.kind;
        e.resident = std::move(data.resident);
        e.runs = std::move(data.runs);
        e.size = data.size;
        e.initialized = data.initialized;
    }
    // A zero size falls back to what the data holds: the resident byte count, or for runs the
    // cluster total times the cluster size, e.g. 3 clusters of 4096 bytes give 12288.
    if (e.size == 0 && e.kind == DataKind::resident) e.size = e.resident.size();
    if (e.size == 0 && e.kind == DataKind::runs) {
        e.size = ntfs::cluster_total(e.runs) * volume.geometry.bytes_per_cluster();
    }
    volume.entries.push_back(std::move(e));
}

// A file in use is neither reported nor a folder on anyone's path: its flags word is
// enough to pass it over unparsed.
bool wanted_by_scan(std::uint16_t flags) {
    return !(flags & ntfs::record::kInUse) || (flags & ntfs::record::kDirectory);
}

// The MFT's own runs, continued through record 0's attribute list when it has one.
std::optional<std::vector<Run>> mft_runs(const DeviceHandle& device, const NtfsVolume& volume) {
    const ntfs::Geometry& geometry = volume.geometry;
    VolumeReader reader(device);
    auto runs = ntfs::mft_runs(volume.mft_record, geometry.record_size,
                               geometry.bytes_per_cluster(), reader);
    // Runs reaching past the volume's cluster count are refused, the same as runs that fail to
    // decode.
    if (!runs || !ntfs::runs_inside(*runs, geometry.cluster_count())) return std::nullopt;
    return std::move(*runs);
}

// NTFS bumps a record's sequence number when it frees the record.
bool reference_holds(const Directory& folder, std::uint16_t sequence) {
    return ntfs::sequence_holds(sequence, folder.sequence, folder.in_use);
}

}  // namespace

Expected<NtfsVolume> init_ntfs(const DeviceHandle& device) {
    const auto boot = read_boot_sector(device);
    if (!boot) return boot.fault();
    const auto geometry = ntfs::decode_geometry(*boot, device.size());
    if (!geometry || !ntfs::readable_record_size(geometry->record_size)) return Failure::corrupt;
    auto record = read_block(device, geometry->mft_offset(), geometry->record_size);
    if (!record) return record.fault();
    // A torn record 0 is kept as read; its run list may still decode.
    static_cast<void>(ntfs::apply_fixup(*record));
    NtfsVolume volume;
    volume.geometry = *geometry;
    volume.mft_record = std::move(*record);
    return volume;
}

std::optional<std::vector<const Directory*>> folder_chain(const NtfsVolume& volume,
                                                          const NtfsEntry& entry) {
    std::vector<const Directory*> chain;
    std::uint32_t wanted = entry.parent;
    std::uint16_t sequence = entry.parent_sequence;
    // At most kMaxFolderDepth + 1 folders are pushed; a cycle among parent references reaches that
    // cap and yields none.
    while (chain.size() <= kMaxFolderDepth) {
        const auto found = volume.directories.find(wanted);
        if (found == volume.directories.end() || !reference_holds(found->second, sequence)) break;
        const Directory& folder = found->second;
        // The root itself is not pushed, so a file directly under the root gets an empty chain and
        // its path is the root alone.
        if (folder.record == kRootRecord) return chain;
        chain.push_back(&folder);
        wanted = folder.parent;
        sequence = folder.parent_sequence;
    }
    return std::nullopt;
}

std::u16string folder_path(const NtfsVolume& volume, const NtfsEntry& entry,
                           std::u16string_view root) {
    const auto chain = folder_chain(volume, entry);
    if (!chain) return {};
    std::u16string path(root);
    // The chain runs from the file's folder upward, so it is walked backwards: chain [Sub, Docs]
    // with root "C:\" gives "C:\Docs\Sub\".
    for (auto it = chain->rbegin(); it != chain->rend(); ++it) path += (*it)->name + u"\\";
    return path;
}

bool scan_ntfs(VolscanContext& context, VolscanLineCallback callback) {
    NtfsVolume& volume = context.ntfs();
    const auto runs = mft_runs(*context.volume, volume);
    // Nothing is walked or reported when the MFT's runs do not decode.
    if (!runs) return false;
    const std::uint64_t cluster_size = volume.geometry.bytes_per_cluster();
    VolumeReader reader(*context.volume);
    ntfs::MftRecords records(reader, ntfs::extents_of(*runs, cluster_size),
                             volume.geometry.record_size);
    ntfs::FileGatherer gatherer(records, reader, cluster_size);
    records.walk(context.passed_over, wanted_by_scan, [&](ntfs::MftRecord& record) {
        if (record.header.is_extension()) return true;  // its base record gathers it
        const auto file = gatherer.gather(record.bytes, record.header, record.number);
        if (!file) {
            // A record that fails to gather is counted under its failure, and the walk goes on.
            context.passed_over.count(file.fault());
            return true;
        }
        if (is_skipped(record.header, **file)) return true;
        // Folders are kept whether live or freed, since deleted files' paths run through both; a
        // non-folder is kept only when freed.
        if (record.header.is_directory()) {
            add_directory(volume, record, **file);
        } else if (!record.header.in_use()) {
            add_entry(volume, records, record, **file);
        }
        return true;
    });

    const std::u16string root(context.root().begin(), context.root().end());
    // Files share their folders: each folder's path is rebuilt once.
    std::unordered_map<std::uint64_t, std::u16string> paths;
    for (std::size_t i = 0; i < volume.entries.size(); ++i) {
        NtfsEntry& entry = volume.entries[i];
        // The key packs the parent record number above its 16-bit sequence, e.g. record 5 with
        // sequence 5 gives 0x50005, so files naming the same folder reuse one path.
        const std::uint64_t folder = (std::uint64_t{entry.parent} << 16) | entry.parent_sequence;
        auto [path, fresh] = paths.try_emplace(folder);
        if (fresh) path->second = folder_path(volume, entry, root);
        entry.path = path->second;
        if (!callback) continue;
        const std::string line = ntfs_line(context, i);
        // A callback returning 0 stops the reporting: entries after that point get no path, and
        // the scan still counts as done.
        if (callback(line.c_str()) == 0) break;
    }
    return true;
}

}  // namespace volscan
