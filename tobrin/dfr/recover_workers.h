// The two workers of the recovery window: the list builder turns checked indexes
// back into lines, the writer copies their files out. Both hand their updates to
// the UI thread and wait until each is applied; both delete themselves when done.
#pragma once

#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recovery_run.h"
#include "ui_hand_off.h"

namespace tobrin::dfr {

class Thread_Recovery_DFR_Recover_Init : public QThread {
    Q_OBJECT
  public:
    // `add_line` runs on the UI thread for every line of a checked index, until
    // `stop` is set. The source lines must outlive the worker.
    Thread_Recovery_DFR_Recover_Init(std::vector<std::string> checked_indexes,
                                     std::span<const std::string_view> source_lines,
                                     shell::UiHandOff& hand_off,
                                     std::function<void(std::string_view)> add_line,
                                     std::shared_ptr<const std::atomic<bool>> stop);

  protected:
    void run() override;

  private:
    const std::vector<std::string> checked_indexes_;
    const std::span<const std::string_view> source_lines_;
    shell::UiHandOff& hand_off_;
    const std::function<void(std::string_view)> add_line_;
    const std::shared_ptr<const std::atomic<bool>> stop_;
};

// What the writer reports on the UI thread.
struct WriterReports {
    std::function<void(std::size_t total)> started;
    std::function<void(std::size_t total, std::size_t remaining)> progress;
};

class Thread_Recovery_DFR_Recover_Files : public QThread {
    Q_OBJECT
  public:
    // Takes its own copy of the lines: nothing the window does afterwards changes
    // what it writes.
    Thread_Recovery_DFR_Recover_Files(std::string directory, std::vector<std::string> lines,
                                      std::shared_ptr<RecoveryEngine> engine,
                                      shell::UiHandOff& hand_off, WriterReports reports);

    // Complete once finished() was emitted.
    const RecoveryTally& tally() const { return tally_; }

  protected:
    void run() override;

  private:
    const std::string directory_;
    const std::vector<std::string> lines_;
    const std::shared_ptr<RecoveryEngine> engine_;
    shell::UiHandOff& hand_off_;
    const WriterReports reports_;
    RecoveryTally tally_;
};

}  // namespace tobrin::dfr
