// The writer's work without the window: one found file into the target directory,
// what became of it, and the words that tell the user.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_source.h"

namespace tobrin::scan {

// Why the writer stopped before the last file.
enum class TargetTrouble { none, full, refused };

struct FileFailure {
    std::string name;    // the target file's name
    std::string reason;  // why it is not there, or not whole
};

struct RecoveryTally {
    std::size_t files = 0;  // usable lines handed to the writer, set before the first
    std::size_t recovered = 0;
    // Written whole, with the stretches the engine could not read as zeros; each
    // is also among the failures, with how much of it is missing.
    std::size_t incomplete = 0;
    std::vector<FileFailure> failures;
    TargetTrouble trouble = TargetTrouble::none;
    bool stopped = false;  // by the user, before the last file
    bool all_recovered() const {
        return trouble == TargetTrouble::none && !stopped && recovered == files;
    }
};

// The directory with one "/" at its end.
std::string WithTrailingSeparator(std::string directory);

// Writes the file of one found-file line (split into its six fields) into
// `directory` (ending in "/") and adds the outcome to `tally`. A file of the same
// name already there is left as it is. False when the target directory can take no
// more files (full, or refusing writes): the writer stops.
bool RecoverOneFile(shell::FileSource& source, const std::string& directory,
                    std::span<const std::string_view> fields, RecoveryTally& tally);

// What the user is told at the end: the success text when every file came back
// whole, otherwise how many of how many could not be recovered or are incomplete,
// the first few by name, and why the writer stopped early (the target, or the
// user's Stop, and then how many were not written).
std::string CompletionText(const RecoveryTally& tally);

constexpr std::string_view kRecoveredText = "Selected files has been recovered successfully.";
constexpr std::size_t kNamedFailures = 5;

}  // namespace tobrin::scan
