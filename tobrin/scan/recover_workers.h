// The two workers of a recovery window: the list builder turns checked indexes
// back into lines, the writer copies their files out. Both hand their updates to
// the UI thread through Worker::Apply and wait until each is applied.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file_source.h"
#include "recovery_run.h"
#include "scan_session.h"
#include "worker.h"

namespace tobrin::scan {

// Runs `add_line` on the UI thread for every matched line of `session` whose index
// is among `checked_indexes`, in the order of the indexes, until stopped. It
// holds the session, so the lines it reads stay while it runs.
class ListBuilder : public Worker {
  public:
    ListBuilder(std::vector<std::string> checked_indexes,
                std::shared_ptr<const ScanSession> session,
                std::function<void(std::string_view)> add_line);
};

class Thread_Recovery_DFR_Recover_Init final : public ListBuilder {
  public:
    using ListBuilder::ListBuilder;
};

class Thread_Recovery_RAW_Recover_Init final : public ListBuilder {
  public:
    using ListBuilder::ListBuilder;
};

// What the writer reports on the UI thread.
struct WriterReports {
    std::function<void(std::size_t total)> started;
    std::function<void(std::size_t total, std::size_t remaining)> progress;
};

// Copies the file of each line from `source` into `directory`, in order, until
// the target can take no more or the writer is stopped (between two files). It
// takes its own copy of the lines, so nothing the window does afterwards changes
// what it writes, and holds the source, so the engine context stays while it writes.
class RecoveryWriter : public Worker {
  public:
    RecoveryWriter(std::string directory, std::vector<std::string> lines,
                   std::shared_ptr<shell::FileSource> source, WriterReports reports);

    // Complete once the job is over (QThread::finished).
    const RecoveryTally& tally() const { return *tally_; }

  private:
    // The job and the window both read the tally; the job's copy keeps it alive
    // for the job however the worker object is torn down.
    RecoveryWriter(std::shared_ptr<RecoveryTally> tally, std::string directory,
                   std::vector<std::string> lines, std::shared_ptr<shell::FileSource> source,
                   WriterReports reports);

    std::shared_ptr<RecoveryTally> tally_;
};

class Thread_Recovery_DFR_Recover_Files final : public RecoveryWriter {
  public:
    using RecoveryWriter::RecoveryWriter;
};

class Thread_Recovery_RAW_Recover_Files final : public RecoveryWriter {
  public:
    using RecoveryWriter::RecoveryWriter;
};

}  // namespace tobrin::scan
