/*
 * Recovers found files one at a time into a target directory and turns the outcome into the
 * completion message. RecoverOneFile builds each target name from a line's index and name fields
 * and never overwrites an existing file. It asks the engine to write, then compares the written
 * size with the line's size field, recording each outcome in the caller's RecoveryTally. Its only
 * false result comes when a failed or short write is traced to the directory being full or
 * refusing files. CompletionText reads the finished tally and names at most kNamedFailures
 * failures.
 */
#include "recovery_run.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "scan_model.h"
#include "shared_functions.h"
#include "target_names.h"

namespace tobrin::dfr {
namespace {

std::uint32_t IndexOf(std::string_view text) {
    std::uint32_t index = 0;
    // Text after the leading digits is ignored, so "12x" gives 12. A field with no leading digits,
    // or one too large for uint32, leaves the value at 0, because from_chars writes nothing on
    // failure.
    std::from_chars(text.data(), text.data() + text.size(), index);
    return index;
}

bool Exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a dangling symlink at the target path still counts as taken.
    return ::lstat(path.c_str(), &info) == 0;
}

// Why a file could not be written whole, as far as the target directory tells: the
// error the write left, else the space left and the directory's write permission.
TargetTrouble TroubleAt(const std::string& directory, int write_error, std::uint64_t missing) {
    // The write's own errno decides first. The directory checks below run only when errno holds
    // none of these codes, including when it is 0.
    if (write_error == ENOSPC || write_error == EDQUOT) return TargetTrouble::full;
    if (write_error == EACCES || write_error == EPERM || write_error == EROFS) {
        return TargetTrouble::refused;
    }
    // A directory without write access counts as refusing files, whatever error the write left.
    if (::access(directory.c_str(), W_OK) != 0) return TargetTrouble::refused;
    struct statvfs space {};
    if (::statvfs(directory.c_str(), &space) == 0 &&
        std::uint64_t{space.f_bavail} * space.f_frsize < std::max<std::uint64_t>(missing, 1)) {
        return TargetTrouble::full;
    }
    return TargetTrouble::none;
}

std::string TroubleText(TargetTrouble trouble) {
    return trouble == TargetTrouble::full ? "the target directory is full"
                                          : "the target directory refuses new files";
}

}  // namespace

std::string WithTrailingSeparator(std::string directory) {
    // Lets callers append a file name directly: "/tmp/out" becomes "/tmp/out/", while "/tmp/out/"
    // is left as it is.
    if (!directory.ends_with('/')) directory += '/';
    return directory;
}

bool RecoverOneFile(RecoveryEngine& engine, const std::string& directory,
                    std::span<const std::string_view> fields, RecoveryTally& tally) {
    const std::string_view index = shell::Trim(fields[shell::kFieldIndex]);
    const std::string name = shell::FlatTargetName(index, fields[shell::kFieldName]);
    const std::string target = directory + name;
    // An existing file is never overwritten. The clash fails this file only, so the result is
    // true.
    if (Exists(target)) {
        tally.failures.push_back({name, "a file of that name is already there; it was left as it was"});
        return true;
    }
    // errno is cleared first so that a value left by earlier calls is not mistaken for this
    // write's error.
    errno = 0;
    const bool written = engine.Recover(IndexOf(index), target);
    // errno is saved at once, before lstat below can change it.
    const int write_error = errno;
    std::int64_t expected = 0;
    shell::ParseInt64(fields[shell::kFieldSize], expected);
    struct stat info {};
    // A size of -1 marks a target that was never created.
    const std::int64_t got = ::lstat(target.c_str(), &info) == 0 ? info.st_size : -1;
    // A file at least as large as the size field counts as recovered. Only a missing or short file
    // reaches the trouble checks.
    if (written && got >= expected) {
        ++tally.recovered;
        return true;
    }
    // A missing file counts as 0 bytes read: with expected 1000, a got of -1 gives 1000 missing
    // and a got of 600 gives 400.
    const std::uint64_t missing = static_cast<std::uint64_t>(expected - std::max<std::int64_t>(got, 0));
    tally.trouble = TroubleAt(directory, write_error, missing);
    // Trouble at the directory would hit every later file too. It is kept in the tally for
    // CompletionText, and this is the one path that returns false.
    if (tally.trouble != TargetTrouble::none) {
        tally.failures.push_back({name, TroubleText(tally.trouble)});
        return false;
    }
    // Otherwise the fault lies with this file alone: either the engine failed or left no file, or
    // the file came out short and its byte counts are given.
    tally.failures.push_back(
        {name, !written || got < 0 ? "the engine could not copy it"
                                   : "only " + std::to_string(got) + " of its " +
                                         std::to_string(expected) + " bytes could be read"});
    return true;
}

std::string CompletionText(const RecoveryTally& tally) {
    if (tally.all_recovered()) return std::string(kRecoveredText);
    std::string text;
    if (tally.trouble != TargetTrouble::none) {
        text = (tally.trouble == TargetTrouble::full ? "The target directory ran out of space"
                                                     : "The target directory refuses new files");
        text += ", so the recovery stopped early.\n\n";
    }
    // Files counts the lines taken on. With 5 files and 3 recovered, the text reads "2 of 5 files
    // could not be recovered".
    const std::size_t missing = tally.files - tally.recovered;
    text += std::to_string(missing) + " of " + std::to_string(tally.files) +
            (tally.files == 1 ? " file" : " files") + " could not be recovered";
    text += tally.failures.empty() ? "." : ":";
    // Only the first kNamedFailures failures get a line each. The rest are summed into the "and N
    // more" line below.
    for (std::size_t i = 0; i < tally.failures.size() && i < kNamedFailures; ++i) {
        text += "\n" + tally.failures[i].name + ": " + tally.failures[i].reason;
    }
    if (tally.failures.size() > kNamedFailures) {
        text += "\nand " + std::to_string(tally.failures.size() - kNamedFailures) + " more";
    }
    return text;
}

}  // namespace tobrin::dfr
