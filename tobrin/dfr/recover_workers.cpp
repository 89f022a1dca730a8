/*
 * Runs the recovery window's two worker threads. The builder walks the source lines picked by the
 * checked indexes and hands each to the UI thread, checking the shared stop flag before the
 * hand-off and again inside it. The writer first counts the lines that split into fields, reports
 * the start, then reports progress and recovers each such line, leaving the loop at the first
 * failure.
 */
#include "recover_workers.h"

#include "scan_model.h"
#include "shared_functions.h"

namespace tobrin::dfr {

Thread_Recovery_DFR_Recover_Init::Thread_Recovery_DFR_Recover_Init(
    std::vector<std::string> checked_indexes, std::span<const std::string_view> source_lines,
    shell::UiHandOff& hand_off, std::function<void(std::string_view)> add_line,
    std::shared_ptr<const std::atomic<bool>> stop)
    : checked_indexes_(std::move(checked_indexes)),
      source_lines_(source_lines),
      hand_off_(hand_off),
      add_line_(std::move(add_line)),
      stop_(std::move(stop)) {}

void Thread_Recovery_DFR_Recover_Init::run() {
    shell::SelectLinesByIndex(checked_indexes_, source_lines_, [this](std::string_view line) {
        if (stop_->load()) return;
        // The stop is looked at again on the UI thread: it may have come meanwhile.
        hand_off_.Apply([&] {
            if (!stop_->load()) add_line_(line);
        });
    });
}

Thread_Recovery_DFR_Recover_Files::Thread_Recovery_DFR_Recover_Files(
    std::string directory, std::vector<std::string> lines, std::shared_ptr<RecoveryEngine> engine,
    shell::UiHandOff& hand_off, WriterReports reports)
    : directory_(WithTrailingSeparator(std::move(directory))),
      lines_(std::move(lines)),
      engine_(std::move(engine)),
      hand_off_(hand_off),
      reports_(std::move(reports)) {}

void Thread_Recovery_DFR_Recover_Files::run() {
    const std::size_t total = lines_.size();
    std::vector<std::string_view> fields;
    for (const std::string& line : lines_) {
        // The file count is taken before any writing, so the tally holds it even when the loop
        // below ends early.
        if (shell::SplitFields(line, shell::kFieldCount, fields)) ++tally_.files;
    }
    hand_off_.Apply([&] { reports_.started(total); });
    for (std::size_t i = 0; i < total; ++i) {
        if (!shell::SplitFields(lines_[i], shell::kFieldCount, fields)) continue;
        // With total 5, the first line reports 4 remaining and the last reports 0.
        hand_off_.Apply([&] { reports_.progress(total, total - i - 1); });
        // A false result from RecoverOneFile ends the run, leaving the later lines unwritten.
        if (!RecoverOneFile(*engine_, directory_, fields, tally_)) break;
    }
}

}  // namespace tobrin::dfr
