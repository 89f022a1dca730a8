// NTFS file records: fixups, the attribute chain, and the parts the raw engine
// takes from a record. Everything works on one record's bytes and never reads
// outside them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tobrin/formats/bytes.h"
#include "tobrin/formats/ntfs.h"
#include "tobrin/platform/file_times.h"

namespace rawscan::ntfs {

namespace on_disk = tobrin::formats::ntfs;
using on_disk::Attribute;
using on_disk::record_of;
using on_disk::sequence_of;
using on_disk::kRootFolder;
using on_disk::kStandardInformation;
using on_disk::kAttributeList;
using on_disk::kFileName;
using on_disk::kData;
using on_disk::kIndexRoot;

using on_disk::apply_fixup;

// The name locating uses: the first resident non-DOS file name; nullopt without one,
// or when the chain does not reach its end marker.
std::optional<std::u16string> record_name(tobrin::Bytes record);

// A file's data: where its resident value lies in its record, or the absolute runs.
// A scan keeps no copy of the small files' contents: extraction reads the record again.
struct DataRuns {
    bool resident = false;
    std::uint64_t value_offset = 0, value_length = 0;  // in the record
    std::vector<on_disk::Run> runs;
    // Non-resident: bytes from the initialized size up to the data size read as zeros.
    std::uint64_t initialized = 0, data_size = 0;
    std::uint64_t cluster_total() const { return on_disk::cluster_total(runs); }
};
// `data` is an attribute of `record`.
std::optional<DataRuns> decode_data(tobrin::Bytes record, const Attribute& data);
// The resident value of `data` in the record it was decoded from; nullopt when the
// record is too short to hold it.
std::optional<tobrin::Bytes> resident_value(tobrin::Bytes record, const DataRuns& data);

// What the check of $MFT, $MFTMirr and the mirrored $MFT yields.
struct SystemRecord {
    std::uint32_t allocated_size = 0;        // of the record
    std::uint64_t implied_cluster_size = 0;  // 0 when not a multiple of 512
    std::optional<DataRuns> data;            // nullopt when absent or undecodable
};
std::optional<SystemRecord> check_system_record(tobrin::Bytes record,
                                                std::uint64_t partition_length, bool windows2000);

struct NtfsFileEntry {
    std::u16string name;
    std::uint32_t flags = 0;  // 0x1: deleted
    DataRuns data;
    std::uint64_t record_offset = 0;  // partition-relative byte of the record holding the data
    std::uint16_t sequence = 0;       // of that record, to know it again
    std::uint64_t parent = 0;
    std::uint64_t mft_change = 0;              // of $FILE_NAME, for the line
    tobrin::platform::RecordedTimes recorded;  // of $STANDARD_INFORMATION, for the copy
    std::uint64_t size = 0;
};

struct NtfsFolderEntry {
    std::u16string name;
    std::uint64_t number = 0;
    std::uint64_t parent = 0;
    std::uint16_t sequence = 0;
    bool in_use = false;
    tobrin::platform::RecordedTimes recorded;  // of $STANDARD_INFORMATION
};

bool has_attribute_list(tobrin::Bytes record);

// The entry of a plain, uncompressed file with a name and an unnamed data stream, from
// what its records hold (`header` is its base record's; its names and runs are moved
// out); nullopt for any other record.
std::optional<NtfsFileEntry> file_entry(const on_disk::RecordHeader& header,
                                        on_disk::ListedFile& file, std::uint64_t cluster_size);
// The entry of a folder with an index root; `number` is its record number.
std::optional<NtfsFolderEntry> folder_entry(const on_disk::RecordHeader& header,
                                            std::uint64_t number, const on_disk::ListedFile& file);

}  // namespace rawscan::ntfs
