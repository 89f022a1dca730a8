/*
 * Formats a found file as one pipe-separated line for the scan callback, with one function per
 * file system. Every line ends in the entry's index and integrality text based on coverage_rate.
 * NTFS stamps are converted to local calendar time, FAT stamps come from the DOS write date and
 * time, and exFAT stamps depend on whether they carry a UTC offset.
 */
#include "found_line.h"

#include "coverage.h"
#include "tobrin/platform/file_times.h"
#include "tobrin/platform/text.h"

namespace volscan {
namespace {

namespace platform = tobrin::platform;

// A stamp the calendar cannot hold prints as zeros rather than as stale values.
platform::CalendarTime ntfs_time(std::uint64_t filetime) {
    return platform::filetime_to_local(filetime).value_or(platform::CalendarTime{});
}

// A stamp with a UTC offset shows in local time as NTFS's do; one without, as stored,
// as FAT's do.
platform::CalendarTime exfat_time(const std::optional<tobrin::formats::exfat::Timestamp>& t) {
    if (!t) return {};
    if (t->utc_offset_minutes) return ntfs_time(platform::exfat_to_filetime(t));
    return {t->year, t->month, t->day, t->hour, t->minute, t->second};
}

}  // namespace

std::string integrality_text(std::int32_t rate) {
    // Example: a rate of 25 prints "75%".
    if (rate == kRateUnknown) return "?%";
    return std::to_string(100 - rate) + "%";
}

std::string ntfs_line(VolscanContext& context, std::size_t index) {
    const NtfsEntry& entry = context.ntfs().entries[index];
    std::string line;
    platform::append_ansi(line, entry.name);
    line += '|';
    if (entry.path.empty()) {
        line += "NULL";
    } else {
        platform::append_ansi(line, entry.path);
    }
    line += '|';
    platform::append_decimal(line, entry.size);
    line += '|';
    // The time column for NTFS shows the MFT change time.
    platform::append_line_time(line, ntfs_time(entry.times.mft_change));
    line += '|';
    platform::append_decimal(line, index);
    line += '|';
    line += integrality_text(coverage_rate(context, index));
    return line;
}

std::string fat_line(VolscanContext& context, const FatEntry& entry, std::size_t index) {
    // Example: a path ending in "\DIR\A.TXT" gives the name "A.TXT" and a folder ending in
    // "\DIR\".
    const std::size_t cut = entry.path.rfind('\\') + 1;  // every path holds the root's "\"
    std::string line = entry.path.substr(cut) + "|" + entry.path.substr(0, cut) + "|";
    line += std::to_string(entry.size) + "|";
    line += platform::format_line_time(platform::dos_date_time(entry.date, entry.time));
    line += "|" + std::to_string(index) + "|" + integrality_text(coverage_rate(context, index));
    return line;
}

std::string exfat_line(VolscanContext& context, std::size_t index) {
    const ExfatVolume& volume = context.exfat();
    const ExfatEntry& entry = volume.entries[index];
    std::string line = entry.name + "|";
    // Files in the root show the context's root; any other file looks up its folder's path by
    // index.
    line += entry.folder == platform::kInRoot ? std::string(context.root())
                                              : volume.folder_paths[entry.folder];
    line += "|" + std::to_string(entry.size) + "|";
    platform::append_line_time(line, exfat_time(entry.modified));
    line += "|" + std::to_string(index) + "|" + integrality_text(coverage_rate(context, index));
    return line;
}

}  // namespace volscan
