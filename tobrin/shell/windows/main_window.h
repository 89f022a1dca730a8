// The main window "Tobrin": the three recovery modes as large tiles, a tip line that
// describes the mode under the pointer, About and Help. Closing it ends the program.
#pragma once

#include "skin/skinned_window.h"

class QLabel;

namespace tobrin::shell {

class PictureButton;

// The program's own help page, shipped beside the program.
QString HelpPagePath();

class TForm_Tobirn_PGUI : public SkinnedWindow {
    Q_OBJECT
  public:
    explicit TForm_Tobirn_PGUI(QWidget* parent = nullptr);

    static const QString kWelcome;
    static const QString kDeletedTip;
    static const QString kUltimateTip;
    static const QString kEmailTip;

    // True once the window has been shown (the splash waits for it).
    bool hasBeenShown() const { return shown_; }
    QLabel* tipLabel() const { return Label_Tobrin_PGUI_TipSelScanMode; }

  signals:
    void firstShown();
    void deletedFileRecoveryClicked();
    void ultimateRecoveryClicked();
    void emailRecoveryClicked();
    void aboutClicked();
    // The window was closed: the program ends.
    void closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Escape does not hide the main window.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void OpenHelp();
    PictureButton* AddModeTile(const QString& caption, const QString& picture,
                               const QString& tip);

    QLabel* Label_Tobrin_PGUI_TipSelScanMode = nullptr;
    bool shown_ = false;
};

}  // namespace tobrin::shell
