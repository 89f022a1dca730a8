// The small modal window shown while a scan's source is opened, until the
// scan's first line arrives or the scan ends.
#pragma once

#include <QTimer>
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

    explicit TForm_Tobirn_Init_Scan(QWidget* parent = nullptr);

    // Shows the window modally over its owner (without blocking the caller).
    // Every tick it closes once `first_line_arrived` says so and plays the
    // busy sweep otherwise.
    void Start(std::function<bool()> first_line_arrived);
    // Closes the window and stops its ticks.
    void Finish();

    QProgressBar* progressBar() const { return bar_; }

  private:
    void Tick();

    std::function<bool()> first_line_arrived_;
    QProgressBar* bar_ = nullptr;
    shell::ProgressSweep* sweep_ = nullptr;
    QTimer ticks_;
};

}  // namespace tobrin::scan
