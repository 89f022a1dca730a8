// The deleted-file scan's worker: opens the volume, runs the engine's scan and
// takes every found-file line into the scan's own model.
#pragma once

#include <QPointer>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "scan_model.h"
#include "volscan.h"

namespace tobrin::dfr {

// Everything one scan owns. The window and the scan's worker share it; it
// goes, and releases its volume context, when the last of them lets go, so
// the context is never released while the worker is inside the engine. Each
// scan has its own, so a late line of an earlier scan cannot reach a later one.
class ScanSession {
  public:
    explicit ScanSession(std::string volume_name);
    ~ScanSession();
    ScanSession(const ScanSession&) = delete;
    ScanSession& operator=(const ScanSession&) = delete;

    const std::string& volume_name() const { return volume_name_; }
    shell::ScanModel& model() { return model_; }
    // Written by the UI thread, read by the engine's callback: 1 go on, 0 stop.
    std::atomic<std::int32_t>& keep_going() { return keep_going_; }
    // The file counter's expectation for this scan only; 0 while unknown.
    const std::shared_ptr<std::atomic<std::int32_t>>& estimate() const { return estimate_; }
    // Set by the worker before the scan's completion is handed over; null when the
    // volume could not be opened.
    VolscanContext* context() const { return context_; }
    void set_context(VolscanContext* context) { context_ = context; }

  private:
    std::string volume_name_;
    shell::ScanModel model_;
    std::atomic<std::int32_t> keep_going_{1};
    std::shared_ptr<std::atomic<std::int32_t>> estimate_ =
        std::make_shared<std::atomic<std::int32_t>>(0);
    VolscanContext* context_ = nullptr;
};

// A view of the scan while it runs, copied on the worker and shown by the UI thread.
struct ScanProgress {
    QString info_text;                 // the scanning-information text
    std::uint64_t records_received = 0;
    bool new_folder = false;           // a folder appeared since the last view
};

// Where the worker's views and completion go. Both are called on the worker
// thread and must hand over to the UI thread themselves, without waiting.
struct ScanReceiver {
    std::function<void(std::shared_ptr<ScanSession>, ScanProgress)> progress;
    std::function<void(std::shared_ptr<ScanSession>)> completion;
};

// Runs InitVolumeInfo and ScanVolume for one session on a thread of its own.
// Views go out at most every kProgressInterval, plus one for the first line, so
// the worker never waits for the UI thread.
class Thread_Recovery_DFR_Scan {
  public:
    static constexpr std::chrono::milliseconds kProgressInterval{25};
    // Called on the worker before each line is taken in; tests slow the scan with it.
    using LineHook = std::function<void(std::string_view line)>;

    Thread_Recovery_DFR_Scan(std::shared_ptr<ScanSession> session, ScanReceiver receiver,
                             LineHook hook = {});
    // Tells the engine to stop and waits until the worker has left it.
    ~Thread_Recovery_DFR_Scan();
    Thread_Recovery_DFR_Scan(const Thread_Recovery_DFR_Scan&) = delete;
    Thread_Recovery_DFR_Scan& operator=(const Thread_Recovery_DFR_Scan&) = delete;

    bool finished() const { return finished_.load(std::memory_order_acquire); }
    void Stop();

  private:
    void Run(std::shared_ptr<ScanSession> session, ScanReceiver receiver, LineHook hook);

    std::weak_ptr<ScanSession> session_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace tobrin::dfr
