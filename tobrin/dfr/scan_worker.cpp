#include "scan_worker.h"

#include "qt_text.h"

namespace tobrin::dfr {
namespace {

using Clock = std::chrono::steady_clock;

// Takes the engine's lines into a session's model on the worker and sends
// views of the running scan to the UI thread now and then.
class Intake final : public shell::ScanObserver {
  public:
    Intake(std::shared_ptr<ScanSession> session, const ScanReceiver& receiver,
           const Thread_Recovery_DFR_Scan::LineHook& hook)
        : session_(std::move(session)), receiver_(receiver), hook_(hook) {}

    // The flag as it was on entry, so the line that meets a stop is still taken in.
    std::int32_t Take(std::string_view line) {
        if (hook_) hook_(line);
        const std::int32_t go_on = session_->keep_going().load(std::memory_order_relaxed);
        shell::TakeInLine(session_->model(), line, *this);
        return go_on;
    }

    void FolderAdded(const shell::ScanModel&) override { new_folder_ = true; }

    void LineCounted(const shell::ScanModel& model) override {
        const auto now = Clock::now();
        if (sent_any_ && now < next_send_) return;
        sent_any_ = true;
        next_send_ = now + Thread_Recovery_DFR_Scan::kProgressInterval;
        ScanProgress progress;
        progress.info_text = shell::ToQString(shell::BuildScanInfoText(
            model.CurrentFields(), model.SizeSum(), model.RecordsReceived()));
        progress.records_received = model.RecordsReceived();
        progress.new_folder = new_folder_;
        new_folder_ = false;
        receiver_.progress(session_, std::move(progress));
    }

  private:
    std::shared_ptr<ScanSession> session_;
    const ScanReceiver& receiver_;
    const Thread_Recovery_DFR_Scan::LineHook& hook_;
    bool sent_any_ = false;
    bool new_folder_ = false;
    Clock::time_point next_send_{};
};

// The engine's callback is a plain function; it reaches the running scan's
// intake through its own thread.
thread_local Intake* t_intake = nullptr;

std::int32_t TOBRIN_CALL OnFoundLine(const char* line) {
    return t_intake->Take(line);
}

}  // namespace

ScanSession::ScanSession(std::string volume_name) : volume_name_(std::move(volume_name)) {}

ScanSession::~ScanSession() {
    if (context_) ReleaseVolumeInfo(context_);
}

Thread_Recovery_DFR_Scan::Thread_Recovery_DFR_Scan(std::shared_ptr<ScanSession> session,
                                                   ScanReceiver receiver, LineHook hook)
    : session_(session),
      thread_(&Thread_Recovery_DFR_Scan::Run, this, std::move(session), std::move(receiver),
              std::move(hook)) {}

Thread_Recovery_DFR_Scan::~Thread_Recovery_DFR_Scan() {
    Stop();
    thread_.join();
}

void Thread_Recovery_DFR_Scan::Stop() {
    if (const auto session = session_.lock()) session->keep_going().store(0);
}

void Thread_Recovery_DFR_Scan::Run(std::shared_ptr<ScanSession> session, ScanReceiver receiver,
                                   LineHook hook) {
    VolscanContext* context = InitVolumeInfo(session->volume_name().c_str());
    session->set_context(context);
    if (context) {
        Intake intake(session, receiver, hook);
        t_intake = &intake;
        ScanVolume(context, &OnFoundLine);
        t_intake = nullptr;
    }
    receiver.completion(std::move(session));
    finished_.store(true, std::memory_order_release);
}

}  // namespace tobrin::dfr
