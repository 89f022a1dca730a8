// The short busy sweep played on a progress bar while no real progress is known.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

class QProgressBar;

namespace tobrin::shell {

// Runs the bar from 0 to `steps`, one step per timer tick, and leaves it at 0.
// The ticks come from the event loop, so neither the UI thread nor a worker
// waiting on it is ever held up; playing again while a sweep runs starts that
// sweep over instead of queueing another.
class ProgressSweep : public QObject {
  public:
    static constexpr int kSteps = 20;
    static constexpr std::chrono::milliseconds kStepTime{5};

    explicit ProgressSweep(QProgressBar& bar, int steps = kSteps,
                           std::chrono::milliseconds step_time = kStepTime);

    void Play();
    // Ends a running sweep with the bar at 0.
    void Stop();
    bool playing() const { return timer_.isActive(); }

  private:
    void Step();

    QProgressBar& bar_;
    int steps_;
    int done_ = 0;
    QTimer timer_;
};

}  // namespace tobrin::shell
