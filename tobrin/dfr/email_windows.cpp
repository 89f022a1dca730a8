/*
 * Builds the two windows of the e-mail preset. The start window is a modal skinned window with one
 * Go Scan tile beside a column of text; pressing the tile emits goScanClicked and then accepts,
 * ending its modal run. The e-mail window is a ScanWindow whose options turn Preview off and fix
 * its mode string. Its volume page is built once in the constructor and handed to the base class
 * with its chooser and Scan button. PrepareFirstPage refills the chooser, OnScan turns the chosen
 * letter and the mail type group into a scan, and MakeScanWorker supplies the worker thread that
 * scan runs on.
 */
#include "email_windows.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "page_parts.h"
#include "prompts.h"
#include "scan_model.h"
#include "skin/picture_button.h"
#include "skin/skin.h"
#include "volume_chooser.h"

namespace tobrin::dfr {
namespace {

using scan::Heading;
using scan::Muted;
using shell::ButtonStyle;
using shell::PictureButton;
using shell::skin::kSpacing;

const QString kTitle = QStringLiteral("Email Recovery");
const QString kEmailLine = QStringLiteral(
    "The Email Recovery module is designed to recover emails from Microsoft Outlook, Outlook "
    "Express, and etc.");
const QString kFormats = QStringLiteral(
    "Scan for every major email formats: Exchange Server Database (edb), Generic Email (eml, "
    "mbx, bkl, bks, bmf), Lotus Notes (nsf), Outlook Address file (wab), Outlook Email file "
    "(pst, pab), Outlook Email Message (fst), Outlook Express Email file (dbx), Outlook MSG "
    "(msg), and Yahoo Messenger (dat).\r\n");

constexpr QSize kGoScanTile{180, 200};

}  // namespace

TForm_Tobrin_DFR_EMAIL_Start::TForm_Tobrin_DFR_EMAIL_Start(QWidget* parent)
    : SkinnedWindow({.title = QStringLiteral("Tobrin Email For Start"),
                     .size = QSize(540, 340),
                     .heading = kTitle,
                     .description = QStringLiteral("Recover deleted mail files"),
                     .minimise = false},
                    parent) {
    setModal(true);
    auto* layout = new QHBoxLayout(body());
    layout->setContentsMargins(4 * kSpacing, 3 * kSpacing, 4 * kSpacing, 3 * kSpacing);
    layout->setSpacing(3 * kSpacing);
    auto* go_scan = new PictureButton(QStringLiteral("Go Scan"), QStringLiteral("mode-email"),
                                      ButtonStyle::tile, body());
    // The tile keeps one size, 180 by 200, whatever room the layout offers.
    go_scan->setFixedSize(kGoScanTile);
    go_scan->setDefault(true);  // Enter starts, as the picture invites
    auto* words = new QVBoxLayout;
    words->setSpacing(kSpacing);
    words->addWidget(Heading(QStringLiteral("Lost an e-mail folder?")));
    words->addWidget(Muted(QStringLiteral(
        "Tobrin looks on a volume for deleted mail files: Outlook and Outlook Express folders "
        "and messages, Exchange and Lotus Notes databases, address books.")));
    words->addWidget(
        Muted(QStringLiteral("Choose the volume in the next window; nothing is written to it.")));
    words->addStretch(1);
    // The tile gets stretch 0 and sits centred vertically; the text column gets stretch 1, so any
    // extra width goes to the words.
    layout->addWidget(go_scan, 0, Qt::AlignVCenter);
    layout->addLayout(words, 1);
    // With a direct connection, receivers of goScanClicked run before accept() ends this window's
    // modal loop.
    connect(go_scan, &QAbstractButton::clicked, this, [this] {
        emit goScanClicked();
        accept();
    });
}

// offers_preview false drops Preview from this window; column_widths gives the result list five
// widths.
TForm_Tobrin_DFR_Email::TForm_Tobrin_DFR_Email(QWidget* parent)
    : ScanWindow({.frame = {.title = kTitle,
                            .size = QSize(800, 534),
                            .heading = kTitle,
                            .description = kEmailLine,
                            .minimise = true},
                  .mode = QStringLiteral("DFR_Email"),
                  .rescan_caption = QStringLiteral("ReScan"),
                  .offers_preview = false,
                  .search_kind = 4,
                  .counts_files = true,
                  .list = {},
                  .column_widths = {70, 150, 70, 150, 90}},
                 parent) {
    // The page is built here, once; later showings only refill its chooser through
    // PrepareFirstPage.
    SetFirstPage(BuildVolumePage(), volume_chooser_, scan_button_);
}

QWidget* TForm_Tobrin_DFR_Email::BuildVolumePage() {
    auto* page = new QWidget;
    auto* layout = scan::PageLayout(page);
    // The member is passed to the row builder, and the row's combo box is the chooser that OnScan
    // and PrepareFirstPage read.
    layout->addWidget(NewVolumeRow(volume_chooser_));
    layout->addSpacing(2 * kSpacing);
    layout->addWidget(Heading(QStringLiteral("Function Description:")));
    layout->addWidget(Muted(kFormats));
    layout->addSpacing(kSpacing);
    layout->addWidget(Heading(QStringLiteral("Tip:")));
    // Each tip step becomes its own word-wrapped label.
    for (const QString& step : {QStringLiteral("1. Select a partition from the drop down menu."),
                                QStringLiteral("2. Click [Scan] to start finding all lost emails "
                                               "on the partition.")}) {
        auto* label = new QLabel(step);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    // The stretch pushes the button row to the bottom of the page.
    layout->addStretch(1);
    scan_button_ = new PictureButton(QStringLiteral("Scan"), QStringLiteral("icon-scan"),
                                     ButtonStyle::primary);
    connect(scan_button_, &QPushButton::clicked, this, &TForm_Tobrin_DFR_Email::OnScan);
    layout->addLayout(scan::ButtonRow({scan::CancelButton(*this), scan_button_}));
    return page;
}

// The chooser is filled anew each time the base class prepares the first page, not only once at
// construction.
void TForm_Tobrin_DFR_Email::PrepareFirstPage() {
    FillVolumeChooser(*volume_chooser_);
}

// No type to choose, so no type message: the mail group is the filter.
void TForm_Tobrin_DFR_Email::OnScan() {
    // The item data holds the drive letter; with no item chosen, currentData() is an invalid
    // QVariant and toString() yields an empty string.
    const QString letter = volume_chooser_->currentData().toString();
    // With no volume the user is told so and no scan starts.
    if (letter.isEmpty()) {
        shell::prompts().Inform(this, NoVolumeText(), kTitle);
        return;
    }
    std::vector<std::string> mail;
    // The mail group's extensions are loaded into a local vector and then moved into the scan
    // options.
    shell::LoadTypeGroup(shell::kMailTypeGroup, mail);
    // The letter gets a colon, so "D" becomes "D:"; all_files false limits the scan to the mail
    // extensions.
    StartScan(letter.toStdString() + ":",
              {.rename_orphans = false, .all_files = false, .extensions = std::move(mail)});
}

// The worker is built from the session and reports the base class hands in.
std::unique_ptr<scan::ScanWorker> TForm_Tobrin_DFR_Email::MakeScanWorker(
    std::shared_ptr<scan::ScanSession> session, scan::ScanReports reports) {
    return std::make_unique<scan::Thread_Recovery_DFR_Scan>(std::move(session), std::move(reports));
}

}  // namespace tobrin::dfr
