#include "init_scan_window.h"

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
}

void TForm_Tobirn_Init_Scan::Start(std::function<bool()> first_line_arrived) {
    first_line_arrived_ = std::move(first_line_arrived);
    show();
    sweep_->Play();
    ticks_.start();
}

void TForm_Tobirn_Init_Scan::Finish() {
    ticks_.stop();
    sweep_->Stop();
    hide();
}

void TForm_Tobirn_Init_Scan::Tick() {
    if (first_line_arrived_ && first_line_arrived_()) {
        Finish();
        return;
    }
    sweep_->Play();
}

}  // namespace tobrin::scan
