// The search's walk over a scan window's result lines, on a worker of its own.
#pragma once

#include <QString>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "name_match.h"
#include "scan_window.h"
#include "scan_workers.h"
#include "worker.h"

namespace tobrin::sf {

// Where the walk stands after its latest usable line.
struct SearchProgress {
    std::size_t total = 0;      // lines in the request
    std::size_t remaining = 0;  // lines after the latest usable one
    std::size_t walked = 0;     // usable lines so far: the bar's position
};

// "Total Files: 10  Remain Files: 3 Current Search: "
QString StatusText(const SearchProgress& progress);

// What the walk reports; each runs on the UI thread while the worker waits, and
// none runs once the worker was told to stop.
struct SearchReports {
    std::function<void(std::size_t total)> started;
    std::function<void(const SearchProgress&)> progress;
    std::function<void()> ended;
    scan::LineHook line_hook;  // runs on the worker before each line; a test seam
};

// Walks the request's lines in order and hands every line whose name matches
// `pattern` by `mode` to the request's hit handler. First `started` and the
// request's clear action; then, at most every kHandOverInterval, the latest
// progress with the hits found since the one before (hits alone when
// kHitBatch of them wait); last the final progress with the remaining hits, and
// `ended`. Stopping ends the walk at the next line or hit. It holds the request,
// and so the session its lines belong to, until it ends.
class Thread_Recovery_SF_SearchFile final : public scan::Worker {
  public:
    static constexpr std::chrono::milliseconds kHandOverInterval{25};
    static constexpr std::size_t kHitBatch = 1000;

    Thread_Recovery_SF_SearchFile(scan::SearchRequest request, SearchMode mode,
                                  std::string pattern, SearchReports reports);
};

}  // namespace tobrin::sf
