// Timing helpers of the benchmarks that drive the desktop program's windows.
#pragma once

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>

namespace tobrin::bench {

using Clock = std::chrono::steady_clock;

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The worst lateness of a 5 ms timer while it runs: the event loop's longest stall.
class StallMeter {
  public:
    static constexpr auto kTick = std::chrono::milliseconds(5);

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
    long long worst_ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(worst_).count();
    }

  private:
    QTimer timer_;
    Clock::time_point last_{};
    Clock::duration worst_{};
};

}  // namespace tobrin::bench
