#include "email_windows.h"

#include "windows/coming_note.h"

namespace tobrin::dfr {
namespace {

const QString kEmail = QStringLiteral("Email Recovery");
const QString kEmailLine = QStringLiteral(
    "The Email Recovery module is designed to recover emails from Microsoft Outlook, Outlook "
    "Express, and etc.");
const QString kComing = QStringLiteral("This window is being built.");

}  // namespace

TForm_Tobrin_DFR_EMAIL_Start::TForm_Tobrin_DFR_EMAIL_Start(QWidget* parent)
    : SkinnedWindow({kEmail, {540, 340}, kEmail,
                     QStringLiteral("Recover e-mails from Outlook and Outlook Express."), true},
                    parent) {
    shell::ShowComingNote(*this, QStringLiteral("mode-email"), kComing);
}

TForm_Tobrin_DFR_Email::TForm_Tobrin_DFR_Email(QWidget* parent)
    : SkinnedWindow({kEmail, {800, 534}, kEmail, kEmailLine, true}, parent) {
    shell::ShowComingNote(*this, QStringLiteral("mode-email"), kComing);
}

}  // namespace tobrin::dfr
