/*
 * Turns each usable found-file line into at most one file under the target directory. Take splits
 * the line into fields, Attempt chooses the target path and copies through the shared copy
 * routine, and Report counts the outcome, prints problems and writes a text or JSON row. In tree
 * mode Attempt first makes the record's folders and notes their recorded times in `folder_times_`.
 * Finish only applies those times, so it must come after the last Take, once nothing more is
 * written into those folders.
 */
#include "recovery.h"

#include <charconv>

#include "json.h"
#include "report.h"
#include "scan_model.h"
#include "shared_functions.h"
#include "target_names.h"

namespace tobrin::cli {
namespace {

// Gives the word used in text rows and in the JSON "result" field; kFailed, and any value outside
// the enum, comes out as "failed".
std::string_view OutcomeName(Recoverer::Outcome outcome) {
    switch (outcome) {
        case Recoverer::Outcome::kRecovered:
            return "recovered";
        case Recoverer::Outcome::kIncomplete:
            return "incomplete";
        case Recoverer::Outcome::kSkipped:
            return "skipped";
        case Recoverer::Outcome::kFailed:
            break;
    }
    return "failed";
}

// Reads the leading decimal digits of the index field, so "42" gives 42; the from_chars result is
// not checked, so text without leading digits leaves 0.
std::uint32_t IndexOf(std::string_view text) {
    std::uint32_t index = 0;
    std::from_chars(text.data(), text.data() + text.size(), index);
    return index;
}

}  // namespace

// A line that does not split into the expected number of fields is dropped here, without being
// counted or reported.
void Recoverer::Take(std::string_view line) {
    std::vector<std::string_view> fields;
    if (!shell::SplitFields(line, shell::kFieldCount, fields)) return;
    Report(Attempt(fields), line, fields);
}

Recoverer::Result Recoverer::Attempt(std::span<const std::string_view> fields) {
    const std::string_view index = shell::Trim(fields[shell::kFieldIndex]);
    // The target folder starts at the target directory; in tree mode MakeFolders extends it along
    // the record's folders, and when that fails the folder reached so far is reported as the
    // target.
    std::string folder = options_.target_dir;
    if (options_.tree) {
        std::string error;
        const auto folders = shell::TreeFolders(fields[shell::kFieldFolder]);
        const auto made = MakeFolders(folder, folders, error);
        if (!made) return {Outcome::kFailed, folder, error};
        folder = *made;
        NoteFolderTimes(IndexOf(index), folders);
    }
    const std::string target =
        folder + "/" + shell::FlatTargetName(index, fields[shell::kFieldName]);
    // An existing path is never written over; it counts as skipped, with no problem text.
    if (PathTaken(target)) return {Outcome::kSkipped, target, {}};
    const shell::CopyResult copy = shell::CopyFoundFile(source_, fields, target);
    const Outcome outcome = copy.outcome == shell::CopyResult::kRecovered    ? Outcome::kRecovered
                            : copy.outcome == shell::CopyResult::kIncomplete ? Outcome::kIncomplete
                                                                             : Outcome::kFailed;
    return {outcome, target, copy.problem};
}

void Recoverer::NoteFolderTimes(std::uint32_t index, const std::vector<std::string>& folders) {
    std::string path = options_.target_dir;
    std::vector<std::string> paths;
    // Builds cumulative paths: a target directory "/t" with folders {"Docs", "Old"} gives
    // "/t/Docs" and then "/t/Docs/Old".
    for (const std::string& folder : folders) paths.push_back(path += "/" + folder);
    std::uint32_t level = 1;
    // Level 1 is the innermost folder. The walk stops at the first level without times, so the
    // folders above it get none from this file. Because try_emplace keeps the first times noted
    // for a path, later files in the same folder do not replace them.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it, ++level) {
        const auto times = source_.Times(index, level);
        if (!times) return;
        folder_times_.try_emplace(*it, *times);
    }
}

void Recoverer::Finish() {
    for (const auto& [folder, times] : folder_times_) platform::set_recorded_times(folder, times);
}

void Recoverer::Report(const Result& result, std::string_view line,
                       std::span<const std::string_view> fields) {
    // Progress advances once per reported line, whatever the outcome.
    progress_.Count();
    ++(result.outcome == Outcome::kRecovered    ? totals_.recovered
       : result.outcome == Outcome::kIncomplete ? totals_.incomplete
       : result.outcome == Outcome::kSkipped    ? totals_.skipped
                                                : totals_.failed);
    const std::string file = "file " + std::string(fields[shell::kFieldIndex]) + " (" +
                             std::string(fields[shell::kFieldName]) + ") of " + source_.name();
    if (result.outcome == Outcome::kFailed) {
        Fail("could not recover " + file + " to " + result.target + ": " + result.problem);
    } else if (result.outcome == Outcome::kIncomplete) {
        Fail("recovered " + file + " to " + result.target + " incomplete: " + result.problem);
    }
    // Failures and incomplete copies are already printed through Fail; quiet only suppresses the
    // result rows.
    if (options_.quiet) return;
    const std::string_view status = OutcomeName(result.outcome);
    if (options_.json) {
        Row(FoundFileObject(line, source_.kind())
                .Add("target", result.target)
                .Add("result", status)
                .Text());
        return;
    }
    Row(std::string(status) + "\t" + result.target);
}

}  // namespace tobrin::cli
