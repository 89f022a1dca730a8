/*
 * Builds the Scan Mode window as a two-row grid: two tiles side by side, each with its explanation
 * underneath. Clicking a tile calls Choose with that tile's page number; Choose emits
 * typePageChosen and then accepts the dialog. Default is the default button, so Enter picks the
 * type-group page. Closing without choosing emits nothing.
 */
#include "scan_mode_window.h"

#include <QGridLayout>
#include <QLabel>

#include "skin/picture_button.h"
#include "skin/skin.h"

namespace tobrin::shell {
namespace {

using skin::kSpacing;

constexpr QSize kSize{512, 336};
constexpr QSize kTile{212, 160};

}  // namespace

TForm_Tobrin_DFR_SelType::TForm_Tobrin_DFR_SelType(QWidget* parent)
    : SkinnedWindow({QStringLiteral("Scan Mode"), kSize, QStringLiteral("Scan Mode"),
                     QStringLiteral("Which deleted files should Tobrin look for?"), false},
                    parent) {
    auto* layout = new QGridLayout(body());
    layout->setContentsMargins(4 * kSpacing, 3 * kSpacing, 4 * kSpacing, 3 * kSpacing);
    layout->setHorizontalSpacing(3 * kSpacing);
    layout->setVerticalSpacing(kSpacing);

    // One entry per tile; page is the number the tile reports when chosen.
    struct Choice {
        QString caption, picture, explanation;
        int page;
    };
    const Choice choices[] = {
        {QStringLiteral("Default"), QStringLiteral("scan-default"),
         QStringLiteral("Pick groups of file types: pictures, documents, archives, audio, video."),
         kTypeButtonsPage},
        {QStringLiteral("Custom"), QStringLiteral("scan-custom"),
         QStringLiteral("Type the extensions to look for, or keep .* for every file."),
         kFreeTextPage},
    };
    int column = 0;
    for (const Choice& choice : choices) {
        auto* tile = new PictureButton(choice.caption, choice.picture, ButtonStyle::tile, body());
        tile->setFixedSize(kTile);
        tile->setAccessibleDescription(choice.explanation);
        auto* explanation = new QLabel(choice.explanation, body());
        skin::SetRole(*explanation, skin::TextRole::muted);
        explanation->setWordWrap(true);
        explanation->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // The explanation is as wide as the tile, so each text wraps under its own tile.
        explanation->setFixedWidth(kTile.width());
        layout->addWidget(tile, 0, column);
        layout->addWidget(explanation, 1, column);
        // The page is captured by value for each tile, so the two tiles report 0 and 1
        // respectively.
        connect(tile, &QAbstractButton::clicked, this, [this, page = choice.page] { Choose(page); });
        // Enter takes the usual choice.
        if (choice.page == kTypeButtonsPage) tile->setDefault(true);
        ++column;
    }
    // An empty third row takes the spare height, keeping the tiles and texts at the top.
    layout->setRowStretch(2, 1);
}

void TForm_Tobrin_DFR_SelType::Choose(int page) {
    // Emitted before accept(), so connected slots run while the window is still open.
    emit typePageChosen(page);
    accept();
}

}  // namespace tobrin::shell
