// Buttons of the program's own look: an SVG picture from the skin's resources and a
// caption, with hover, pressed, focus and disabled states drawn by the skin.
#pragma once

#include <QPushButton>
#include <QString>

namespace tobrin::shell {

enum class ButtonStyle {
    action,    // a text button of a window's button row (Scan, Recover Now, ...)
    primary,   // the action button in the accent colour (the window's default)
    tile,      // a large picture with its caption below (mode buttons, scan-mode choice)
    type,      // a type-group picture with its caption (Pictures, Documents, ...)
    title,     // a small glyph of the title band (minimise, close)
};

class PictureButton : public QPushButton {
    Q_OBJECT
  public:
    // `picture` names an SVG of the skin ("mode-deleted"), or is empty for none.
    // The caption is also the accessible name unless set otherwise. A primary
    // button is its window's default: Enter presses it.
    PictureButton(const QString& caption, const QString& picture, ButtonStyle style,
                  QWidget* parent = nullptr);

    ButtonStyle style() const { return style_; }
    QString picture() const { return picture_; }
    // The state the skin draws, for tests and tools.
    bool isHovered() const { return hovered_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  signals:
    void hovered(bool inside);

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void PaintFace(class QPainter& painter) const;
    void PaintContent(class QPainter& painter) const;

    ButtonStyle style_;
    QString picture_;
    bool hovered_ = false;
    // The focus ring shows only when the keyboard moved the focus here, not when a
    // window opened or a click landed.
    bool keyboard_focus_ = false;
};

}  // namespace tobrin::shell
