// The frame every window of the program shares: frameless and fixed-size, with a
// title band drawn by the program (heading, one line of description, minimise and
// close buttons) above a body that the window lays out itself.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <cstdint>

class QAbstractButton;
class QLabel;

namespace tobrin::shell {

struct WindowFrame {
    QString title;         // the window title that screen readers and tools find
    QSize size;            // fixed outer size in pixels, title band included
    QString heading;       // large text of the title band; empty: no title band and
                           // no title buttons (a window that takes no input)
    QString description;   // one line under the heading
    bool minimise = true;  // show the minimise button
};

// Escape hides the window (QDialog's reject), the close button closes it, and the
// minimise button minimises every window of the program. The title buttons come
// last in the Tab order, after the body's controls. Hidden, the window gives the
// keyboard back to the window that was active when it showed, unless a window
// shown after it is still up.
class SkinnedWindow : public QDialog {
    Q_OBJECT
  public:
    explicit SkinnedWindow(const WindowFrame& frame, QWidget* parent = nullptr);

    // The area below the title band; give it a layout.
    QWidget* body() const { return body_; }
    QAbstractButton* minimiseButton() const { return minimise_; }
    QAbstractButton* closeButton() const { return close_; }  // null without title band
    QString heading() const { return heading_; }
    QString description() const { return description_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Once shown, names another window to get the keyboard back.
    void SetKeyboardReturn(QWidget* window) { keyboard_return_ = window; }
    // Dragging bare background moves the window through the window system.
    void mousePressEvent(QMouseEvent* event) override;
    // Where the window system cannot move the window itself, it follows the pointer.
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void PutTitleButtonsLastInTabOrder();
    bool HandedOn() const;

    QWidget* body_ = nullptr;
    QAbstractButton* minimise_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QString heading_;
    QString description_;
    QPointer<QWidget> keyboard_return_;
    std::uint64_t shown_at_ = 0;
    bool dragging_ = false;
    QPoint drag_offset_;
};

// Minimises every visible window of the program.
void MinimiseApplication();

}  // namespace tobrin::shell
