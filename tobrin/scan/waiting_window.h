// A small modal window with a busy sweep, shown while something is prepared (a
// scan's source opened, a file read for its preview). It closes once its work is
// done and hands the keyboard back to the window it stood in front of.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <functional>

#include "skin/skinned_window.h"

class QProgressBar;

namespace tobrin::shell {
class ProgressSweep;
}

namespace tobrin::scan {

class WaitingWindow : public shell::SkinnedWindow {
    Q_OBJECT
  public:
    // A shown window stays at least this long: a modal window shown and hidden
    // within moments can leave the keyboard with it, hidden, while the window
    // system is still mapping it.
    static constexpr std::chrono::milliseconds kLeastShown{300};

    struct Texts {
        QString title;
        QString heading;  // also the progress bar's accessible name
        QString text;
    };
    WaitingWindow(const Texts& texts, std::chrono::milliseconds tick, QWidget* parent);

    // Shows the window modally in front of `owner` (without blocking the caller),
    // which gets the keyboard back when it hides. Every tick plays the busy sweep
    // until `done` says the work is over, then finishes the window.
    void Start(QWidget* owner, std::function<bool()> done);
    // Accepts the window, not before it has been up kLeastShown.
    void Finish();

    QProgressBar* progressBar() const { return bar_; }

  protected:
    // However the window goes (finished, or closed by the user), its ticks stop.
    void hideEvent(QHideEvent* event) override;

  private:
    void Tick();

    std::function<bool()> done_;
    QProgressBar* bar_ = nullptr;
    shell::ProgressSweep* sweep_ = nullptr;
    QTimer ticks_;
    QTimer accept_later_;  // a Finish that came too soon after Start
    QElapsedTimer shown_;
};

}  // namespace tobrin::scan
