// The pieces every scan window's pages are laid out from, so that the deleted-file,
// e-mail and raw windows look alike.
#pragma once

#include <QString>
#include <initializer_list>

class QHBoxLayout;
class QLabel;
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
// A row of buttons at the right, in the order given.
QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons);

}  // namespace tobrin::scan
