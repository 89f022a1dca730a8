#include "raw_windows.h"

#include "windows/coming_note.h"

namespace tobrin::raw {
namespace {

const QString kHeading = QStringLiteral("Ultimate Recovery");
const QString kDescription = QStringLiteral(
    "The Ultimate Recovery module is designed to recover all files from severely corrupted "
    "partitions.");
const QString kComing = QStringLiteral(
    "Scanning a partition that no longer opens is coming in the next version of Tobrin.");

}  // namespace

TForm_Tobrin_RAW_Start::TForm_Tobrin_RAW_Start(QWidget* parent)
    : SkinnedWindow({QStringLiteral("Tobrin RAW For Start"), {540, 340}, kHeading,
                     QStringLiteral("Recover all files from severely corrupted partitions.")},
                    parent) {
    setModal(true);
    shell::ShowComingNote(*this, QStringLiteral("mode-ultimate"), kComing);
}

TForm_Tobrin_RAW::TForm_Tobrin_RAW(QWidget* parent)
    : SkinnedWindow({QStringLiteral("Tobrin For RAW"), {800, 534}, kHeading, kDescription},
                    parent) {
    shell::ShowComingNote(*this, QStringLiteral("mode-ultimate"), kComing);
}

}  // namespace tobrin::raw
