/*
 * Builds the two jobs of a recovery window as Worker lambdas. The list builder passes each matched
 * line whose index is checked to `add_line` through `self.Apply`. The writer first counts the
 * usable lines into the tally, reports the total, then hands each line to `RecoverOneFile`,
 * reporting progress before each file. Each lambda captures its inputs by value (the session, the
 * lines, the source, the reports), so they stay alive for as long as the job runs.
 */
#include "recover_workers.h"

#include "scan_model.h"
#include "shared_functions.h"

namespace tobrin::scan {
namespace {

void BuildList(Worker& self, const std::vector<std::string>& checked_indexes,
               const ScanSession& session, const std::function<void(std::string_view)>& add_line) {
    shell::SelectLinesByIndex(checked_indexes, session.model().MatchedLines(),
                              [&](std::string_view line) { self.Apply([&] { add_line(line); }); });
}

void WriteFiles(Worker& self, const std::string& directory, const std::vector<std::string>& lines,
                shell::FileSource& source, const WriterReports& reports, RecoveryTally& tally) {
    // `total` counts every line, usable or not, while `tally.files` counts only lines that split
    // into `kFieldCount` fields. The progress reports use `total`; the completion text uses
    // `tally.files`. Example: 5 lines with 1 malformed give `started(5)` and `files` 4.
    const std::size_t total = lines.size();
    std::vector<std::string_view> fields;
    for (const std::string& line : lines) {
        if (shell::SplitFields(line, shell::kFieldCount, fields)) ++tally.files;
    }
    self.Apply([&] { reports.started(total); });
    for (std::size_t i = 0; i < total; ++i) {
        // Unusable lines are skipped before the stop check, so a malformed line can neither set
        // `stopped` nor be reported as progress.
        if (!shell::SplitFields(lines[i], shell::kFieldCount, fields)) continue;
        // The stop is checked only between usable files, so the file being written when Stop comes
        // is always finished first.
        if (self.stopRequested()) {
            tally.stopped = true;
            break;
        }
        // Reported before file `i` is written, with the current file no longer counted as
        // remaining. Example: `total` 3 gives remaining 2, 1 and 0.
        self.Apply([&] { reports.progress(total, total - i - 1); });
        // False means the target is full or refuses writes. The loop ends without setting
        // `stopped`, so the completion text blames the target rather than the user.
        if (!RecoverOneFile(source, directory, fields, tally)) break;
    }
}

}  // namespace

ListBuilder::ListBuilder(std::vector<std::string> checked_indexes,
                         std::shared_ptr<const ScanSession> session,
                         std::function<void(std::string_view)> add_line)
    : Worker([checked_indexes = std::move(checked_indexes), session = std::move(session),
              add_line = std::move(add_line)](Worker& self) {
          BuildList(self, checked_indexes, *session, add_line);
      }) {}

RecoveryWriter::RecoveryWriter(std::string directory, std::vector<std::string> lines,
                               std::shared_ptr<shell::FileSource> source, WriterReports reports)
    : RecoveryWriter(std::make_shared<RecoveryTally>(), std::move(directory), std::move(lines),
                     std::move(source), std::move(reports)) {}

RecoveryWriter::RecoveryWriter(std::shared_ptr<RecoveryTally> tally, std::string directory,
                               std::vector<std::string> lines,
                               std::shared_ptr<shell::FileSource> source, WriterReports reports)
    : Worker([tally, directory = WithTrailingSeparator(std::move(directory)),
              lines = std::move(lines), source = std::move(source), reports = std::move(reports)](
                 Worker& self) { WriteFiles(self, directory, lines, *source, reports, *tally); }),
      tally_(std::move(tally)) {}

}  // namespace tobrin::scan
