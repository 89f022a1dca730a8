/*
 * Fills a window's body with a picture above one centred, wrapped, muted line, held in the middle
 * by equal stretches above and below. It installs a new layout on window.body(), and Qt lets a
 * widget have only one layout, so call it once, on a body that has no layout yet.
 */
#include "coming_note.h"

#include <QLabel>
#include <QVBoxLayout>

#include "skin/skin.h"
#include "skin/skinned_window.h"

namespace tobrin::shell {

void ShowComingNote(SkinnedWindow& window, const QString& picture, const QString& note) {
    auto* layout = new QVBoxLayout(window.body());
    layout->setContentsMargins(4 * skin::kSpacing, 3 * skin::kSpacing, 4 * skin::kSpacing,
                               3 * skin::kSpacing);
    layout->setSpacing(2 * skin::kSpacing);
    layout->addStretch(1);
    layout->addWidget(skin::NewPicture(picture, {8 * skin::kSpacing, 8 * skin::kSpacing},
                                       window.body()),
                      0, Qt::AlignHCenter);
    auto* label = new QLabel(note, window.body());
    skin::SetRole(*label, skin::TextRole::muted);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    layout->addStretch(1);
}

}  // namespace tobrin::shell
