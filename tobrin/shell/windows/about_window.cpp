/*
 * Builds the body of the modal About window from top to bottom: the logo beside the name and a
 * one-line description, a paragraph on what the program does, a support panel with mail and web
 * links, and a closing line. The title, fixed size and version subtitle go to SkinnedWindow's
 * constructor, and everything else is laid out in body(). The mail and web targets come from
 * addresses.h, so these links match the main window's footer link.
 */
#include "about_window.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "addresses.h"
#include "skin/skin.h"

namespace tobrin::shell {
namespace {

using skin::kSpacing;

// Fixed window size; the startup test expects exactly 480 by 416.
constexpr QSize kSize{480, 416};
// The logo is square, eight spacing units on each side.
constexpr int kLogo = 8 * kSpacing;

// Makes a word-wrapping label in the given skin role. Every text on this window goes through it,
// so long lines wrap inside the fixed width instead of widening the window.
QLabel* Text(const QString& text, skin::TextRole role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    skin::SetRole(*label, role);
    label->setWordWrap(true);
    return label;
}

}  // namespace

TForm_Tobrin_About::TForm_Tobrin_About(QWidget* parent)
    : SkinnedWindow({QStringLiteral("About Tobrin"), kSize, QStringLiteral("About Tobrin"),
                     QStringLiteral("Version %1").arg(QStringLiteral(TOBRIN_VERSION))},
                    parent) {
    // Modal, so it blocks input to the program's other windows while open; the About test checks
    // isModal().
    setModal(true);
    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(4 * kSpacing, 3 * kSpacing, 4 * kSpacing, 3 * kSpacing);
    layout->setSpacing(kSpacing);

    auto* product = new QHBoxLayout;
    product->setSpacing(2 * kSpacing);
    // Aligned to the top so the logo stays level with the heading when the description wraps onto
    // more lines.
    product->addWidget(skin::NewPicture(QStringLiteral("logo"), {kLogo, kLogo}, body()), 0,
                       Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(kSpacing / 2);
    names->addWidget(Text(QStringLiteral("Tobrin"), skin::TextRole::heading, body()));
    names->addWidget(Text(QStringLiteral("Data recovery for NTFS and FAT volumes and disks"),
                          skin::TextRole::muted, body()));
    // When the logo is taller than the text, the stretch keeps the name and description together
    // at the top of the column.
    names->addStretch(1);
    product->addLayout(names, 1);
    layout->addLayout(product);
    layout->addSpacing(kSpacing);

    layout->addWidget(Text(
        QStringLiteral("Tobrin finds the files that were deleted from a volume, and the files of "
                       "a partition that no longer opens, and copies them to a folder of your "
                       "choice. It never writes to the disk it scans."),
        skin::TextRole::body, body()));
    layout->addSpacing(kSpacing);

    QFrame* support = skin::NewPanel(body());
    auto* support_layout = new QVBoxLayout(support);
    support_layout->setContentsMargins(2 * kSpacing, 2 * kSpacing, 2 * kSpacing, 2 * kSpacing);
    support_layout->setSpacing(kSpacing);
    support_layout->addWidget(Text(QStringLiteral("Support"), skin::TextRole::emphasis, support));
    support_layout->addWidget(Text(
        QStringLiteral("Questions, or a disk Tobrin cannot read? Write to us, and tell us what "
                       "happened to the files."),
        skin::TextRole::muted, support));
    auto* links = new QHBoxLayout;
    links->setSpacing(3 * kSpacing);
    // The mail link's target is mailto: followed by the support address; the About test expects
    // exactly that URL.
    links->addWidget(skin::NewLink(kSupportMail, QUrl(QStringLiteral("mailto:") + kSupportMail),
                                   support));
    links->addWidget(skin::NewLink(kWebAddress, QUrl(kWebUrl), support));
    links->addStretch(1);
    support_layout->addLayout(links);
    layout->addWidget(support);
    // Spare height collects here, which pushes the closing line to the bottom of the body.
    layout->addStretch(1);
    layout->addWidget(Text(QStringLiteral("Copyright 2010 The Tobrin developers"),
                           skin::TextRole::muted, body()));

    // Enter closes the window.
    if (auto* close = qobject_cast<QPushButton*>(closeButton())) close->setDefault(true);
}

}  // namespace tobrin::shell
