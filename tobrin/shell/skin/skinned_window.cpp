#include "skin/skinned_window.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <cstdint>

#include "skin/picture_button.h"
#include "skin/skin.h"

namespace tobrin::shell {
namespace {

using skin::kSpacing;

std::uint64_t g_windows_shown = 0;  // numbers the windows' showings in order

constexpr int kLogo = 5 * kSpacing;         // logo of the title band
constexpr int kTitleButton = 4 * kSpacing;  // minimise and close glyph buttons

}  // namespace

void MinimiseApplication() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) window->showMinimized();
    }
}

SkinnedWindow::SkinnedWindow(const WindowFrame& frame, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      heading_(frame.heading),
      description_(frame.description) {
    setWindowTitle(frame.title);
    setFixedSize(frame.size);
    setAutoFillBackground(false);

    const int band = heading_.isEmpty() ? 0 : skin::kTitleBand;
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("body"));
    body_->setGeometry(0, band, frame.size.width(), frame.size.height() - band);

    if (!band) return;  // no title band, no title buttons (the splash)
    int right = frame.size.width() - 2 * kSpacing;
    const int top = (skin::kTitleBand - kTitleButton) / 2;
    auto* close = new PictureButton(QStringLiteral("Close"), QStringLiteral("glyph-close"),
                                    ButtonStyle::title, this);
    close->setGeometry(right - kTitleButton, top, kTitleButton, kTitleButton);
    connect(close, &QAbstractButton::clicked, this, &QWidget::close);
    close_ = close;
    right -= kTitleButton + kSpacing;
    if (frame.minimise) {
        auto* minimise = new PictureButton(
            QStringLiteral("Minimize"), QStringLiteral("glyph-minimise"), ButtonStyle::title, this);
        minimise->setGeometry(right - kTitleButton, top, kTitleButton, kTitleButton);
        connect(minimise, &QAbstractButton::clicked, this, &MinimiseApplication);
        minimise_ = minimise;
    }
}

void SkinnedWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), skin::kSurface);
    if (!heading_.isEmpty()) {
        const QRect band(0, 0, width(), skin::kTitleBand);
        painter.fillRect(band, skin::kInk);
        const int logo_top = (skin::kTitleBand - kLogo) / 2;
        skin::Icon(QStringLiteral("logo"))
            .paint(&painter, QRect(2 * kSpacing, logo_top, kLogo, kLogo));
        const int text_left = 2 * kSpacing + kLogo + 2 * kSpacing;
        const int text_right = (minimise_ ? minimise_ : close_)->x() - 2 * kSpacing;
        const QRect text_area(text_left, 0, text_right - text_left, skin::kTitleBand);
        const QFont heading_font = skin::Font(skin::TextSize::heading, true);
        const QFont description_font = skin::Font(skin::TextSize::small);
        const QFontMetrics heading_metrics(heading_font);
        const QFontMetrics description_metrics(description_font);
        const bool two_lines = !description_.isEmpty();
        const int block =
            heading_metrics.height() + (two_lines ? description_metrics.height() + 2 : 0);
        int y = (skin::kTitleBand - block) / 2;
        painter.setFont(heading_font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(text_left, y, text_area.width(), heading_metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         heading_metrics.elidedText(heading_, Qt::ElideRight, text_area.width()));
        if (two_lines) {
            y += heading_metrics.height() + 2;
            painter.setFont(description_font);
            painter.setPen(skin::kOnInkMuted);
            painter.drawText(
                QRect(text_left, y, text_area.width(), description_metrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                description_metrics.elidedText(description_, Qt::ElideRight, text_area.width()));
        }
        // The accent rule that closes the band.
        painter.fillRect(QRect(0, skin::kTitleBand - 2, width(), 2), skin::kAccent);
    }
    // A hairline edge, since no window system frame surrounds the window.
    painter.setPen(QPen(heading_.isEmpty() ? skin::kLine : skin::kInk, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void SkinnedWindow::showEvent(QShowEvent* event) {
    PutTitleButtonsLastInTabOrder();
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    shown_at_ = ++g_windows_shown;
    QWidget* active = QApplication::activeWindow();
    keyboard_return_ = active != this ? active : nullptr;
}

// Left to itself, the window system gives the keyboard of a hidden window to its
// parent, the main window, whichever window it came from. Queued: hiding takes the
// activation away once more.
void SkinnedWindow::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (event->spontaneous() || !keyboard_return_) return;
    QMetaObject::invokeMethod(
        keyboard_return_,
        [window = QPointer<SkinnedWindow>(this), target = keyboard_return_] {
            if (window && target && target->isVisible() && !window->HandedOn()) {
                target->activateWindow();
            }
        },
        Qt::QueuedConnection);
}

// A window shown after this one and still up (the deleted-file window after the scan
// mode was chosen) is where the user goes on.
bool SkinnedWindow::HandedOn() const {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const auto* later = qobject_cast<const SkinnedWindow*>(window);
        if (later && later != this && later->isVisible() && later->shown_at_ > shown_at_) {
            return true;
        }
    }
    return false;
}

// Controls of the body are created after the title buttons, so they would follow
// them in the focus chain; the title band's buttons belong at its end.
void SkinnedWindow::PutTitleButtonsLastInTabOrder() {
    if (!close_) return;
    QWidget* last = previousInFocusChain();
    while (last == close_ || last == minimise_) last = last->previousInFocusChain();
    if (last == this) return;
    // setTabOrder leaves a widget in place when the closest Tab-focusable widget
    // before it, searched round the chain's end, is already the wanted one. The body
    // (created before the buttons) is made such a widget for the moment, so that the
    // search stops there instead of wrapping round to the last control.
    const Qt::FocusPolicy body_policy = body_->focusPolicy();
    body_->setFocusPolicy(Qt::TabFocus);
    QWidget* previous = last;
    for (QWidget* button : {minimise_, close_}) {
        if (!button) continue;
        setTabOrder(previous, button);
        previous = button;
    }
    body_->setFocusPolicy(body_policy);
}

void SkinnedWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QDialog::mousePressEvent(event);
    QWindow* window = windowHandle();
    if (window && window->startSystemMove()) return;
    dragging_ = true;
    drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void SkinnedWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return QDialog::mouseMoveEvent(event);
    move(event->globalPosition().toPoint() - drag_offset_);
}

void SkinnedWindow::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QDialog::mouseReleaseEvent(event);
}

}  // namespace tobrin::shell
