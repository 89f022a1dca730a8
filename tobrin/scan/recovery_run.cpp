/*
 * Writes one found file at a time into the target directory and words the outcome for the user.
 * `RecoverOneFile` builds the target name from the line's index and name fields and leaves an
 * existing file of that name alone. It then copies through `CopyFoundFile` and records the result
 * in the `RecoveryTally`. When a copy fails, `TroubleAt` decides whether the directory itself is
 * to blame, and only then is the writer told to stop. `CompletionText` reads the finished tally:
 * the success text, a stop message or a headline of missing and incomplete files, then at most
 * `kNamedFailures` named failures.
 */
#include "recovery_run.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "scan_model.h"
#include "shared_functions.h"
#include "target_names.h"

namespace tobrin::scan {
namespace {

bool Exists(const std::string& path) {
    struct stat info {};
    // `lstat` does not follow links, so even a dangling symbolic link of that name counts as
    // present and is left alone.
    return ::lstat(path.c_str(), &info) == 0;
}

// Why a file could not be written whole, as far as the target directory tells: the
// error the write left, else the space left and the directory's write permission.
TargetTrouble TroubleAt(const std::string& directory, int write_error, std::uint64_t missing) {
    if (write_error == ENOSPC || write_error == EDQUOT) return TargetTrouble::full;
    if (write_error == EACCES || write_error == EPERM || write_error == EROFS) {
        return TargetTrouble::refused;
    }
    // When the error names no cause, the directory is checked directly: a directory the process
    // cannot write to counts as refusing, whatever error the write left.
    if (::access(directory.c_str(), W_OK) != 0) return TargetTrouble::refused;
    struct statvfs space {};
    // Free space is compared with what the copy still lacked, but at least one byte. So with
    // `missing` 0, only a directory with no free block counts as full. Example: `f_bavail` 10 and
    // `f_frsize` 4096 give 40960 bytes, which is less than a file missing 50000. A failing
    // `statvfs` yields `none`.
    if (::statvfs(directory.c_str(), &space) == 0 &&
        std::uint64_t{space.f_bavail} * space.f_frsize < std::max<std::uint64_t>(missing, 1)) {
        return TargetTrouble::full;
    }
    return TargetTrouble::none;
}

std::string TroubleText(TargetTrouble trouble) {
    // Any value other than `full` reads as refusing; `RecoverOneFile` calls this only for `full`
    // or `refused`.
    return trouble == TargetTrouble::full ? "the target directory is full"
                                          : "the target directory refuses new files";
}

std::string Files(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

std::string Were(std::size_t count) {
    return count == 1 ? " was" : " were";
}

// "The recovery was stopped. 1 of 3 files was recovered; the other 2 were not
// written.": the user's Stop, what came back of the files tried, the rest untried.
std::string StoppedText(const RecoveryTally& tally) {
    // Incomplete files and skipped existing names are among the failures too, so `tried` counts
    // every file the writer reached. Example: `files` 3, `recovered` 1 and no failures give "1 of
    // 3 files was recovered; the other 2 were not written."
    const std::size_t tried = tally.recovered + tally.failures.size();
    const std::size_t untried = tally.files - tried;
    std::string text = "The recovery was stopped. " + std::to_string(tally.recovered) + " of " +
                       Files(tally.files) + Were(tally.recovered) + " recovered; ";
    if (tally.failures.empty()) {
        return text + "the other " + std::to_string(untried) + Were(untried) + " not written.";
    }
    // Ends with a colon because `CompletionText` lists the failures right after it.
    return text + std::to_string(tally.failures.size()) + " did not come back whole and " +
           std::to_string(untried) + Were(untried) + " not written:";
}

// "3 of 9 files could not be recovered and 2 are incomplete (...)": the files not
// there, then those there with zeros in place of what could not be read.
std::string Headline(const RecoveryTally& tally) {
    // Missing covers failed copies, skipped existing names and, after a target stop, files never
    // tried. Example: 9 files, 4 recovered and 2 incomplete give "3 of 9 files could not be
    // recovered and 2 are incomplete (...)".
    const std::size_t missing = tally.files - tally.recovered - tally.incomplete;
    const std::string of_files = " of " + Files(tally.files);
    const std::string incomplete = std::string(tally.incomplete == 1 ? " is" : " are") +
                                   " incomplete (unreadable stretches written as zeros)";
    if (tally.incomplete == 0)
        return std::to_string(missing) + of_files + " could not be recovered";
    if (missing == 0) return std::to_string(tally.incomplete) + of_files + incomplete;
    return std::to_string(missing) + of_files + " could not be recovered and " +
           std::to_string(tally.incomplete) + incomplete;
}

}  // namespace

std::string WithTrailingSeparator(std::string directory) {
    // A directory already ending in "/" is returned unchanged, so applying this twice adds
    // nothing.
    if (!directory.ends_with('/')) directory += '/';
    return directory;
}

bool RecoverOneFile(shell::FileSource& source, const std::string& directory,
                    std::span<const std::string_view> fields, RecoveryTally& tally) {
    // The index field is trimmed before it goes into the name; the same name labels any failure of
    // this file.
    const std::string name =
        shell::FlatTargetName(shell::Trim(fields[shell::kFieldIndex]), fields[shell::kFieldName]);
    const std::string target = directory + name;
    // An existing target is recorded as a failure and the writer goes on. It counts as neither
    // recovered nor incomplete, so `all_recovered` cannot hold afterwards.
    if (Exists(target)) {
        tally.failures.push_back(
            {name, "a file of that name is already there; it was left as it was"});
        return true;
    }
    const shell::CopyResult copy = shell::CopyFoundFile(source, fields, target);
    switch (copy.outcome) {
        case shell::CopyResult::kRecovered:
            ++tally.recovered;
            return true;
        case shell::CopyResult::kIncomplete:
            // Counted twice on purpose: in `incomplete` for the headline, and among the failures
            // for the named list with the copy's problem.
            ++tally.incomplete;
            tally.failures.push_back({name, "incomplete: " + copy.problem});
            return true;
        case shell::CopyResult::kFailed:
            break;
    }
    // Only a failed copy consults the directory; `tally.trouble` stays `none` unless this returns
    // false.
    tally.trouble = TroubleAt(directory, copy.write_error, copy.missing);
    if (tally.trouble != TargetTrouble::none) {
        // When the copy reports it removed its partial output, the reason says so as well.
        const std::string removed = copy.removed ? "; " + std::string(shell::kRemovedText) : "";
        tally.failures.push_back({name, TroubleText(tally.trouble) + removed});
        return false;
    }
    // A failure the directory does not explain is recorded with the copy's own problem, and the
    // writer goes on to the next file.
    tally.failures.push_back({name, copy.problem});
    return true;
}

std::string CompletionText(const RecoveryTally& tally) {
    // Checked first, so a fully successful run never gets a count or a list.
    if (tally.all_recovered()) return std::string(kRecoveredText);
    std::string text;
    // `WriteFiles` ends its loop as soon as either `stopped` or `trouble` is set, so a tally
    // carries at most one of them.
    if (tally.stopped) {
        text = StoppedText(tally);
    } else {
        if (tally.trouble != TargetTrouble::none) {
            text =
                (tally.trouble == TargetTrouble::full ? "The target directory ran out of space"
                                                      : "The target directory refuses new files");
            text += ", so the recovery stopped early.\n\n";
        }
        // A colon when names follow, a full stop when the headline stands alone.
        text += Headline(tally) + (tally.failures.empty() ? "." : ":");
    }
    // Failures are named in the order they happened. Example: 8 failures show 5 names, then "and 3
    // more".
    for (std::size_t i = 0; i < tally.failures.size() && i < kNamedFailures; ++i) {
        text += "\n" + tally.failures[i].name + ": " + tally.failures[i].reason;
    }
    if (tally.failures.size() > kNamedFailures) {
        text += "\nand " + std::to_string(tally.failures.size() - kNamedFailures) + " more";
    }
    return text;
}

}  // namespace tobrin::scan
