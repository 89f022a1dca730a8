// What the volume scanner takes from an MFT record: its attributes, names and data,
// decoded by the shared NTFS layer, and the rule that leaves records out of the scan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context.h"
#include "outcome.h"
#include "tobrin/formats/bytes.h"
#include "tobrin/formats/ntfs.h"

namespace volscan {

namespace ntfs = tobrin::formats::ntfs;

// Verifies the signature "FILE" and every stride's check word, then writes the saved
// words back. Nothing is changed unless it returns applied.
ntfs::Fixup apply_fixups(tobrin::MutableBytes record);

struct MftRecord {
    ntfs::RecordHeader header;
    std::uint32_t number = 0;  // the header's, or the record's position in the MFT
    std::vector<ntfs::Attribute> attributes;

    bool in_use() const { return header.in_use(); }
    bool is_folder() const { return header.is_directory(); }
};

// Walks the attributes of a fixed-up record found at `position` in the MFT. Every
// attribute must lie inside the record's allocated size, every resident value inside
// its attribute and every run list's start inside its attribute; otherwise corrupt.
Expected<MftRecord> parse_record(tobrin::Bytes record, std::uint32_t position);

// The names of a record's resident $FILE_NAME attributes in order; nullopt when one is corrupt.
std::optional<std::vector<ntfs::FileName>> file_names(const MftRecord& record);

NtfsTimes times_of(const ntfs::FileName& name);

// Extension records (their base records gather them) and files whose data is
// sparse, a reparse point, compressed or offline are left out of the scan.
bool is_skipped(const MftRecord& record);

bool has_attribute_list(const MftRecord& record);

// A file's runs do not overlap, so together they hold at most the volume's clusters;
// this bounds every later walk over them by the volume size.
bool runs_fit(const std::vector<ntfs::Run>& runs, std::uint64_t cluster_count);

struct FileData {
    DataKind kind = DataKind::resident;
    std::vector<std::uint8_t> resident;
    std::vector<ntfs::Run> runs;
    std::uint64_t size = 0;
    std::uint64_t initialized = 0;  // kind runs: bytes past this read as zeros
};
// The first $DATA attribute of the record: its resident bytes or its runs, which must
// lie on a volume of `cluster_count` clusters and together not exceed it. Without a $DATA
// attribute: none. A run list that does not decode yields kind undecodable and the size.
std::optional<FileData> decode_data(const MftRecord& record, std::uint64_t cluster_count);

// The same for data gathered over the records of an attribute list.
FileData data_of(ntfs::FileData gathered, std::uint64_t cluster_count);

// A record's names and data: its own, or those its attribute list gathers.
struct FileParts {
    std::vector<ntfs::FileName> names;
    std::optional<FileData> data;
};

}  // namespace volscan
