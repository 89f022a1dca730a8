/*
 * Builds the main window and turns its clicks into signals: each of the three mode tiles emits its
 * own signal, About emits aboutClicked, and Help opens the help page itself. Hovering a tile swaps
 * the tip label between that tile's tip and the welcome line. showEvent reports only the first
 * show, closeEvent reports only an accepted close, and keyPressEvent keeps Escape from reaching
 * the base window. The window starts no recovery itself; whatever connects to its signals does.
 */
#include "main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "addresses.h"
#include "prompts.h"
#include "skin/picture_button.h"
#include "skin/skin.h"

namespace tobrin::shell {
namespace {

using skin::kSpacing;

constexpr QSize kSize{665, 609};
// Fixed size for every mode tile, so all three stay equal whatever their captions.
constexpr QSize kTile{189, 240};
constexpr int kTipIcon = 3 * kSpacing;

}  // namespace

// The tip shown when the pointer is on no tile, and the label's first text; the hover test expects
// these exact strings.
const QString TForm_Tobirn_PGUI::kWelcome = QStringLiteral("Welcome to Tobrin 2010");
const QString TForm_Tobirn_PGUI::kDeletedTip = QStringLiteral(
    "The Deleted File Recovery module is designed to recover lost or deleted files from "
    "Windows partition.");
const QString TForm_Tobirn_PGUI::kUltimateTip = QStringLiteral(
    "The Ultimate Recovery module is designed to recover all files from severely corrupted "
    "partitions.");
const QString TForm_Tobirn_PGUI::kEmailTip = QStringLiteral(
    "The Email Recovery module is designed to recover emails from Microsoft Outlook, Outlook "
    "Express, and etc.");

TForm_Tobirn_PGUI::TForm_Tobirn_PGUI(QWidget* parent)
    : SkinnedWindow({QStringLiteral("Tobrin"), kSize, QStringLiteral("Tobrin"),
                     QStringLiteral("Get back deleted and lost files from your disks")},
                    parent) {
    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(4 * kSpacing, 3 * kSpacing, 4 * kSpacing, 2 * kSpacing);
    layout->setSpacing(0);

    auto* question = new QLabel(QStringLiteral("Choose a recovery mode"), body());
    skin::SetRole(*question, skin::TextRole::emphasis);
    auto* reassurance = new QLabel(
        QStringLiteral("Tobrin only reads the disk it scans. Recovered files are copied to a "
                       "folder you choose."),
        body());
    skin::SetRole(*reassurance, skin::TextRole::muted);
    layout->addWidget(question);
    layout->addSpacing(kSpacing / 2);
    layout->addWidget(reassurance);
    layout->addSpacing(3 * kSpacing);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(2 * kSpacing);
    // AddModeTile creates each tile and wires its hover to the tip; adding tiles to the row and
    // connecting their clicks happen here.
    PictureButton* deleted =
        AddModeTile(QStringLiteral("Deleted File Recovery"), QStringLiteral("mode-deleted"),
                    kDeletedTip);
    PictureButton* ultimate =
        AddModeTile(QStringLiteral("Ultimate Recovery"), QStringLiteral("mode-ultimate"),
                    kUltimateTip);
    PictureButton* email = AddModeTile(QStringLiteral("Email Recovery"),
                                       QStringLiteral("mode-email"), kEmailTip);
    // Added in this order, which is also the order the startup test expects Tab to visit them.
    for (PictureButton* tile : {deleted, ultimate, email}) tiles->addWidget(tile);
    layout->addLayout(tiles);
    connect(deleted, &QAbstractButton::clicked, this,
            &TForm_Tobirn_PGUI::deletedFileRecoveryClicked);
    connect(ultimate, &QAbstractButton::clicked, this,
            &TForm_Tobirn_PGUI::ultimateRecoveryClicked);
    connect(email, &QAbstractButton::clicked, this, &TForm_Tobirn_PGUI::emailRecoveryClicked);
    layout->addSpacing(4 * kSpacing);

    // The tip panel: what the mode under the pointer is for.
    QFrame* tip_panel = skin::NewPanel(body());
    auto* tip_row = new QHBoxLayout(tip_panel);
    tip_row->setContentsMargins(2 * kSpacing, 2 * kSpacing, 2 * kSpacing, 2 * kSpacing);
    tip_row->setSpacing(2 * kSpacing);
    tip_row->addWidget(skin::NewPicture(QStringLiteral("icon-about"), {kTipIcon, kTipIcon},
                                        tip_panel),
                       0, Qt::AlignTop);
    // Kept as a member so the hover lambdas and tipLabel() can reach it; it starts on the welcome
    // text.
    Label_Tobrin_PGUI_TipSelScanMode = new QLabel(kWelcome, tip_panel);
    Label_Tobrin_PGUI_TipSelScanMode->setObjectName(
        QStringLiteral("Label_Tobrin_PGUI_TipSelScanMode"));
    Label_Tobrin_PGUI_TipSelScanMode->setWordWrap(true);
    Label_Tobrin_PGUI_TipSelScanMode->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tip_row->addWidget(Label_Tobrin_PGUI_TipSelScanMode, 1);
    // Fixed height, so swapping between tips of different lengths never moves the stretch, rule
    // and footer below.
    tip_panel->setFixedHeight(10 * kSpacing);
    layout->addWidget(tip_panel);
    // This stretch takes the spare height, which holds the rule and footer at the bottom.
    layout->addStretch(1);
    auto* rule = new QFrame(body());
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(skin::kLine.name()));
    layout->addWidget(rule);
    layout->addSpacing(2 * kSpacing);

