#include "ntfs_scan.h"

#include <algorithm>
#include <unordered_map>

#include "device_io.h"
#include "found_line.h"
#include "ntfs_record.h"

namespace volscan {
namespace {

using ntfs::Run;
using tobrin::formats::PassedOver;
using tobrin::platform::DeviceHandle;

constexpr std::uint64_t kReadBlockBytes = 256 * 1024;
// Deeper chains than this are taken as broken (a cycle or crafted metadata).
constexpr std::size_t kMaxFolderDepth = 1024;

// The MFT read from the volume along its runs.
class MftStream {
  public:
    MftStream(const DeviceHandle& device, const std::vector<Run>& runs,
              std::uint32_t bytes_per_cluster)
        : device_(device), stream_(runs, bytes_per_cluster) {}

    std::uint64_t size() const { return stream_.size(); }

    bool read(std::uint64_t offset, tobrin::MutableBytes out) const {
        return stream_.read(offset, out, [this](std::uint64_t at, tobrin::MutableBytes piece) {
            return read_exact(device_, at, piece);
        });
    }

  private:
    const DeviceHandle& device_;
    ntfs::RunStream stream_;
};

// MFT records by number, for the extension records an attribute list names.
class MftRecords final : public ntfs::RecordSource {
  public:
    MftRecords(const MftStream& mft, std::uint64_t record_size)
        : mft_(mft), record_size_(record_size) {}
    tobrin::formats::Outcome<std::vector<std::uint8_t>> record(std::uint64_t number) override {
        if (number >= mft_.size() / record_size_) return tobrin::formats::Fault::corrupt;
        std::vector<std::uint8_t> bytes(record_size_);
        if (!mft_.read(number * record_size_, bytes)) return tobrin::formats::Fault::read_failed;
        if (apply_fixups(bytes) != ntfs::Fixup::applied) return tobrin::formats::Fault::corrupt;
        return bytes;
    }

