// Holds a worker's walk over lines (a scan, a search) at one line until released,
// through the worker's line hook.
#pragma once

#include <QDeadlineTimer>
#include <QTest>
#include <atomic>
#include <semaphore>
#include <string_view>

namespace tobrin::shell::testing {

struct LineGate {
    // The worker waits before its `hold`-th line.
    explicit LineGate(int hold) : hold_at(hold) {}
    void operator()(std::string_view) {
        if (++lines == hold_at) {
            reached.release();
            resume.acquire();
        }
    }
    // Serves the event loop until the worker is held; false after `timeout_ms`.
    bool WaitUntilHeld(int timeout_ms = 20000) {
        QDeadlineTimer deadline(timeout_ms);
        while (!reached.try_acquire()) {
            if (deadline.hasExpired()) return false;
            QTest::qWait(5);
        }
        return true;
    }
    const int hold_at;
    std::atomic<int> lines{0};
    std::binary_semaphore reached{0};
    std::binary_semaphore resume{0};
};

}  // namespace tobrin::shell::testing
