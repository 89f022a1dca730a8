/*
 * Converts what the shared NTFS layer gathered for one file into the scanner's own records: the
 * skip rule, the file's data and its four timestamps.
 */
#include "ntfs_record.h"

namespace volscan {

bool is_skipped(const ntfs::RecordHeader& header, const ntfs::ListedFile& file) {
    return header.is_extension() || (file.standard && file.standard->unreadable_data());
}

FileData data_of(ntfs::FileData gathered, tobrin::Bytes holder, std::uint64_t cluster_count) {
    FileData out;
    if (gathered.resident) {
        out.size = gathered.value_length;
        // A resident value whose offset and length run past the holder is never copied; it is kept
        // as undecodable with its size.
        if (!tobrin::fits(holder, gathered.value_offset, gathered.value_length)) {
            out.kind = DataKind::undecodable;
            return out;
        }
        const tobrin::Bytes value = holder.subspan(gathered.value_offset, gathered.value_length);
        out.resident.assign(value.begin(), value.end());
        return out;
    }
    out.size = gathered.data_size;
    out.initialized = gathered.initialized_size;
    out.kind = DataKind::undecodable;
    // Runs that reach past cluster_count leave the kind undecodable, though size and initialized
    // are still kept.
    if (gathered.runs_decoded && ntfs::runs_inside(gathered.runs, cluster_count)) {
        out.kind = DataKind::runs;
        out.runs = std::move(gathered.runs);
    }
    return out;
}

NtfsTimes times_of(const ntfs::FileName& name) {
    return {name.creation, name.modification, name.mft_change, name.access};
}

}  // namespace volscan
