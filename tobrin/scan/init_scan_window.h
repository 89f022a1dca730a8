// The small modal window shown while a scan's source is opened, until the
// scan's first line arrives or the scan ends.
#pragma once

#include "waiting_window.h"

namespace tobrin::scan {

class TForm_Tobirn_Init_Scan : public WaitingWindow {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kTick{1000};

    explicit TForm_Tobirn_Init_Scan(QWidget* parent = nullptr);
};

}  // namespace tobrin::scan
