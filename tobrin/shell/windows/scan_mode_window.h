// "Scan Mode": the deleted-file mode's choice between the type-group page (Default)
// and the free text box of extensions (Custom).
#pragma once

#include "skin/skinned_window.h"

namespace tobrin::shell {

class TForm_Tobrin_DFR_SelType : public SkinnedWindow {
    Q_OBJECT
  public:
    // The deleted-file window's type-selection pages.
    static constexpr int kTypeButtonsPage = 0;
    static constexpr int kFreeTextPage = 1;

    explicit TForm_Tobrin_DFR_SelType(QWidget* parent = nullptr);

  signals:
    // Default or Custom was chosen; the window has closed.
    void typePageChosen(int page);

  private:
    void Choose(int page);
};

}  // namespace tobrin::shell
