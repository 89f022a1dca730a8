#include "ntfs_record.h"

#include <algorithm>

namespace volscan {
namespace {

using tobrin::Bytes;

// Every attribute a scan reads must hold what its header promises.
bool attribute_sound(const ntfs::Attribute& a) {
    return a.resident() ? a.value().ok() : a.run_list().ok();
}

}  // namespace

bool runs_fit(const std::vector<ntfs::Run>& runs, std::uint64_t cluster_count) {
    std::uint64_t total = 0;
    for (const ntfs::Run& r : runs) {
        const auto first = static_cast<std::uint64_t>(r.first_cluster);
        const auto count = static_cast<std::uint64_t>(r.cluster_count);
        if (first > cluster_count || count > cluster_count - first) return false;
        total += count;
        if (total > cluster_count) return false;
    }
    return true;
}

ntfs::Fixup apply_fixups(tobrin::MutableBytes record) {
    if (!ntfs::has_file_signature(record)) return ntfs::Fixup::corrupt;
    return ntfs::apply_fixup(record);
}

Expected<MftRecord> parse_record(Bytes bytes, std::uint32_t position) {
    const auto header = ntfs::decode_header(bytes);
    if (!header) return Failure::corrupt;
    MftRecord r;
    r.header = *header;
    r.number = header->number.value_or(position);
    ntfs::AttributeWalk walk(bytes, *header);
    while (const auto attribute = walk.next()) {
        if (!attribute_sound(*attribute)) return Failure::corrupt;
        r.attributes.push_back(*attribute);
    }
    if (walk.corrupt()) return Failure::corrupt;
    return r;
}

std::optional<std::vector<ntfs::FileName>> file_names(const MftRecord& record) {
    std::vector<ntfs::FileName> names;
    for (const ntfs::Attribute& a : record.attributes) {
        if (a.type() != ntfs::kFileName || !a.resident()) continue;
        auto name = ntfs::decode_file_name(*a.value());
        if (!name) return std::nullopt;
        names.push_back(std::move(*name));
    }
    return names;
}

NtfsTimes times_of(const ntfs::FileName& name) {
    return {name.creation, name.modification, name.mft_change, name.access};
}

bool is_skipped(const MftRecord& record) {
    if (record.header.is_extension()) return true;
    return std::any_of(record.attributes.begin(), record.attributes.end(), [](const auto& a) {
        return a.type() == ntfs::kStandardInformation && a.resident() &&
               (ntfs::file_attributes(*a.value()) & ntfs::file_attribute::kUnreadableData) != 0;
    });
}

bool has_attribute_list(const MftRecord& record) {
    return std::any_of(record.attributes.begin(), record.attributes.end(),
                       [](const auto& a) { return a.type() == ntfs::kAttributeList; });
}

std::optional<FileData> decode_data(const MftRecord& record, std::uint64_t cluster_count) {
    const auto data = std::find_if(record.attributes.begin(), record.attributes.end(),
                                   [](const auto& a) { return a.type() == ntfs::kData; });
    if (data == record.attributes.end()) return std::nullopt;
    FileData out;
    if (data->resident()) {
        const Bytes value = *data->value();
        out.resident.assign(value.begin(), value.end());
        out.size = value.size();
        return out;
    }
    out.size = data->data_size();
    out.initialized = data->initialized_size();
    out.kind = DataKind::undecodable;
    auto runs = ntfs::decode_run_list(*data->run_list());
    if (runs && runs_fit(*runs, cluster_count)) {
        out.kind = DataKind::runs;
        out.runs = std::move(*runs);
    }
    return out;
}

FileData data_of(ntfs::FileData gathered, std::uint64_t cluster_count) {
    FileData out;
    if (gathered.resident) {
        out.size = gathered.value.size();
        out.resident = std::move(gathered.value);
        return out;
    }
    out.size = gathered.data_size;
    out.initialized = gathered.initialized_size;
    out.kind = DataKind::undecodable;
    if (runs_fit(gathered.runs, cluster_count)) {
        out.kind = DataKind::runs;
        out.runs = std::move(gathered.runs);
    }
    return out;
}

}  // namespace volscan
