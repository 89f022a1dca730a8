// The scan workers: open a session's source on the worker, run the engine's scan
// and take every found-file line into the session's own model.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "file_source.h"
#include "scan_session.h"
#include "worker.h"

namespace tobrin::scan {

// A view of the scan while it runs, copied on the worker and shown by the UI thread.
struct ScanProgress {
    QString info_text;  // the scanning-information text
    std::uint64_t records_received = 0;
    bool new_folder = false;  // a folder appeared since the last view
};

// Called on the worker before each line is taken in; tests slow or hold the scan with it.
using LineHook = std::function<void(std::string_view line)>;

// Where a scan worker's views and completion go; both must be set. Both are
// called on the worker and must hand over to the UI thread themselves, without
// waiting (a queued call, as the scan window's do). The completion comes once,
// after the last engine call, also when the source could not be opened or the
// worker was stopped.
struct ScanReports {
    std::function<void(std::shared_ptr<ScanSession>, ScanProgress)> progress;
    std::function<void(std::shared_ptr<ScanSession>)> completion;
    LineHook line_hook;
};

// Opens the source a scan reads, on the worker; null when it cannot be opened.
using SourceOpener = std::function<std::shared_ptr<shell::FileSource>()>;

// One scan of one session, started by its owner (start()). It opens the source,
// sets it on the session, scans, then hands over the completion. Views go out at
// most every kProgressInterval, plus one for the first line, so the worker never
// waits for the UI thread. Once the session's continue flag is cleared (or the
// worker stopped), the source is not opened or scanned any more, the engine's
// reads fail so it ends before its first line, and a line that still comes is
// not taken in: the line handler returns 0 for it.
class ScanWorker : public Worker {
  public:
    static constexpr std::chrono::milliseconds kProgressInterval{25};

    ScanWorker(std::shared_ptr<ScanSession> session, SourceOpener open, ScanReports reports);
};

// The deleted-file and e-mail windows' scan: the volume the session names ("C:").
class Thread_Recovery_DFR_Scan final : public ScanWorker {
  public:
    Thread_Recovery_DFR_Scan(std::shared_ptr<ScanSession> session, ScanReports reports);
};

// The raw window's scan: the partition the session's selection names, prepared on
// `engine` (the window's one raw context). No index in the selection, or a
// partition that cannot be prepared: no scan call, and the completion still comes.
class Thread_Recovery_RAW_Scan final : public ScanWorker {
  public:
    Thread_Recovery_RAW_Scan(std::shared_ptr<ScanSession> session,
                             std::shared_ptr<shell::RawEngine> engine, ScanReports reports);
};

// The partition index a raw window's selection names: the second of its three
// words is "Partition<N>" with N from 0 to 256, letters compared without regard
// to ASCII case ("Harddisk0 Partition1 (D:\)" gives 1); none otherwise.
std::optional<std::uint32_t> PartitionIndexOfSelection(std::string_view selection);

}  // namespace tobrin::scan
