// What the volume scanner takes from a file's records, which the shared NTFS layer
// gathers: the rule that leaves records out of the scan, and where a file's bytes are.
#pragma once

#include <cstdint>
#include <vector>

#include "context.h"
#include "tobrin/formats/ntfs.h"

namespace volscan {

namespace ntfs = tobrin::formats::ntfs;

// Extension records (their base records gather them) and files whose data is sparse,
// a reparse point, compressed or offline are left out of the scan.
bool is_skipped(const ntfs::RecordHeader& header, const ntfs::ListedFile& file);

struct FileData {
    DataKind kind = DataKind::resident;
    std::vector<std::uint8_t> resident;
    std::vector<ntfs::Run> runs;
    std::uint64_t size = 0;
    std::uint64_t initialized = 0;  // kind runs: bytes past this read as zeros
};
// The file's data as the volume engine keeps it: its resident bytes, taken from
// `holder` (the record that holds them), or its runs when they decode and lie on a
// volume of `cluster_count` clusters. Kind undecodable, with the size, otherwise.
FileData data_of(ntfs::FileData gathered, tobrin::Bytes holder, std::uint64_t cluster_count);

NtfsTimes times_of(const ntfs::FileName& name);

}  // namespace volscan
