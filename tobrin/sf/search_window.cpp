#include "search_window.h"

#include "windows/coming_note.h"

namespace tobrin::sf {

TForm_Tobrin_SF::TForm_Tobrin_SF(QWidget* parent)
    : SkinnedWindow({QStringLiteral("Tobrin For SearchFile"), {540, 340},
                     QStringLiteral("Search Files"),
                     QStringLiteral("Find found files by their name.")},
                    parent) {
    setModal(true);
    shell::ShowComingNote(*this, QStringLiteral("icon-search"),
                          QStringLiteral("Searching the found files by name is coming in the next "
                                         "version of Tobrin."));
}

}  // namespace tobrin::sf
