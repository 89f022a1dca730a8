// "About Tobrin": what the program is, its version, and where to get help.
#pragma once

#include "skin/skinned_window.h"

namespace tobrin::shell {

class TForm_Tobrin_About : public SkinnedWindow {
    Q_OBJECT
  public:
    explicit TForm_Tobrin_About(QWidget* parent = nullptr);
};

}  // namespace tobrin::shell
