#include "ntfs_records.h"

#include <algorithm>
#include <limits>

namespace rawscan::ntfs {
namespace {

using tobrin::Bytes;
using tobrin::fits;
using tobrin::load_le;
namespace attribute_bits = on_disk::file_attribute;

constexpr std::uint32_t kHiddenSystem = attribute_bits::kHidden | attribute_bits::kSystem;

std::uint32_t standard_information_attributes(const Attribute& a) {
    const auto value = a.value();
    return value ? on_disk::decode_standard_information(*value).file_attributes : 0;
}

std::optional<on_disk::FileName> file_name_of(const Attribute& a) {
    const auto value = a.value();
    if (!value) return std::nullopt;
    auto name = on_disk::decode_file_name(*value);
    if (!name) return std::nullopt;
    return std::move(*name);
}

}  // namespace

std::optional<std::u16string> record_name(Bytes record) {
    const auto header = on_disk::decode_header(record);
    if (!header) return std::nullopt;
    on_disk::AttributeWalk walk(record, *header);
    std::optional<std::u16string> name;
    while (const auto a = walk.next()) {
        if (name || a->type() != kFileName) continue;
        if (!a->resident()) return std::nullopt;
        const auto fn = file_name_of(*a);
        if (fn && !fn->dos_only()) name = fn->name;
    }
    if (!walk.ended()) return std::nullopt;
    return name;
}

std::optional<DataRuns> decode_data(Bytes record, const Attribute& data) {
    DataRuns out;
    if (data.resident()) {
        const auto value = data.value();
        if (!value) return std::nullopt;
        out.resident = true;
        out.value_offset = static_cast<std::uint64_t>(value->data() - record.data());
        out.value_length = value->size();
        return out;
    }
    const auto pairs = data.run_list();
    if (!pairs) return std::nullopt;
    auto runs = on_disk::decode_run_list(*pairs);
    if (!runs) return std::nullopt;
    out.runs = std::move(*runs);
    out.initialized = data.initialized_size();
    out.data_size = data.data_size();
    return out;
}

std::optional<Bytes> resident_value(Bytes record, const DataRuns& data) {
    if (!data.resident || !fits(record, data.value_offset, data.value_length)) return std::nullopt;
    return record.subspan(data.value_offset, data.value_length);
}

namespace {

bool system_standard_information(const Attribute& a) {
    return a.resident() && !a.named() &&
           (standard_information_attributes(a) & kHiddenSystem) == kHiddenSystem;
}

bool system_file_name(const Attribute& a) {
    if (!a.resident() || a.named()) return false;
    const auto fn = file_name_of(a);
    return fn && record_of(fn->parent) == kRootFolder && fn->allocated_size % 512 == 0 &&
           (fn->flags & kHiddenSystem) == kHiddenSystem;
}

// Allocated size over the clusters of the attribute's extent, or 0 when that is no
// multiple of 512. Only an extent holding the whole attribute implies the cluster size.
std::uint64_t extent_cluster_size(const Attribute& a) {
    if (a.resident() || a.last_vcn() < a.first_vcn()) return 0;
    const std::uint64_t vcns = a.last_vcn() - a.first_vcn();
    if (vcns == std::numeric_limits<std::uint64_t>::max()) return 0;
    const std::uint64_t implied = a.allocated_size() / (vcns + 1);
    return implied % 512 == 0 ? implied : 0;
}

// The implied cluster size, or nullopt when the data attribute is not a system one.
std::optional<std::uint64_t> system_data(const Attribute& a, std::uint64_t partition_length) {
    if (a.resident() || a.named()) return std::nullopt;
    const std::uint64_t allocated = a.allocated_size();
    if (allocated > partition_length || allocated % 512 != 0 || a.data_size() > allocated ||
        !a.run_list() || a.last_vcn() < a.first_vcn()) {
        return std::nullopt;
    }
    return extent_cluster_size(a);
}

}  // namespace

std::optional<SystemRecord> check_system_record(Bytes record, std::uint64_t partition_length,
                                                bool windows2000) {
    const auto header = on_disk::decode_header(record);
    if (!header) return std::nullopt;
    const std::uint32_t number = load_le<std::uint32_t>(record, on_disk::record::kRecordNumber);
    const bool header_ok = record.size() % 512 == 0 &&
                           fits(record, 0, on_disk::record::kHeaderSize31) &&
                           (windows2000 ? number == 0 : number <= 1) && header->in_use() &&
                           header->allocated % 512 == 0 &&
                           header->bytes_in_use <= header->allocated && !header->is_extension();
    if (!header_ok) return std::nullopt;
    SystemRecord out;
    out.allocated_size = header->allocated;
    bool has_list = false;
    std::uint64_t data_cluster_size = 0, list_cluster_size = 0;
    on_disk::AttributeWalk walk(record, *header);
    while (const auto a = walk.next()) {
        switch (a->type()) {
            case kStandardInformation:
                if (!system_standard_information(*a)) return std::nullopt;
                break;
            case kFileName:
                if (!system_file_name(*a)) return std::nullopt;
                break;
            case kData: {
                const auto implied = system_data(*a, partition_length);
                if (!implied) return std::nullopt;
                data_cluster_size = *implied;
                out.data = decode_data(record, *a);
                break;
            }
            case kAttributeList:
                has_list = true;
                list_cluster_size = extent_cluster_size(*a);
                break;
            default:
                break;
        }
    }
    // Behind a list, the $DATA here may be the first of several extents; a list is
    // never split.
    out.implied_cluster_size = has_list ? list_cluster_size : data_cluster_size;
    return out;
}

namespace {

std::uint64_t size_of_data(std::uint64_t data_size, std::uint64_t allocated_size,
                           const DataRuns& data, std::uint64_t cluster_size) {
    if (data.resident) return data.value_length;
    if (data_size != 0) return data_size;
    if (allocated_size != 0) return allocated_size;
    const std::uint64_t clusters = data.cluster_total();
    return cluster_size != 0 && clusters > std::numeric_limits<std::uint64_t>::max() / cluster_size
               ? std::numeric_limits<std::uint64_t>::max()
               : clusters * cluster_size;
}

// Takes a $FILE_NAME into a file entry in the order the records hold them: the first
// long name names the file and gives parent and times, as a DOS alias before it does.
// Later names, the other hard links of a file among them, would pair one link's name
// with another's folder. False rejects the record.
bool take_name(NtfsFileEntry& entry, on_disk::FileName fn) {
    if (!entry.name.empty()) return true;
    if (!fn.dos_only()) {
        if (fn.name.empty()) return false;
        entry.name = std::move(fn.name);
    }
    entry.parent = fn.parent;
    entry.mft_change = fn.mft_change;
    return entry.mft_change != 0;
}

// The same for a folder; false when the name is not a directory's.
bool take_folder_name(NtfsFolderEntry& folder, const on_disk::FileName& fn) {
    if (!(fn.flags & attribute_bits::kDirectory)) return false;
    if (!fn.dos_only()) folder.name = fn.name;
    folder.parent = fn.parent;
    if (record_of(folder.parent) == kRootFolder && folder.number == 0 && folder.name == u".") {
        folder.number = kRootFolder;
    }
    return true;
}

// The file's data as an entry holds it: where its resident value lies, or its runs.
void take_data(NtfsFileEntry& entry, on_disk::FileData data, std::uint64_t cluster_size) {
    if (data.resident) {
        entry.data.resident = true;
        entry.data.value_offset = data.value_offset;
        entry.data.value_length = data.value_length;
        entry.sequence = data.holder_sequence;
    } else {
        entry.data.runs = std::move(data.runs);
        entry.data.initialized = data.initialized_size;
        entry.data.data_size = data.data_size;
    }
    entry.size = size_of_data(data.data_size, data.allocated_size, entry.data, cluster_size);
}

}  // namespace

// Attributes follow one another by type, so the list, if any, comes before every
// attribute of a higher type: the walk stops there. (A record out of that order is
// corrupt; its list then makes the record parsers pass it over.)
bool has_attribute_list(Bytes record) {
    const auto header = on_disk::decode_header(record);
    if (!header) return false;
    on_disk::AttributeWalk walk(record, *header);
    while (const auto a = walk.next()) {
        if (a->type() >= kAttributeList) return a->type() == kAttributeList;
    }
    return false;
}

std::optional<NtfsFileEntry> file_entry(const on_disk::RecordHeader& header,
                                        on_disk::ListedFile& file, std::uint64_t cluster_size) {
    const bool plain = !file.standard || !file.standard->unreadable_data();
    if (header.is_extension() || !plain || !file.data || !file.data->runs_decoded) {
        return std::nullopt;
    }
    NtfsFileEntry entry;
    for (on_disk::FileName& fn : file.names) {
        if (!take_name(entry, std::move(fn))) return std::nullopt;
    }
    if (entry.name.empty() || entry.mft_change == 0) return std::nullopt;
    entry.sequence = header.sequence;
    entry.recorded = tobrin::platform::ntfs_times(file.standard);
    take_data(entry, std::move(*file.data), cluster_size);
    return entry;
}

std::optional<NtfsFolderEntry> folder_entry(const on_disk::RecordHeader& header,
                                            std::uint64_t number, const on_disk::ListedFile& file) {
    if (header.is_extension() || !file.index_root) return std::nullopt;
    NtfsFolderEntry folder;
    folder.number = number;
    folder.sequence = header.sequence;
    folder.in_use = header.in_use();
    folder.recorded = tobrin::platform::ntfs_times(file.standard);
    for (const on_disk::FileName& fn : file.names) {
        if (!take_folder_name(folder, fn)) return std::nullopt;
    }
    if (folder.name.empty() || folder.number == 0 || folder.parent == 0) return std::nullopt;
    return folder;
}

}  // namespace rawscan::ntfs
