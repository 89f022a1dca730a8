// The small modal window shown while a scan's source is opened, until the
// scan's first line arrives or the scan ends.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>

#include "skin/skinned_window.h"

class QProgressBar;

namespace tobrin::shell {
class ProgressSweep;
}

namespace tobrin::scan {

class TForm_Tobirn_Init_Scan : public shell::SkinnedWindow {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kTick{1000};
    // A shown window stays at least this long: a modal window shown and hidden
    // within moments can leave the keyboard with it, hidden, while the window
    // system is still mapping it.
    static constexpr std::chrono::milliseconds kLeastShown{300};

    explicit TForm_Tobirn_Init_Scan(QWidget* parent = nullptr);

    // Shows the window modally (without blocking the caller). Every tick it closes
    // once `first_line_arrived` says so and plays the busy sweep otherwise.
    void Start(std::function<bool()> first_line_arrived);
    // Closes the window (not before it has been up kLeastShown) and stops its ticks;
    // the window that was active at Start gets the keyboard back.
    void Finish();

    QProgressBar* progressBar() const { return bar_; }

  private:
    void Disappear();
    void Tick();

    std::function<bool()> first_line_arrived_;
    QProgressBar* bar_ = nullptr;
    shell::ProgressSweep* sweep_ = nullptr;
    QTimer ticks_;
    QTimer disappear_;  // a Finish that came too soon after Start
    QElapsedTimer shown_;
    QPointer<QWidget> return_to_;  // the window active at Start
};

}  // namespace tobrin::scan
