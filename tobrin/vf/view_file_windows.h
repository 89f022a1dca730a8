// The preview of a found file and its loading window. Frames for now: the preview
// comes in a later version.
#pragma once

#include "skin/skinned_window.h"

namespace tobrin::vf {

// "Tobrin For ViewFile": one found file as text, picture, hex dump or page.
class TForm_Tobrin_VF : public shell::SkinnedWindow {
    Q_OBJECT
  public:
    explicit TForm_Tobrin_VF(QWidget* parent = nullptr);
};

// The small window shown while a file's data is read for the preview.
class TForm_Tobirn_Init_ViewFile : public shell::SkinnedWindow {
    Q_OBJECT
  public:
    explicit TForm_Tobirn_Init_ViewFile(QWidget* parent = nullptr);
};

}  // namespace tobrin::vf
