#include "progress_sweep.h"

#include <QProgressBar>

namespace tobrin::shell {

ProgressSweep::ProgressSweep(QProgressBar& bar, int steps, std::chrono::milliseconds step_time)
    : QObject(&bar), bar_(bar), steps_(steps) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(step_time);
    connect(&timer_, &QTimer::timeout, this, &ProgressSweep::Step);
}

void ProgressSweep::Play() {
    done_ = 0;
    bar_.setMaximum(steps_);
    bar_.setValue(0);
    timer_.start();
}

void ProgressSweep::Stop() {
    timer_.stop();
    bar_.setValue(0);
}

void ProgressSweep::Step() {
    // One tick past the last step returns the bar to 0, as the sweep ends.
    if (++done_ <= steps_) {
        bar_.setValue(done_);
        return;
    }
    Stop();
}

}  // namespace tobrin::shell
