// The one shape of background work in the desktop program: a scan, a list build,
// a recovery, a file count. Each is a Worker running a job on a thread of its own.
#pragma once

#include <QThread>
#include <atomic>
#include <functional>

#include "ui_hand_off.h"

namespace tobrin::scan {

// One thread with its own stop flag, owned by the window that starts it. The job
// reports either by queued calls that never wait for the UI thread, or through
// Apply, which runs an update on the UI thread and waits until it ran. Deleting a
// worker stops and joins it, so no job outlives the window, session or engine
// context it uses; a window keeps its workers in unique_ptrs and deletes them as
// it ends. QThread::finished tells the owner the job is over; connect it with the
// worker as context, so that a worker deleted first takes the call with it.
//
// Created, started, stopped and deleted on the UI thread.
class Worker : public QThread {
  public:
    using Job = std::function<void(Worker& self)>;

    // The job runs on the worker's thread once start() is called; what it captures
    // is let go of on that thread as the job ends.
    explicit Worker(Job job);
    // Stop() and Join().
    ~Worker() override;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Asks the job to end at its next look at stopRequested(); from then on its
    // updates are dropped instead of applied.
    void Stop() { stop_.store(true); }
    bool stopRequested() const { return stop_.load(); }
    // Waits until the job has ended. Meanwhile it applies the updates the job hands
    // over (none once stopped), so a job waiting in Apply cannot hold it up.
    void Join();

    // For the job: runs `update` on the UI thread and returns after it ran. False,
    // and nothing runs, once the worker was told to stop.
    template <typename Update>
    bool Apply(Update&& update) {
        bool applied = false;
        if (stopRequested()) return false;
        hand_off_.Apply([&] {
            if (stopRequested()) return;
            update();
            applied = true;
        });
        return applied;
    }

  private:
    void run() final;

    Job job_;
    std::atomic<bool> stop_{false};
    shell::UiHandOff hand_off_;
};

}  // namespace tobrin::scan
