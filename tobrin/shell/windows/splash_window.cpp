/*
 * Builds the splash: a painted backdrop, the name placed beside the mark, a loading line and a
 * thin progress bar. Each show resets the bar and starts a fade from 51/255. A 5 ms timer drives
 * the fade from elapsed clock time and stops once the window is fully opaque; hiding also stops
 * it. Advance moves the bar one step and stops at kLoadSteps. The window stays on top and takes
 * neither input nor focus.
 */
#include "splash_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include "skin/skin.h"

namespace tobrin::shell {
namespace {

using skin::kSpacing;

constexpr QSize kSize{540, 340};
constexpr QPoint kMarkCentre{108, 164};  // where the splash picture draws the mark
constexpr int kNamesLeft = 212;            // a gap of 32 right of the mark
constexpr int kOpaque = 255;

// A label in the skin font with a fixed text colour in its palette, for text standing on the dark
// backdrop.
QLabel* OnInk(const QString& text, skin::TextSize size, bool bold, const QColor& colour,
              QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(skin::Font(size, bold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

}  // namespace

TForm_Tobrin_Start::TForm_Tobrin_Start(QWidget* parent)
    : SkinnedWindow({QStringLiteral("Tobrin"), kSize, QString(), QString()}, parent) {
    // Stays above other windows, lets clicks pass through, and never takes focus;
    // WA_ShowWithoutActivating keeps showing it from activating it.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Starts invisible, so nothing flashes before showEvent sets the first fade level.
    setWindowOpacity(0.0);

    // The backdrop holds the mark (its centre at kMarkCentre); the name stands beside it.
    auto* names = new QWidget(body());
    auto* names_layout = new QVBoxLayout(names);
    names_layout->setContentsMargins(0, 0, 0, 0);
    names_layout->setSpacing(kSpacing / 2);
    names_layout->addWidget(OnInk(QStringLiteral("Tobrin"), skin::TextSize::heading, true,
                                  Qt::white, names));
    names_layout->addWidget(OnInk(QStringLiteral("Data recovery for NTFS and FAT disks"),
                                  skin::TextSize::body, false, skin::kOnInkMuted, names));
    const QSize names_size = names->sizeHint();
    // Placed by hand, outside the layout, and centred vertically on the mark. For example, a block
    // 40 px tall sits at y = 164 - 20 = 144. Its width runs to the same right margin of five
    // spacing units that the layout below uses.
    names->setGeometry(kNamesLeft, kMarkCentre.y() - names_size.height() / 2,
                       kSize.width() - kNamesLeft - 5 * kSpacing, names_size.height());

    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(5 * kSpacing, 0, 5 * kSpacing, 4 * kSpacing);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(OnInk(QStringLiteral("Loading tobrin form..."), skin::TextSize::small,
                            false, skin::kOnInkMuted, body()));
    layout->addSpacing(kSpacing);
    PBar_Tobrin_Start_LoadForm = new QProgressBar(body());
    PBar_Tobrin_Start_LoadForm->setObjectName(QStringLiteral("PBar_Tobrin_Start_LoadForm"));
    PBar_Tobrin_Start_LoadForm->setTextVisible(false);
    PBar_Tobrin_Start_LoadForm->setRange(0, kLoadSteps);
    PBar_Tobrin_Start_LoadForm->setValue(0);
    PBar_Tobrin_Start_LoadForm->setFixedHeight(kSpacing / 2);
    PBar_Tobrin_Start_LoadForm->setStyleSheet(
        QStringLiteral("QProgressBar { background: rgba(255,255,255,40); border-radius: 2px; }"
                       "QProgressBar::chunk { background: %1; border-radius: 2px; }")
            .arg(skin::kAccent.name()));
    layout->addWidget(PBar_Tobrin_Start_LoadForm);

    fade_timer_.setInterval(kFadeStepMs);
    connect(&fade_timer_, &QTimer::timeout, this, &TForm_Tobrin_Start::Fade);
}

void TForm_Tobrin_Start::Advance() {
    // Clamped, so extra calls leave the bar full: in the test, twenty calls give 14.
    PBar_Tobrin_Start_LoadForm->setValue(
        std::min(PBar_Tobrin_Start_LoadForm->value() + 1, kLoadSteps));
}

void TForm_Tobrin_Start::showEvent(QShowEvent* event) {
    SkinnedWindow::showEvent(event);
    // Every show starts again from an empty bar, faint opacity and a fresh clock, so the fade is
    // always timed from this show.
    PBar_Tobrin_Start_LoadForm->setValue(0);
    opacity_ = kFirstOpacity;
    ShowOpacity();
    fade_clock_.start();
    fade_timer_.start();
}

void TForm_Tobrin_Start::hideEvent(QHideEvent* event) {
    // The timer stops first, so no Fade runs on a hidden window.
    fade_timer_.stop();
    SkinnedWindow::hideEvent(event);
}

void TForm_Tobrin_Start::Fade() {
    // Opacity comes from elapsed time, not from counted ticks. After 100 ms, steps = 20 and
    // opacity = 71. Full opacity needs 204 steps, about 1020 ms. A late tick jumps several levels
    // at once.
    const qint64 steps = fade_clock_.elapsed() / kFadeStepMs;
    const int opacity = static_cast<int>(std::min<qint64>(kFirstOpacity + steps, kOpaque));
    // Same level as last time, because ticks came faster than whole steps: the window is not set
    // again.
    if (opacity == opacity_) return;
    opacity_ = opacity;
    ShowOpacity();
    if (opacity_ == kOpaque) fade_timer_.stop();
}

void TForm_Tobrin_Start::ShowOpacity() {
    // The offscreen platform has no window opacity and complains at every change.
    static const bool has_opacity = QGuiApplication::platformName() != QStringLiteral("offscreen");
    if (has_opacity) setWindowOpacity(opacity_ / double(kOpaque));
}

void TForm_Tobrin_Start::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Filled with ink first, so any part the picture leaves transparent still shows the backdrop
    // colour.
    painter.fillRect(rect(), skin::kInk);
    skin::Icon(QStringLiteral("splash")).paint(&painter, rect());
}

}  // namespace tobrin::shell
