/*
 * Builds the shared widgets and layouts of the scan windows' pages from the skin's spacing. Each
 * function creates its widgets without a parent and returns them. They become owned when added to
 * a layout that is installed on a widget. The callers place the results, so these functions only
 * fix look, margins and behaviour.
 */
#include "page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "skin/picture_button.h"
#include "skin/skin.h"

namespace tobrin::scan {

using shell::skin::kSpacing;

QLabel* Heading(const QString& text) {
    auto* label = new QLabel(text);
    shell::skin::SetRole(*label, shell::skin::TextRole::emphasis);
    return label;
}

QLabel* Muted(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    shell::skin::SetRole(*label, shell::skin::TextRole::muted);
    return label;
}

// The layout is installed on `body`, which then owns the label and the bar. Only the bar is
// returned, since the caller drives it.
QProgressBar* WaitingBody(QWidget* body, const QString& text, const QString& bar_name) {
    auto* layout = new QVBoxLayout(body);
    // With a kSpacing of 4, for example, this gives margins of 12 at the sides and 8 at the top
    // and bottom.
    layout->setContentsMargins(3 * kSpacing, 2 * kSpacing, 3 * kSpacing, 2 * kSpacing);
    layout->setSpacing(kSpacing);
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* bar = new QProgressBar;
    bar->setTextVisible(false);
    bar->setAccessibleName(bar_name);
    bar->setValue(0);
    layout->addWidget(bar);
    // The stretch keeps the text and the bar at the top when the window is taller than they need.
    layout->addStretch();
    return bar;
}

QVBoxLayout* PageLayout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2 * kSpacing, 2 * kSpacing, 2 * kSpacing, 2 * kSpacing);
    layout->setSpacing(kSpacing);
    return layout;
}

shell::PictureButton* CancelButton(QWidget& window) {
    auto* cancel =
        new shell::PictureButton(QStringLiteral("Cancel"), {}, shell::ButtonStyle::action);
    // Closing goes through QWidget::close, so the window gets the same close handling as the title
    // bar's close button.
    QObject::connect(cancel, &QPushButton::clicked, &window, &QWidget::close);
    return cancel;
}

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons) {
    auto* row = new QHBoxLayout;
    row->setSpacing(kSpacing);
    // The leading stretch takes the free width, which pushes the buttons to the right edge.
    row->addStretch();
    for (QWidget* button : buttons) row->addWidget(button);
    return row;
}

}  // namespace tobrin::scan