  private:
    const MftStream& mft_;
    std::uint64_t record_size_;
};

// What one pass over the MFT fills and needs.
struct MftWalk {
    NtfsVolume& volume;
    PassedOver& passed_over;
    MftRecords records;
    VolumeReader reader;
};

// The record's own names and data, or, with an attribute list, those of every record
// of the file; nullopt when they cannot be had.
std::optional<FileParts> parts_of(MftWalk& walk, const MftRecord& record, tobrin::Bytes bytes) {
    const ntfs::Geometry& geometry = walk.volume.geometry;
    if (!has_attribute_list(record)) {
        auto names = file_names(record);
        if (!names) return std::nullopt;
        return FileParts{std::move(*names), decode_data(record, geometry.cluster_count())};
    }
    auto file = ntfs::gather_file(bytes, record.number, walk.records, walk.reader,
                                  geometry.bytes_per_cluster());
    if (!file) {
        walk.passed_over.count(file.fault());
        return std::nullopt;
    }
    FileParts parts{std::move(file->names), std::nullopt};
    if (file->data) parts.data = data_of(std::move(*file->data), geometry.cluster_count());
    return parts;
}

void add_directory(NtfsVolume& volume, const MftRecord& record, const FileParts& parts) {
    Directory d;
    d.record = record.number;
    d.sequence = record.header.sequence;
    d.in_use = record.in_use();
    for (const ntfs::FileName& name : parts.names) {
        d.parent = static_cast<std::uint32_t>(name.parent);
        d.parent_sequence = ntfs::sequence_of(name.parent);
        if (!name.dos_only()) {
            d.name = name.name;
            break;
        }
    }
    if (d.name.empty()) return;
    if (d.parent == kRootRecord && d.name == u".") d.record = kRootRecord;
    volume.directories.try_emplace(d.record, std::move(d));
}

void add_entry(NtfsVolume& volume, const MftRecord& record, FileParts parts) {
    NtfsEntry e;
    e.record = record.number;
    for (const ntfs::FileName& name : parts.names) {
        e.parent = static_cast<std::uint32_t>(name.parent);
        e.parent_sequence = ntfs::sequence_of(name.parent);
        e.times = times_of(name);
        e.size = name.real_size;
        if (!name.dos_only()) e.name = name.name;
    }
    if (e.name.empty()) return;
    if (auto& data = parts.data) {
        e.kind = data->kind;
        e.resident = std::move(data->resident);
        e.runs = std::move(data->runs);
        e.size = data->size;
        e.initialized = data->initialized;
    }
    if (e.size == 0 && e.kind == DataKind::resident) e.size = e.resident.size();
    if (e.size == 0 && e.kind == DataKind::runs) {
        for (const Run& run : e.runs) {
            e.size +=
                static_cast<std::uint64_t>(run.cluster_count) * volume.geometry.bytes_per_cluster();
        }
    }
    volume.entries.push_back(std::move(e));
}

void take_record(MftWalk& walk, tobrin::MutableBytes bytes, std::uint64_t position) {
    // A file in use is neither reported nor a folder on anyone's path: the flags word,
    // which the fixups never touch, is enough to pass it over unparsed.
    const std::uint16_t flags = tobrin::load_le<std::uint16_t>(bytes, ntfs::record::kFlags);
    if ((flags & ntfs::record::kInUse) && !(flags & ntfs::record::kDirectory)) return;
    // Without its signature the slot holds no record (never used, or zeroed): nothing
    // was passed over there.
    if (!ntfs::has_file_signature(bytes)) return;
    if (const ntfs::Fixup fixup = ntfs::apply_fixup(bytes); fixup != ntfs::Fixup::applied) {
        ntfs::pass_over(walk.passed_over, fixup);
        return;
    }
    const auto record = parse_record(bytes, static_cast<std::uint32_t>(position));
    if (!record) {
        ++walk.passed_over.corrupt;
        return;
    }
    if (is_skipped(*record)) return;
    auto parts = parts_of(walk, *record, bytes);
    if (!parts) return;
    if (record->is_folder()) {
        add_directory(walk.volume, *record, *parts);
    } else if (!record->in_use()) {
        add_entry(walk.volume, *record, std::move(*parts));
    }
}

// Reads the MFT in blocks; a block that fails is read again record by record, so that
// one unreadable record costs only itself.
void collect_records(MftWalk& walk, const MftStream& mft) {
    const std::uint64_t record_size = walk.volume.geometry.record_size;
    const std::uint64_t per_block = std::max<std::uint64_t>(1, kReadBlockBytes / record_size);
    const std::uint64_t records = mft.size() / record_size;
    std::vector<std::uint8_t> block(per_block * record_size);
    for (std::uint64_t first = 0; first < records; first += per_block) {
        const std::uint64_t count = std::min(per_block, records - first);
        const tobrin::MutableBytes span(block.data(), count * record_size);
        const bool whole = mft.read(first * record_size, span);
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto record = span.subspan(i * record_size, record_size);
            if (whole || mft.read((first + i) * record_size, record)) {
                take_record(walk, record, first + i);
            } else {
                ++walk.passed_over.unreadable;
            }
        }
    }
}

// The MFT's own runs, continued through record 0's attribute list when it has one.
std::optional<std::vector<Run>> mft_runs(const DeviceHandle& device, const NtfsVolume& volume) {
    const ntfs::Geometry& geometry = volume.geometry;
    if (!parse_record(volume.mft_record, ntfs::kMftRecord)) return std::nullopt;
    VolumeReader reader(device);
    auto runs = ntfs::mft_runs(volume.mft_record, geometry.record_size,
                               geometry.bytes_per_cluster(), reader);
    if (!runs || !runs_fit(*runs, geometry.cluster_count())) return std::nullopt;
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
    static_cast<void>(apply_fixups(*record));
    NtfsVolume volume;
    volume.geometry = *geometry;
    volume.mft_record = std::move(*record);
    return volume;
}

std::u16string folder_path(const NtfsVolume& volume, const NtfsEntry& entry,
                           std::u16string_view root) {
    std::vector<const Directory*> chain;
    std::uint32_t wanted = entry.parent;
    std::uint16_t sequence = entry.parent_sequence;
    while (chain.size() <= kMaxFolderDepth) {
        const auto found = volume.directories.find(wanted);
        if (found == volume.directories.end() || !reference_holds(found->second, sequence)) break;
        const Directory& folder = found->second;
        if (folder.record == kRootRecord) {
            std::u16string path(root);
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += (*it)->name + u"\\";
            return path;
        }
        chain.push_back(&folder);
        wanted = folder.parent;
        sequence = folder.parent_sequence;
    }
    return {};
}

bool scan_ntfs(VolscanContext& context, VolscanLineCallback callback) {
    NtfsVolume& volume = context.ntfs();
    const auto runs = mft_runs(*context.volume, volume);
    if (!runs) return false;
    const MftStream mft(*context.volume, *runs, volume.geometry.bytes_per_cluster());
    MftWalk walk{volume, context.passed_over, MftRecords(mft, volume.geometry.record_size),
                 VolumeReader(*context.volume)};
    collect_records(walk, mft);

    const std::u16string root(context.root().begin(), context.root().end());
    // Files share their folders: each folder's path is rebuilt once.
    std::unordered_map<std::uint64_t, std::u16string> paths;
    for (std::size_t i = 0; i < volume.entries.size(); ++i) {
        NtfsEntry& entry = volume.entries[i];
        const std::uint64_t folder = (std::uint64_t{entry.parent} << 16) | entry.parent_sequence;
        auto [path, fresh] = paths.try_emplace(folder);
        if (fresh) path->second = folder_path(volume, entry, root);
        entry.path = path->second;
        if (!callback) continue;
        const std::string line = ntfs_line(context, i);
        if (callback(line.c_str()) == 0) break;
    }
    return true;
}

}  // namespace volscan
