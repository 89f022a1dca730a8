// The e-mail preset's start window and scan window, framed now and filled by
// the e-mail workflow later.
#pragma once

#include "skin/skinned_window.h"

namespace tobrin::dfr {

class TForm_Tobrin_DFR_EMAIL_Start : public shell::SkinnedWindow {
    Q_OBJECT
  public:
    explicit TForm_Tobrin_DFR_EMAIL_Start(QWidget* parent = nullptr);
};

class TForm_Tobrin_DFR_Email : public shell::SkinnedWindow {
    Q_OBJECT
  public:
    explicit TForm_Tobrin_DFR_Email(QWidget* parent = nullptr);
};

}  // namespace tobrin::dfr
