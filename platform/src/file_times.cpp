/*
 * Converts the time stamps that file systems record into FILETIME values (100-nanosecond ticks
 * counted from the 1601 origin) and applies them to recovered files. FAT's DOS stamps, and exFAT
 * stamps without a UTC offset, are local times resolved by mktime under the process's zone; NTFS
 * stamps are already FILETIMEs. Zero stands for "no time" at every step. timespec_of turns it into
 * UTIME_OMIT, so the matching time on disk is left unchanged.
 */
#include "tobrin/platform/file_times.h"

#include "tobrin/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

namespace tobrin::platform {
namespace {

constexpr std::uint64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01
// The largest FILETIME the system's own conversions accept.
constexpr std::uint64_t kLastFiletime = 0x7FFFFFFFFFFFFFFF;

timespec timespec_of(std::uint64_t filetime) {
    // Example: filetime 116444736001234567 gives second 0 of the Unix epoch and 1234567 × 100 =
    // 123456700 nanoseconds.
    if (filetime == 0 || filetime > kLastFiletime) return {0, UTIME_OMIT};
    return {static_cast<time_t>(static_cast<std::int64_t>(filetime / kTicksPerSecond) -
                                kUnixEpochSeconds),
            static_cast<long>(filetime % kTicksPerSecond * 100)};
}

bool leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// A local date and time under the platform's zone rules; 0 when it names no moment.
std::uint64_t local_to_filetime(int year, int month, int day, int hour, int minute, int second) {
    // The range checks come first so that mktime never normalises an impossible day, such as the
    // 30th of February, into a real one.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return 0;
    }
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;  // the zone's rules decide, as for the found-file line
    const std::time_t utc = std::mktime(&local);
    // mktime returns -1 for a moment it cannot represent; that maps to 0, "no time".
    if (utc == -1) return 0;
    return static_cast<std::uint64_t>(utc + kUnixEpochSeconds) * kTicksPerSecond;
}

}  // namespace

std::uint64_t dos_to_filetime(std::uint16_t date, std::uint16_t time) {
    // DOS layout: date bits 15–9 hold years since 1980, bits 8–5 the month, bits 4–0 the day; time
    // bits 15–11 hold hours, 10–5 minutes, and 4–0 seconds halved. A zero date has month 0 and
    // gives 0.
    return local_to_filetime(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F, time >> 11,
                             (time >> 5) & 0x3F, 2 * (time & 0x1F));
}

std::uint64_t exfat_to_filetime(const std::optional<formats::exfat::Timestamp>& stamp) {
    if (!stamp) return 0;
    // Milliseconds become ticks at 10000 per millisecond and are added after either conversion.
    const std::uint64_t fraction = std::uint64_t(stamp->millisecond) * (kTicksPerSecond / 1000);
    // A stamp that carries its UTC offset converts directly; otherwise it is treated as local
    // time.
    if (const auto utc = stamp->unix_seconds()) {
        return static_cast<std::uint64_t>(*utc + kUnixEpochSeconds) * kTicksPerSecond + fraction;
    }
    const std::uint64_t local = local_to_filetime(stamp->year, stamp->month, stamp->day,
                                                  stamp->hour, stamp->minute, stamp->second);
    return local == 0 ? 0 : local + fraction;
}

RecordedTimes exfat_times(const formats::exfat::FileSet& set) {
    return {exfat_to_filetime(set.modified), exfat_to_filetime(set.accessed)};
}

RecordedTimes ntfs_times(const std::optional<formats::ntfs::StandardInformation>& standard) {
    if (!standard) return {};
    return {standard->modification, standard->access};
}

RecordedTimes fat_times(std::uint16_t write_date, std::uint16_t write_time,
                        std::uint16_t access_date) {
    // FAT keeps no time of day for access, so local midnight of that date is used.
    return {dos_to_filetime(write_date, write_time), dos_to_filetime(access_date, 0)};
}

std::optional<RecordedTimes> folder_times(const std::vector<FolderTimes>& folders,
                                          std::uint32_t folder, std::uint32_t level) {
    // Follows level − 1 parent links, so level 0 or 1 takes the folder itself. An index out of
    // range ends the walk, and the result is nullopt.
    for (std::uint32_t up = 1; up < level && folder < folders.size(); ++up) {
        folder = folders[folder].parent;
    }
    if (folder >= folders.size()) return std::nullopt;
    return folders[folder].recorded;
}

bool set_recorded_times(const std::string& path, const RecordedTimes& times) {
    const timespec both[2] = {timespec_of(times.access), timespec_of(times.modification)};
    // The access time goes first and the modification time second, as utimensat expects.
    // AT_SYMLINK_NOFOLLOW sets a link's own times, not its target's.
    return ::utimensat(AT_FDCWD, path.c_str(), both, AT_SYMLINK_NOFOLLOW) == 0;
}

bool OutputFile::set_times(const RecordedTimes& times) {
    const timespec both[2] = {timespec_of(times.access), timespec_of(times.modification)};
    return ::futimens(fd_, both) == 0;
}

}  // namespace tobrin::platform
