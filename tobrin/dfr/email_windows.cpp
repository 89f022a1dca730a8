#include "email_windows.h"

#include <QLabel>
#include <QVBoxLayout>

#include "skin/skin.h"

namespace tobrin::dfr {
namespace {

void SayComing(QWidget& body) {
    auto* layout = new QVBoxLayout(&body);
    const int margin = 2 * shell::skin::kSpacing;
    layout->setContentsMargins(margin, margin, margin, margin);
    auto* line = new QLabel(QStringLiteral("E-mail recovery is coming in a later version."));
    shell::skin::SetRole(*line, shell::skin::TextRole::muted);
    line->setAlignment(Qt::AlignCenter);
    layout->addWidget(line);
}

}  // namespace

TForm_Tobrin_DFR_EMAIL_Start::TForm_Tobrin_DFR_EMAIL_Start(QWidget* parent)
    : SkinnedWindow({.title = QStringLiteral("Email Recovery"),
                     .size = QSize(560, 360),
                     .heading = QStringLiteral("Email Recovery"),
                     .description = QStringLiteral("Recover deleted e-mail files."),
                     .minimise = true},
                    parent) {
    SayComing(*body());
}

TForm_Tobrin_DFR_Email::TForm_Tobrin_DFR_Email(QWidget* parent)
    : SkinnedWindow({.title = QStringLiteral("Email Recovery"),
                     .size = QSize(800, 534),
                     .heading = QStringLiteral("Email Recovery"),
                     .description = QStringLiteral("Recover deleted e-mail files."),
                     .minimise = true},
                    parent) {
    SayComing(*body());
}

}  // namespace tobrin::dfr
