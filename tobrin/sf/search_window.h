// "Tobrin For SearchFile": finding found files by name. A frame for now: the search
// comes in a later version.
#pragma once

#include "skin/skinned_window.h"

namespace tobrin::sf {

class TForm_Tobrin_SF : public shell::SkinnedWindow {
    Q_OBJECT
  public:
    explicit TForm_Tobrin_SF(QWidget* parent = nullptr);
};

}  // namespace tobrin::sf
