// The times a file system recorded for a file, handed to the recovered copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tobrin/formats/exfat.h"
#include "tobrin/formats/ntfs.h"

namespace tobrin::platform {

// As FILETIME: 100-ns intervals since 1601-01-01 UTC; 0 for a time not kept. Every file
// system's stamps come here through one conversion each (NTFS keeps FILETIME itself).
struct RecordedTimes {
    std::uint64_t modification = 0;
    std::uint64_t access = 0;
};

// A FAT date and time word taken as the platform's local time, as the found-file line
// shows them; 0 when they name no valid moment (month 0 or 13, a day past its month,
// hour 24, ...). An access date has no time word: pass 0 for midnight.
std::uint64_t dos_to_filetime(std::uint16_t date, std::uint16_t time);

// What an NTFS file's $STANDARD_INFORMATION records; nothing without one.
RecordedTimes ntfs_times(const std::optional<formats::ntfs::StandardInformation>& standard);

// What a FAT directory entry records: its write date and time, and its access date.
RecordedTimes fat_times(std::uint16_t write_date, std::uint16_t write_time,
                        std::uint16_t access_date);

// An exFAT timestamp: with its UTC offset when it records one, else taken as the
// platform's local time as a FAT time is; 0 for none.
std::uint64_t exfat_to_filetime(const std::optional<formats::exfat::Timestamp>& stamp);

// What an exFAT File entry records: its last-modified and last-accessed timestamps.
RecordedTimes exfat_times(const formats::exfat::FileSet& set);

// The folders a FAT or exFAT walk entered, each with the index of the one holding it
// (kInRoot for a folder of the root, whose times no entry keeps).
inline constexpr std::uint32_t kInRoot = UINT32_MAX;
struct FolderTimes {
    std::uint32_t parent = kInRoot;
    RecordedTimes recorded;
};
// The times of the folder `level` (1 or more) steps above a file found in `folder`;
// none past the root.
std::optional<RecordedTimes> folder_times(const std::vector<FolderTimes>& folders,
                                          std::uint32_t folder, std::uint32_t level);

// Gives the file or folder at `path` (a link is not followed) the recorded times; a
// time that is 0 or beyond what the system can set leaves the one it has. False when the
// system refuses.
bool set_recorded_times(const std::string& path, const RecordedTimes& times);

}  // namespace tobrin::platform
