// One scan of one window: what it reads, the lines it found, and the flags its
// worker and the window share.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file_source.h"
#include "scan_model.h"

namespace tobrin::scan {

// How a session's model takes lines in.
struct ScanOptions {
    bool rename_orphans = true;           // off in the e-mail window: orphans keep "NULL"
    bool all_files = false;               // every file passes the type filter
    std::vector<std::string> extensions;  // ".jpg": the files that pass otherwise
};

// Everything one scan owns. The window, the scan's worker and whoever reads its
// files afterwards (preview, search, recovery) share it; it goes, and with it its
// source and the engine context behind that, when the last of them lets go, so
// the context is never released while a worker is inside the engine. Each scan
// has its own, so a late line of an earlier scan cannot reach a later one.
class ScanSession {
  public:
    // `source_name` says what the scan reads: a volume name ("C:"), or the raw
    // window's selection ("Harddisk0 Partition1 (D:\)").
    ScanSession(std::string source_name, const ScanOptions& options);
    ScanSession(const ScanSession&) = delete;
    ScanSession& operator=(const ScanSession&) = delete;

    const std::string& source_name() const { return source_name_; }
    // Written by the scan worker only until its completion is handed over; read
    // by the UI thread and other workers after that.
    shell::ScanModel& model() { return model_; }
    const shell::ScanModel& model() const { return model_; }
    // Written by the UI thread, read by the line handler: 1 go on, 0 stop.
    std::atomic<std::int32_t>& keep_going() { return keep_going_; }
    // The file counter's expectation for this scan only; 0 while unknown.
    const std::shared_ptr<std::atomic<std::int32_t>>& estimate() const { return estimate_; }
    // What the files are read from, for preview and recovery. Set by the scan
    // worker before its completion is handed over; null when it could not be
    // opened (and then the scan found nothing).
    const std::shared_ptr<shell::FileSource>& source() const { return source_; }
    void set_source(std::shared_ptr<shell::FileSource> source) { source_ = std::move(source); }

  private:
    std::string source_name_;
    shell::ScanModel model_;
    std::atomic<std::int32_t> keep_going_{1};
    std::shared_ptr<std::atomic<std::int32_t>> estimate_ =
        std::make_shared<std::atomic<std::int32_t>>(0);
    std::shared_ptr<shell::FileSource> source_;
};

}  // namespace tobrin::scan
