// The windows of the raw (Ultimate Recovery) workflow. Frames for now: the disk and
// partition choice and the raw scan come in a later version; its recovery window is
// scan::TForm_Tobirn_RAW_Recover.
#pragma once

#include "skin/skinned_window.h"

namespace tobrin::raw {

// "Tobrin RAW For Start": the raw mode's start window, opened from the main window.
class TForm_Tobrin_RAW_Start : public shell::SkinnedWindow {
    Q_OBJECT
  public:
    explicit TForm_Tobrin_RAW_Start(QWidget* parent = nullptr);
};

// "Tobrin For RAW": partition choice, raw scan and its results.
class TForm_Tobrin_RAW : public shell::SkinnedWindow {
    Q_OBJECT
  public:
    explicit TForm_Tobrin_RAW(QWidget* parent = nullptr);
};

}  // namespace tobrin::raw
