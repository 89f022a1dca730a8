// The volume context behind the opaque handle, and the entries a scan collects.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "geometry.h"
#include "tobrin/formats/exfat.h"
#include "tobrin/formats/ntfs.h"
#include "tobrin/formats/outcome.h"
#include "tobrin/platform/file_times.h"
#include "tobrin/platform/handle.h"
#include "volscan.h"

namespace volscan {

// Where an NTFS file's bytes are: held in its record, along a run list, or nowhere
// known because its run list does not decode.
enum class DataKind : std::uint32_t { resident = 0, runs = 1, undecodable = 2 };

struct NtfsTimes {
    std::uint64_t creation = 0, modification = 0, mft_change = 0, last_access = 0;
};

struct NtfsEntry {
    std::u16string name;
    std::u16string path;  // folder part ending in "\", empty for an orphan
    std::uint32_t record = 0;
    std::uint32_t parent = 0;
    std::uint16_t parent_sequence = 0;  // bits 48-63 of the parent reference
    DataKind kind = DataKind::resident;
    std::vector<std::uint8_t> resident;  // kind resident; empty without a $DATA
    std::vector<tobrin::formats::ntfs::Run> runs;  // kind runs
    std::uint64_t initialized = 0;  // kind runs: bytes from here on read as zeros
    NtfsTimes times;                // of $FILE_NAME, for the line
    tobrin::platform::RecordedTimes recorded;  // of $STANDARD_INFORMATION, for the copy
    std::uint64_t size = 0;
};

struct Directory {
    std::uint32_t record = 0;
    std::uint32_t parent = 0;
    std::uint16_t parent_sequence = 0;
    std::uint16_t sequence = 0;  // the folder record's own sequence number
    bool in_use = false;
    std::u16string name;
    tobrin::platform::RecordedTimes recorded;  // of $STANDARD_INFORMATION
};

inline constexpr std::uint32_t kRootRecord = 5;

struct NtfsVolume {
    tobrin::formats::ntfs::Geometry geometry;
    std::vector<std::uint8_t> mft_record;  // record 0, fixed up when its check passed
    std::map<std::uint32_t, Directory> directories;
    std::vector<NtfsEntry> entries;
};

struct FatEntry {
    std::string path;  // root path, folders and the file name
    std::uint32_t first_cluster = 0;
    std::uint32_t size = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint16_t access_date = 0;
    std::uint32_t folder = tobrin::platform::kInRoot;  // index into FatVolume::folders
};

struct FatVolume {
    FatGeometry geometry;
    std::vector<FatEntry> entries;
    std::vector<tobrin::platform::FolderTimes> folders;  // the walk's, in the order met
    std::set<std::uint32_t> visited;  // folder clusters already walked
    bool keep_going = true;           // the scan callback's last answer
};

struct ExfatEntry {
    std::string name;                                  // in the ANSI code page
    std::uint32_t folder = tobrin::platform::kInRoot;  // index into ExfatVolume::folders
    tobrin::formats::exfat::Placement placement;
    std::uint64_t size = 0;               // the stream's data length
    std::uint64_t valid_data_length = 0;  // bytes from here on read as zeros
    std::optional<tobrin::formats::exfat::Timestamp> modified;
    tobrin::platform::RecordedTimes recorded;
};

struct ExfatVolume {
    tobrin::formats::exfat::Geometry geometry;
    std::vector<ExfatEntry> entries;
    // The walk's folders, in the order met: their times, and their paths ("C:\A\B\").
    std::vector<tobrin::platform::FolderTimes> folders;
    std::vector<std::string> folder_paths;
};

}  // namespace volscan

struct VolscanContext {
    std::array<char, 4> root_path{};  // "C:\" and its NUL
    std::unique_ptr<tobrin::platform::DeviceHandle> volume;
    tobrin::formats::FileSystem kind = tobrin::formats::FileSystem::ntfs;
    std::optional<tobrin::platform::VolumeBitmap> bitmap;  // loaded by the first coverage query
    bool scanned = false;
    tobrin::formats::PassedOver passed_over;  // what the scan could not report
    std::variant<volscan::NtfsVolume, volscan::FatVolume, volscan::ExfatVolume> fs;

    std::string_view root() const { return {root_path.data(), 3}; }
    volscan::NtfsVolume& ntfs() { return std::get<volscan::NtfsVolume>(fs); }
    const volscan::NtfsVolume& ntfs() const { return std::get<volscan::NtfsVolume>(fs); }
    volscan::FatVolume& fat() { return std::get<volscan::FatVolume>(fs); }
    const volscan::FatVolume& fat() const { return std::get<volscan::FatVolume>(fs); }
    volscan::ExfatVolume& exfat() { return std::get<volscan::ExfatVolume>(fs); }
    const volscan::ExfatVolume& exfat() const { return std::get<volscan::ExfatVolume>(fs); }
    std::size_t entry_count() const;
};

struct VolscanSet {
    std::vector<std::unique_ptr<VolscanContext>> volumes;
};
