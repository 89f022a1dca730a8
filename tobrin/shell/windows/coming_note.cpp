#include "coming_note.h"

#include <QLabel>
#include <QVBoxLayout>

#include "skin/skin.h"
#include "skin/skinned_window.h"

namespace tobrin::shell {

void ShowComingNote(SkinnedWindow& window, const QString& note) {
    auto* layout = new QVBoxLayout(window.body());
    layout->setContentsMargins(4 * skin::kSpacing, 4 * skin::kSpacing, 4 * skin::kSpacing,
                               4 * skin::kSpacing);
    auto* label = new QLabel(note, window.body());
    skin::SetRole(*label, skin::TextRole::muted);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

}  // namespace tobrin::shell
