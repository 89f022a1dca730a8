// The pieces every scan window's pages are laid out from, so that the deleted-file,
// e-mail and raw windows look alike.
#pragma once

#include <QString>
#include <initializer_list>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class QWidget;

namespace tobrin::shell {
class PictureButton;
}

namespace tobrin::scan {

// A heading over a part of a page ("Scan Options:", "Tip:").
QLabel* Heading(const QString& text);
// Secondary text, wrapped.
QLabel* Muted(const QString& text);
// The page's own layout, with the pages' margins and spacing.
QVBoxLayout* PageLayout(QWidget* page);
// "Cancel": closes `window`.
shell::PictureButton* CancelButton(QWidget& window);
// The body of a small waiting window (initialising, loading): one line of text over
// a busy bar named `bar_name` for screen readers; returns the bar.
QProgressBar* WaitingBody(QWidget* body, const QString& text, const QString& bar_name);
// A row of buttons at the right, in the order given.
QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons);

}  // namespace tobrin::scan