    // Footer: the web address on the left, About and Help on the right.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(kSpacing);
    footer->addWidget(skin::NewLink(kWebAddress, QUrl(kWebUrl), body()));
    footer->addStretch(1);
    auto* about = new PictureButton(QStringLiteral("About"), QStringLiteral("icon-about"),
                                    ButtonStyle::action, body());
    auto* help = new PictureButton(QStringLiteral("Help"), QStringLiteral("icon-help"),
                                   ButtonStyle::action, body());
    footer->addWidget(about);
    footer->addWidget(help);
    layout->addLayout(footer);
    connect(about, &QAbstractButton::clicked, this, &TForm_Tobirn_PGUI::aboutClicked);
    // Help goes to a private slot of the window rather than out through a signal.
    connect(help, &QAbstractButton::clicked, this, &TForm_Tobirn_PGUI::OpenHelp);
}

// Looks for the page beside the executable on every call, so it follows wherever the program runs
// from.
QString HelpPagePath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tobrin-help.html");
}

void TForm_Tobirn_PGUI::OpenHelp() {
    const QString page = HelpPagePath();
    // isFile rather than exists: a directory with that name also falls through to the message.
    if (QFileInfo(page).isFile()) {
        prompts().OpenUrl(QUrl::fromLocalFile(page));
        return;
    }
    // The user sees a message naming the full path only when the file is missing; the help test
    // expects no prompt when the page is there.
    prompts().Inform(this,
                     QStringLiteral("The help page is missing: %1\nIt is installed beside the "
                                    "program; reinstalling Tobrin brings it back.")
                         .arg(page),
                     QStringLiteral("Help"));
}

PictureButton* TForm_Tobirn_PGUI::AddModeTile(const QString& caption, const QString& picture,
                                              const QString& tip) {
    // Created as a child of body() but not placed; the constructor adds it to the tile row.
    auto* tile = new PictureButton(caption, picture, ButtonStyle::tile, body());
    tile->setFixedSize(kTile);
    tile->setAccessibleDescription(tip);
    // The tip is captured by value, so each tile keeps its own text. Leaving any tile always
    // restores the welcome line. Moving straight between tiles therefore shows the right tip only
    // because the old tile's leave arrives before the new tile's enter.
    connect(tile, &PictureButton::hovered, this, [this, tip](bool inside) {
        Label_Tobrin_PGUI_TipSelScanMode->setText(inside ? tip : kWelcome);
    });
    return tile;
}

void TForm_Tobirn_PGUI::showEvent(QShowEvent* event) {
    SkinnedWindow::showEvent(event);
    // shown_ makes firstShown fire once per window: hiding and showing again emits nothing, as the
    // close test checks.
    if (shown_) return;
    shown_ = true;
    emit firstShown();
}

void TForm_Tobirn_PGUI::closeEvent(QCloseEvent* event) {
    // The base decides whether the close goes through. closed is emitted only for an accepted
    // close, so a refused close does not end the program.
    SkinnedWindow::closeEvent(event);
    if (event->isAccepted()) emit closed();
}

void TForm_Tobirn_PGUI::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Ignored and not passed to the base, which hides the other windows on Escape; the startup
        // test expects the main window to stay visible.
        event->ignore();
        return;
    }
    SkinnedWindow::keyPressEvent(event);
}

}  // namespace tobrin::shell
