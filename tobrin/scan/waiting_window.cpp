/*
 * Start shows the window modally and starts a timer whose ticks poll the done callback, replaying
 * the sweep until it reports true. Finish then stops the ticks and the sweep and accepts the
 * window. When the window has been up less than kLeastShown, that accept is put off through a
 * single-shot timer. hideEvent stops both timers and the sweep, whatever hid the window.
 */
#include "waiting_window.h"

#include "page_parts.h"
#include "progress_sweep.h"

namespace tobrin::scan {

WaitingWindow::WaitingWindow(const Texts& texts, std::chrono::milliseconds tick, QWidget* parent)
    : SkinnedWindow({.title = texts.title,
                     .size = QSize(440, 168),
                     .heading = texts.heading,
                     .description = {},
                     .minimise = false},
                    parent) {
    bar_ = WaitingBody(body(), texts.text, texts.heading);
    sweep_ = new shell::ProgressSweep(*bar_);
    setWindowModality(Qt::ApplicationModal);
    ticks_.setInterval(tick);
    connect(&ticks_, &QTimer::timeout, this, &WaitingWindow::Tick);
    accept_later_.setSingleShot(true);
    connect(&accept_later_, &QTimer::timeout, this, &QDialog::accept);
}

void WaitingWindow::Start(QWidget* owner, std::function<bool()> done) {
    done_ = std::move(done);
    // A put-off accept left over from an earlier showing must not close this one.
    accept_later_.stop();
    show();
    // Not the window active now: one just opened (the preview) is not active yet.
    SetKeyboardReturn(owner);
    shown_.start();
    sweep_->Play();
    ticks_.start();
}

void WaitingWindow::Finish() {
    ticks_.stop();
    sweep_->Stop();
    if (!isVisible()) return;
    // Example: Finish 120 ms after Start leaves 180 ms, so the accept waits on the single-shot
    // timer; at 300 ms or later it accepts at once.
    const auto left = kLeastShown - std::chrono::milliseconds(shown_.elapsed());
    if (left.count() > 0) {
        accept_later_.start(left);
        return;
    }
    accept();
}

void WaitingWindow::Tick() {
    // An empty done callback counts as work already over.
    if (!done_ || done_()) {
        Finish();
        return;
    }
    sweep_->Play();
}

void WaitingWindow::hideEvent(QHideEvent* event) {
    ticks_.stop();
    accept_later_.stop();
    sweep_->Stop();
    SkinnedWindow::hideEvent(event);
}

}  // namespace tobrin::scan
