/*
 * Thread_Recovery_SF_SearchFile is a Worker whose job owns a copy of the request, mode, trimmed
 * pattern and reports, and runs one Walk over them. On the worker thread, the Walk checks each
 * line's name field against the pattern and collects matching lines. Through Apply it hands them,
 * with progress, to the request's add_hit on the UI thread. A hand-over happens once
 * kHandOverInterval has passed or kHitBatch hits are waiting. A refused Apply, meaning the worker
 * was stopped, ends the walk.
 */
#include "search_worker.h"

#include <string_view>
#include <vector>

#include "scan_model.h"
#include "shared_functions.h"

namespace tobrin::sf {
namespace {

using Clock = std::chrono::steady_clock;

// One walk: the hits found since the last hand-over wait in `hits_`.
class Walk {
  public:
    // References stay valid because the Walk lives inside the job, which owns the request and
    // reports for its whole run; the string_views in hits_ point into that request's lines.
    Walk(scan::Worker& self, const scan::SearchRequest& request, const SearchReports& reports)
        : self_(self), request_(request), reports_(reports) {
        progress_.total = request.lines.size();
    }

    void Run(SearchMode mode, std::string_view pattern) {
        // The started report and the clear both run on the UI thread before any line is read; if
        // the worker is already stopped, neither runs and the walk ends.
        if (!self_.Apply([&] {
                reports_.started(progress_.total);
                request_.clear();
            })) {
            return;
        }
        std::vector<std::string_view> fields;
        auto next_progress = Clock::now() + Thread_Recovery_SF_SearchFile::kHandOverInterval;
        for (std::size_t i = 0; i < progress_.total; ++i) {
            if (self_.stopRequested()) return;
            const std::string_view line = request_.lines[i];
            if (reports_.line_hook) reports_.line_hook(line);
            if (!shell::SplitFields(line, shell::kFieldCount, fields)) continue;
            // Remaining follows the position, not the count of usable lines: with a total of 10, a
            // usable line at i = 3 leaves 6. Lines that do not split into kFieldCount fields are
            // skipped and not counted as walked.
            progress_.remaining = progress_.total - i - 1;
            ++progress_.walked;
            if (NameMatches(fields[shell::kFieldName], pattern, mode)) hits_.push_back(line);
            const auto now = Clock::now();
            // Interval hand-overs carry progress; a full batch between them hands over hits only.
            if (now >= next_progress) {
                next_progress = now + Thread_Recovery_SF_SearchFile::kHandOverInterval;
                if (!HandOver(true)) return;
            } else if (hits_.size() >= Thread_Recovery_SF_SearchFile::kHitBatch) {
                if (!HandOver(false)) return;
            }
        }
        // Without a usable line the status stays as the start left it.
        if (!HandOver(progress_.walked > 0)) return;
        self_.Apply([&] { reports_.ended(); });
    }

  private:
    bool HandOver(bool with_progress) {
        const bool applied = self_.Apply([&] {
            if (with_progress) reports_.progress(progress_);
            for (const std::string_view hit : hits_) {
                if (self_.stopRequested()) return;  // a hit's handler closed the window
                request_.add_hit(hit);
            }
        });
        // Hits are dropped even when Apply was refused; the walk ends then anyway.
        hits_.clear();
        return applied;
    }

    scan::Worker& self_;
    const scan::SearchRequest& request_;
    const SearchReports& reports_;
    SearchProgress progress_;
    std::vector<std::string_view> hits_;
};

}  // namespace

// The text after "Current Search:" is left empty.
QString StatusText(const SearchProgress& progress) {
    return QStringLiteral("Total Files: %1  Remain Files: %2 Current Search: ")
        .arg(progress.total)
        .arg(progress.remaining);
}

Thread_Recovery_SF_SearchFile::Thread_Recovery_SF_SearchFile(scan::SearchRequest request,
                                                             SearchMode mode, std::string pattern,
                                                             SearchReports reports)
    : Worker([request = std::move(request), mode, pattern = std::string(shell::Trim(pattern)),
              reports = std::move(reports)](Worker& self) {
          Walk(self, request, reports).Run(mode, pattern);
      }) {}

}  // namespace tobrin::sf
