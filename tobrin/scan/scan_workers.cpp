#include "scan_workers.h"

#include <vector>

#include "qt_text.h"
#include "shared_functions.h"
#include "tobrin/platform/device.h"

namespace tobrin::scan {
namespace {

using Clock = std::chrono::steady_clock;

bool Stopped(const Worker& worker, ScanSession& session) {
    return worker.stopRequested() || session.keep_going().load(std::memory_order_relaxed) == 0;
}

// Takes the engine's lines into a session's model on the worker and sends
// views of the running scan to the UI thread now and then.
class Intake final : public shell::ScanObserver {
  public:
    Intake(const Worker& worker, ScanSession& session, const std::shared_ptr<ScanSession>& shared,
           const ScanReports& reports)
        : worker_(worker), session_(session), shared_(shared), reports_(reports) {}

    // A line that comes after the stop is not taken in: the results are what had
    // been found when the user stopped, and the status counts no more than that.
    std::int32_t Take(std::string_view line) {
        if (reports_.line_hook) reports_.line_hook(line);
        if (Stopped(worker_, session_)) return 0;
        shell::TakeInLine(session_.model(), line, *this);
        return 1;
    }

    void FolderAdded(const shell::ScanModel&) override { new_folder_ = true; }

    void LineCounted(const shell::ScanModel& model) override {
        const auto now = Clock::now();
        if (sent_any_ && now < next_send_) return;
        sent_any_ = true;
        next_send_ = now + ScanWorker::kProgressInterval;
        ScanProgress progress;
        progress.info_text = shell::ToQString(shell::BuildScanInfoText(
            model.CurrentFields(), model.SizeSum(), model.RecordsReceived()));
        progress.records_received = model.RecordsReceived();
        progress.new_folder = new_folder_;
        new_folder_ = false;
        reports_.progress(shared_, std::move(progress));
    }

  private:
    const Worker& worker_;
    ScanSession& session_;
    const std::shared_ptr<ScanSession>& shared_;
    const ScanReports& reports_;
    bool sent_any_ = false;
    bool new_folder_ = false;
    Clock::time_point next_send_{};
};

void RunScan(const Worker& worker, std::shared_ptr<ScanSession> session, const SourceOpener& open,
             const ScanReports& reports) {
    {
        // The engines read long before their first line and hear the continue flag
        // only through their line callbacks; a stop makes their reads fail instead.
        const platform::ReadsStopWhenCleared stop_reading(session->keep_going());
        if (!Stopped(worker, *session)) session->set_source(open());
        if (const auto& source = session->source(); source && !Stopped(worker, *session)) {
            Intake intake(worker, *session, session, reports);
            source->Scan([&intake](std::string_view line) { return intake.Take(line); });
        }
    }
    reports.completion(std::move(session));
}

}  // namespace

ScanWorker::ScanWorker(std::shared_ptr<ScanSession> session, SourceOpener open, ScanReports reports)
    : Worker([session = std::move(session), open = std::move(open), reports = std::move(reports)](
                 Worker& self) { RunScan(self, session, open, reports); }) {}

Thread_Recovery_DFR_Scan::Thread_Recovery_DFR_Scan(std::shared_ptr<ScanSession> session,
                                                   ScanReports reports)
    : ScanWorker(
          session,
          [volume = session->source_name()]() -> std::shared_ptr<shell::FileSource> {
              std::string error;  // the window shows an empty result, as the engine does
              return shell::OpenVolume(volume, error);
          },
          std::move(reports)) {}

Thread_Recovery_RAW_Scan::Thread_Recovery_RAW_Scan(std::shared_ptr<ScanSession> session,
                                                   std::shared_ptr<shell::RawEngine> engine,
                                                   ScanReports reports)
    : ScanWorker(
          session,
          [selection = session->source_name(),
           engine = std::move(engine)]() -> std::shared_ptr<shell::FileSource> {
              const auto partition = PartitionIndexOfSelection(selection);
              if (!partition || !engine) return nullptr;
              std::string error;
              return shell::OpenPartition(engine, *partition, error);
          },
          std::move(reports)) {}

std::optional<std::uint32_t> PartitionIndexOfSelection(std::string_view selection) {
    constexpr std::uint32_t kLastCandidate = 256;
    std::vector<std::string_view> words;
    if (!shell::SplitWords(selection, 3, words)) return std::nullopt;
    const std::string_view word = shell::Trim(words[1]);
    for (std::uint32_t index = 0; index <= kLastCandidate; ++index) {
        if (shell::EqualsNoCase(word, "Partition" + std::to_string(index))) return index;
    }
    return std::nullopt;
}

}  // namespace tobrin::scan
