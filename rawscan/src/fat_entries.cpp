/*
 * Tests raw sector bytes for FAT32 evidence: a FAT signature at the start of a sector, directory
 * entries whose names, attributes and DOS stamps are plausible, and long-name runs that bind to
 * the short entry after them. It also renders 8.3 and long names as ANSI text, and maps a
 * partition length or a FAT-sector estimate to a cluster size. Stamp checks compare against a
 * DosNow value taken from local time, so entries dated after it are rejected.
 */
#include "fat_entries.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <string_view>

#include "tobrin/platform/text.h"

namespace rawscan::fat32 {
namespace {

using tobrin::Bytes;
using tobrin::fits;
using tobrin::load_le;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// DOS time holds seconds/2 in bits 0–4, minutes in 5–10 and hours in 11–15, so a seconds field
// under 30 means under 60 seconds.
bool valid_dos_time(std::uint16_t time) {
    return (time & 0x1F) < 30 && ((time >> 5) & 0x3F) <= 59 && (time >> 11) < 24;
}

// Only the day (bits 0–4) and month (bits 5–8) are checked; any year field passes.
bool valid_dos_date(std::uint16_t date) {
    const unsigned month = (date >> 5) & 0x0F;
    return (date & 0x1F) != 0 && month != 0 && month <= 12;
}

// Zero, or a valid stamp that is not in the future.
bool plausible_stamp(std::uint16_t time, std::uint16_t date, const DosNow& now) {
    if (time == 0 && date == 0) return true;
    // With the date in the high half, one unsigned comparison orders stamps by time.
    const std::uint32_t stamp = (std::uint32_t{date} << 16) | time;
    return valid_dos_time(time) && valid_dos_date(date) && stamp <= now.stamp;
}

bool plausible_access_date(std::uint16_t date, const DosNow& now) {
    if (date == 0) return true;
    // The year field counts from 1980; a nonzero access date needs a day, a month and a year field
    // of at least 1 that does not pass now's year.
    const unsigned year_field = date >> 9;
    return (date & 0x1F) != 0 && ((date >> 5) & 0x0F) != 0 && year_field >= 1 &&
           1980 + year_field <= now.year;
}

bool is_any_of(std::uint8_t byte, std::string_view set) {
    return set.find(static_cast<char>(byte)) != std::string_view::npos;
}

bool long_name_entry_plausible(Bytes e) {
    // A long-name entry's first byte is never zero and its low cluster word is always zero.
    if (e[0] == 0 || load_le<std::uint16_t>(e, entry::kClusterLow) != 0) return false;
    for (const std::uint64_t at : fat::lfn::kChars) {
        const std::uint16_t c = load_le<std::uint16_t>(e, at);
        // Only UTF-16 units below 0x80 are checked against the reserved characters.
        if (c < 0x80 && is_any_of(static_cast<std::uint8_t>(c), "\"\\:*?<>|")) return false;
    }
    return true;
}

bool deleted_short_name_plausible(Bytes e) {
    // All 11 name bytes, byte 0 included, must be free of NULs and reserved characters.
    for (std::uint64_t i = 0; i < 11; ++i) {
        if (e[i] == 0 || is_any_of(e[i], "\"\\:*?<>|")) return false;
    }
    return true;
}

Bytes entry_at(Bytes directory, std::uint64_t offset) {
    return directory.subspan(offset, kEntrySize);
}

}  // namespace

DosNow dos_now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    // When local time fails or falls before 1980, a zero DosNow is returned; every nonzero stamp
    // then compares above it and fails.
    if (!localtime_r(&t, &local) || local.tm_year < 80) return {};
    const auto year = static_cast<std::uint32_t>(local.tm_year + 1900);
    const std::uint32_t date = ((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday;
    const std::uint32_t time =
        (local.tm_hour << 11) | (local.tm_min << 5) | (std::min(local.tm_sec, 59) / 2);
    return {(date << 16) | time, year};
}

bool has_fat_signature(Bytes sector) {
    if (!fits(sector, 0, 8)) return false;
    const std::uint32_t e0 = load_le<std::uint32_t>(sector, 0);
    const std::uint32_t e1 = load_le<std::uint32_t>(sector, 4);
    const std::uint8_t media = e0 & 0xFF;
    // The first FAT entry holds the media byte in its low 8 bits with the rest of its low 28 bits
    // set, and the second entry's low 28 bits are all ones; the top 4 bits are ignored. For
    // example 0x0FFFFFF8 followed by 0x0FFFFFFF passes.
    return (e0 & 0x0FFFFF00) == 0x0FFFFF00 && (media == 0xF0 || media >= 0xF8) &&
           (e1 & 0x0FFFFFFF) == 0x0FFFFFFF;
}

bool passes_time_test(const DirEntry& e, const DosNow& now) {
    const Bytes b = e.bytes();
    return b[entry::kCreationTenths] < 199 &&
           plausible_stamp(load_le<std::uint16_t>(b, entry::kCreationTime),
                           load_le<std::uint16_t>(b, entry::kCreationDate), now) &&
           plausible_stamp(e.write_time(), e.write_date(), now) &&
           plausible_access_date(load_le<std::uint16_t>(b, entry::kAccessDate), now);
}

bool passes_short_entry_test(const DirEntry& e, std::uint64_t partition_sectors,
                             const DosNow& now) {
    const Bytes b = e.bytes();
    const std::uint8_t attribute = e.attributes();
    // Attributes of 0, 0x40 and above, and the long-name attribute, are rejected.
    if (e.first() == 0 || attribute == 0 || attribute >= 0x40 || e.is_long_name()) return false;
    // The first cluster is bounded by the partition's sector count, a loose bound since a
    // partition never holds more clusters than sectors.
    if (e.first_cluster(kVariant) >= partition_sectors) return false;
    if (!plausible_stamp(e.write_time(), e.write_date(), now)) return false;
    for (std::uint64_t i = 0; i < 11; ++i) {
        if (b[i] == 0 || is_any_of(b[i], "\"*:<>?\\|")) return false;
    }
    // Byte 0 may be 0x05, the escaped 0xE5, but otherwise must be printable; bytes 1–10 also
    // exclude punctuation such as + , . ; = that an 8.3 name cannot hold.
    if (b[0] < 0x20 && b[0] != 0x05) return false;
    for (std::uint64_t i = 1; i < 11; ++i) {
        if (b[i] < 0x20 || is_any_of(b[i], "\"*+,./:;<=>?|")) return false;
    }
    return true;
}

bool needs_second_sector(Bytes sector) {
    if (!fits(sector, 0, kEntrySize)) return false;
    const DirEntry first(entry_at(sector, 0));
    if (!first.is_long_name()) return false;
    // A deleted or escaped first byte hides the sequence number, so the run's length is unknown
    // and the next sector is always asked for.
    if (first.is_deleted() || first.first() == fat::kEscapedE5) return true;
    // Otherwise the sequence number, with the 0x40 last-entry bit cleared, times 32 bytes shows
    // whether the run overruns; sequence 17 needs 544 bytes, more than a 512-byte sector.
    return std::uint64_t{static_cast<std::uint8_t>(first.first() & ~0x40)} * kEntrySize >
           sector.size();
}

bool looks_like_directory(Bytes sectors, std::uint64_t partition_sectors, const DosNow& now) {
    if (!fits(sectors, 0, kEntrySize)) return false;
    const DirEntry first(entry_at(sectors, 0));
    if (first.first() == 0 || first.attributes() == 0 || first.attributes() >= 0x40) return false;
    if (!first.is_long_name()) {
        return passes_time_test(first, now) &&
               passes_short_entry_test(first, partition_sectors, now);
    }
    // A deleted run's sequence byte is overwritten, so the limit of count against the sequence
    // applies only to live runs.
    const bool deleted = first.is_deleted() || first.first() == fat::kEscapedE5;
    const std::uint64_t sequence = first.first() & ~0x40;
    if (!deleted && sequence > kMaxLongNameEntries) return false;
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
    while (fits(sectors, offset, kEntrySize) &&
           DirEntry(entry_at(sectors, offset)).is_long_name()) {
        if (!long_name_entry_plausible(entry_at(sectors, offset))) return false;
        if (++count > kMaxLongNameEntries || (!deleted && count > sequence)) return false;
        offset += kEntrySize;
    }
    if (!fits(sectors, offset, kEntrySize)) return false;
    const DirEntry short_entry(entry_at(sectors, offset));
    if (!passes_time_test(short_entry, now) ||
        !passes_short_entry_test(short_entry, partition_sectors, now)) {
        return false;
    }
    // A deleted run also needs a short name with no NUL or reserved character in any of its 11
    // bytes.
    return !deleted || deleted_short_name_plausible(short_entry.bytes());
}

std::string short_name(const DirEntry& e) {
    const Bytes b = e.bytes();
    std::string oem;
    // 0x05 stands for a live name that begins with the OEM byte 0xE5.
    oem += static_cast<char>(b[0] == fat::kEscapedE5 ? fat::kDeletedMark : b[0]);
    // The base stops at the first space or control byte, dropping its padding.
    for (std::uint64_t i = 1; i < 8 && b[i] > 0x20; ++i) oem += static_cast<char>(b[i]);
    const std::size_t base_end = oem.size();
    if (b[8] != ' ') {
        oem += '.';
        // The extension is appended as three raw bytes, trailing spaces included.
        oem.append(reinterpret_cast<const char*>(b.data() + 8), 3);
    }
    // Windows NT keeps an all-lower-case base or extension as upper case and marks it.
    if (e.lower_case_base()) fat::lower_ascii(oem, 0, base_end);
    if (e.lower_case_extension()) fat::lower_ascii(oem, base_end, oem.size());
    if (e.is_deleted()) return "_" + tobrin::platform::oem_to_ansi(std::string_view(oem).substr(1));
    return tobrin::platform::oem_to_ansi(oem);
}

std::optional<LongName> assemble_long_name(Bytes directory, std::uint64_t offset) {
    // A count of 0 means no long-name entry starts at offset.
    const std::uint64_t count = long_name_run_length(directory, offset);
    const std::uint64_t short_at = offset + count * kEntrySize;
    if (count == 0 || count > kMaxLongNameEntries || !fits(directory, short_at, kEntrySize)) {
        return std::nullopt;
    }
    const Bytes run = directory.subspan(offset, count * kEntrySize);
    if (!fat::long_name_binds(run, DirEntry(directory.subspan(short_at)))) return std::nullopt;
    std::u16string name;
    fat::append_long_name(run, name);
    const std::u16string_view text = fat::until_nul(name);
    // The text is cut at its first NUL and then to 260 UTF-16 units before conversion.
    return LongName{tobrin::platform::utf16_to_ansi(text.substr(0, kMaxLongNameChars)), count};
}

std::uint64_t default_cluster_size(std::uint64_t length) {
    // Lengths of 32 MiB or less, over 32 GiB, or in the gaps between bands, such as just over 64
    // MiB but under 65 MiB, give 0.
    if (length <= 32 * kMiB) return 0;
    if (length <= 64 * kMiB) return 512;
    if (length < 65 * kMiB) return 0;
    if (length <= 128 * kMiB) return 1024;
    if (length < 129 * kMiB) return 0;
    if (length <= 256 * kMiB) return 2048;
    if (length < 257 * kMiB) return 0;
    if (length <= 8 * kGiB) return 4096;
    if (length <= 16 * kGiB) return 8192;
    if (length <= 32 * kGiB) return 16384;
    return 0;
}

std::uint64_t corrected_sectors_per_cluster(double estimate) {
    const auto is_factor = [](double v) {
        for (double p = 1; p <= 128; p *= 2) {
            if (v == p) return true;
        }
        return false;
    };
    // A NaN estimate fails the > 0 test and gives 0.
    if (!(estimate > 0) || estimate > 256) return 0;
    const double up = std::ceil(estimate);
    const double down = std::floor(estimate);
    if (is_factor(up)) return static_cast<std::uint64_t>(up);
    if (is_factor(down)) return static_cast<std::uint64_t>(down);
    // A ceiling above 128, as for 200.5, has no power of two to round to here.
    if (up < 1 || up > 128) return 0;
    double lower = 1;
    while (lower * 2 < up) lower *= 2;
    const double upper = lower * 2;
    // A ceiling equally far from both powers, such as 6 between 4 and 8, cannot be decided and
    // gives 0.
    if (up - lower == upper - up) return 0;
    return static_cast<std::uint64_t>(up - lower < upper - up ? lower : upper);
}

}  // namespace rawscan::fat32
