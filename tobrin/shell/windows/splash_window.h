// The splash "Loading tobrin form...": shown at once while the program creates its
// windows, fading in, its load bar advancing once per window; it goes away when
// the main window appears.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include "skin/skinned_window.h"

class QProgressBar;

namespace tobrin::shell {

class TForm_Tobrin_Start : public SkinnedWindow {
    Q_OBJECT
  public:
    explicit TForm_Tobrin_Start(QWidget* parent = nullptr);

    static constexpr int kLoadSteps = 14;  // windows created after the splash, and itself
    static constexpr int kFirstOpacity = 51;  // of 255, when the fade starts
    static constexpr int kFadeStepMs = 5;     // one 255th more opacity per step

    QProgressBar* loadBar() const { return PBar_Tobrin_Start_LoadForm; }
    void Advance();
    // Opacity in 255ths, as the fade set it last.
    int opacity() const { return opacity_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void Fade();
    void ShowOpacity();

    QProgressBar* PBar_Tobrin_Start_LoadForm = nullptr;
    // The fade follows the clock, so a busy UI thread delays its frames but not
    // its pace: about one second from faint to opaque.
    QTimer fade_timer_;
    QElapsedTimer fade_clock_;
    int opacity_ = 0;
};

}  // namespace tobrin::shell
