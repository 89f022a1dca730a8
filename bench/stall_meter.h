// The event loop's longest stall while it runs: the worst lateness of a 5 ms timer.
// For the benchmarks of the desktop program.
#pragma once

#include <QTimer>
#include <algorithm>
#include <chrono>

class StallMeter {
  public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTick);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            worst_ = std::max(worst_, now - last_ - kTick);
            last_ = now;
        });
    }
    void Start() {
        last_ = Clock::now();
        timer_.start();
    }
    void Stop() { timer_.stop(); }
    double worst_ms() const {
        return std::chrono::duration<double, std::milli>(worst_).count();
    }

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kTick = std::chrono::milliseconds(5);
    QTimer timer_;
    Clock::time_point last_{};
    Clock::duration worst_{};
};
