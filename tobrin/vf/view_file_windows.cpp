#include "view_file_windows.h"

#include "windows/coming_note.h"

namespace tobrin::vf {
namespace {

const QString kComing =
    QStringLiteral("Previewing a found file is coming in the next version of Tobrin.");

}  // namespace

TForm_Tobrin_VF::TForm_Tobrin_VF(QWidget* parent)
    : SkinnedWindow({QStringLiteral("Tobrin For ViewFile"), {800, 534}, QStringLiteral("Preview"),
                     QStringLiteral("A look at a found file before it is recovered.")},
                    parent) {
    setModal(true);
    shell::ShowComingNote(*this, QStringLiteral("icon-preview"), kComing);
}

TForm_Tobirn_Init_ViewFile::TForm_Tobirn_Init_ViewFile(QWidget* parent)
    : SkinnedWindow({QStringLiteral("Loading"), {440, 240}, QStringLiteral("Loading"),
                     QStringLiteral("Reading the file for the preview."), false},
                    parent) {
    setModal(true);
    shell::ShowComingNote(*this, QStringLiteral("icon-preview"), kComing);
}

}  // namespace tobrin::vf
