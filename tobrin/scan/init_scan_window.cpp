#include "init_scan_window.h"

#include <QApplication>

#include "page_parts.h"
#include "progress_sweep.h"

namespace tobrin::scan {

TForm_Tobirn_Init_Scan::TForm_Tobirn_Init_Scan(QWidget* parent)
    : SkinnedWindow({.title = QStringLiteral("Initializing"),
                     .size = QSize(440, 168),
                     .heading = QStringLiteral("Initializing"),
                     .description = {},
                     .minimise = false},
                    parent) {
    bar_ = WaitingBody(body(), QStringLiteral("Partition information for scan is being initialized."),
                       QStringLiteral("Initializing"));
    sweep_ = new shell::ProgressSweep(*bar_);
    setWindowModality(Qt::ApplicationModal);
    ticks_.setInterval(kTick);
    connect(&ticks_, &QTimer::timeout, this, &TForm_Tobirn_Init_Scan::Tick);
    disappear_.setSingleShot(true);
    connect(&disappear_, &QTimer::timeout, this, &TForm_Tobirn_Init_Scan::Disappear);
}

void TForm_Tobirn_Init_Scan::Start(std::function<bool()> first_line_arrived) {
    first_line_arrived_ = std::move(first_line_arrived);
    return_to_ = QApplication::activeWindow();
    disappear_.stop();
    show();
    shown_.start();
    sweep_->Play();
    ticks_.start();
}

void TForm_Tobirn_Init_Scan::Finish() {
    ticks_.stop();
    sweep_->Stop();
    if (!isVisible()) return;
    const auto left = kLeastShown - std::chrono::milliseconds(shown_.elapsed());
    if (left.count() > 0) {
        disappear_.start(left);
        return;
    }
    Disappear();
}

// Hidden, it hands the keyboard back: left to itself, the window system gives it to
// this window's owner, the main window.
void TForm_Tobirn_Init_Scan::Disappear() {
    hide();
    if (return_to_ && return_to_->isVisible()) return_to_->activateWindow();
}

void TForm_Tobirn_Init_Scan::Tick() {
    if (first_line_arrived_ && first_line_arrived_()) {
        Finish();
        return;
    }
    sweep_->Play();
}

}  // namespace tobrin::scan
