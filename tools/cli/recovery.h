// Copies selected found files into the target directory, flat or along
// their folder paths, never over an existing file and never outside it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_source.h"
#include "progress.h"
#include "target_folders.h"

namespace tobrin::cli {

struct RecoveryTotals {
    std::uint64_t recovered = 0;
    std::uint64_t incomplete = 0;  // written whole, with unreadable stretches as zeros
    std::uint64_t skipped = 0;
    std::uint64_t failed = 0;
};

struct RecoveryOptions {
    std::string target_dir;
    bool tree = false;
    bool json = false;
    bool quiet = false;
};

class Recoverer {
  public:
    Recoverer(shell::FileSource& source, RecoveryOptions options, Progress& progress)
        : source_(source), options_(std::move(options)), progress_(progress) {}

    // Recovers the file of one usable found-file line and reports it.
    void Take(std::string_view line);
    // Gives the folders a tree recovery made the times their records keep, now that no
    // file is written into them any more.
    void Finish();
    const RecoveryTotals& totals() const { return totals_; }

    enum class Outcome { kRecovered, kIncomplete, kSkipped, kFailed };

  private:
    struct Result {
        Outcome outcome;
        std::string target;   // the file, or the folder that could not be made
        std::string problem;  // why it failed or is incomplete
    };
    Result Attempt(std::span<const std::string_view> fields);
    // Notes the recorded times of the folders along `folders` (below the target
    // directory) that file `index` lies in, from the innermost one outwards.
    void NoteFolderTimes(std::uint32_t index, const std::vector<std::string>& folders);
    void Report(const Result& result, std::string_view line,
                std::span<const std::string_view> fields);

    shell::FileSource& source_;
    RecoveryOptions options_;
    Progress& progress_;
    RecoveryTotals totals_;
    std::map<std::string, platform::RecordedTimes> folder_times_;  // by folder path
};

}  // namespace tobrin::cli
