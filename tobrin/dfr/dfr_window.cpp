/*
 * Builds the Deleted File Recovery window on top of ScanWindow: a first page with a volume
 * chooser, a stack of two type-selection pages, and Cancel and Scan buttons. On the default page
 * the user picks one of five file type groups, which ChooseGroup turns into an extension list
 * through shell::LoadTypeGroup; on the custom page the user types extensions into a line edit.
 * PrepareFirstPage resets the chosen group, tips and extensions and shows the page set by
 * SetTypeSelectionPage. OnScan checks the choice and the volume, then hands a drive path and
 * extension filter to StartScan, whose work runs in the worker MakeScanWorker creates.
 */
#include "dfr_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <array>

#include "page_parts.h"
#include "prompts.h"
#include "shared_functions.h"
#include "skin/picture_button.h"
#include "skin/skin.h"
#include "volume_chooser.h"

namespace tobrin::dfr {
namespace {

using scan::ButtonRow;
using scan::Heading;
using scan::Muted;
using scan::PageLayout;
using shell::ButtonStyle;
using shell::PictureButton;
using shell::skin::kSpacing;

// One entry per group button; its index in kTypeGroups is the group number shared by the buttons,
// ChooseGroup and OnHover.
struct TypeGroup {
    const char* caption;
    const char* picture;
    const char* hover_text;
    const char* tip_text;
};

constexpr std::array<TypeGroup, 5> kTypeGroups = {{
    {"Pictures", "type-pictures", "Search for Images.",
     "Supports image files retrieval of JPG, PNG, GIF, BMP, ICO, JPEG and more."},
    {"Documents", "type-documents", "Search for Documents.",
     "Supports document files retrieval of PDF, DOC, DOCX, RTF, TXT and more."},
    {"Archives", "type-archives", "Search for Archives.",
     "Supports compressed files retrieval of RAR, ZIP, CAB, ARJ, LZH, ACE, TAR, GZip, JAR, ISO "
     "and more."},
    {"Audio", "type-audio", "Search for Audio.",
     "Supports audio files retrieval of  MP3, WMA, WAV, AAC, M4A, MP2 and more."},
    {"Video", "type-video", "Search for Video.",
     "Supports video files retrieval of  AVI, MPEG, WMV, MP4, FLV, MKV, RMVB and more."},
}};

// Size of the indicator picture; its label adds kSpacing on each side.
constexpr QSize kIndicatorSize(96, 96);

const QString kTitle = QStringLiteral("Deleted File Recovery");
const QString kChooseTypeTip =
    QStringLiteral("Select the file type you want to recover by clicking one of the above icons.");
const QString kCustomHelp = QStringLiteral(
    "To specify the kinds of files to recover, please uncheck All Files(.*) first, and then type "
    "the specific file extension into the above text box. Multiple file extensions should be "
    "delimited by vertical bar[|], e.g. \r\n");
const QString kCustomExample =
    QStringLiteral(".doc|.xls|.ppt|.odt|.ods|.pdf|.docx|.xlsx|.pptx|.txt");
// The custom page's formats as the type filter takes them. Each "|"-separated piece
// is trimmed, loses a leading "*" and gains the "." it lacks, so "jpg", "*.jpg" and
// ".jpg" are one format; ".*", "*.*" or "*" among them mean every file.
struct CustomFormats {
    // Set when a piece means every file; extensions are still collected from the other pieces.
    bool all_files = false;
    std::vector<std::string> extensions;
};

// For "jpg| *.PNG ||*": "jpg" gives ".jpg", "*.PNG" gives ".PNG" with its case kept, the empty
// piece is dropped, and "*" strips to empty, so all_files is set and the extensions are .jpg and
// .PNG.
CustomFormats ParseCustomFormats(const QString& text) {
    CustomFormats formats;
    // SkipEmptyParts drops the piece between two adjacent bars, but a piece of spaces survives,
    // trims to empty and counts as every file.
    for (QString piece : text.split(u'|', Qt::SkipEmptyParts)) {
        piece = piece.trimmed();
        while (piece.startsWith(u'*')) piece.remove(0, 1);
        if (piece.isEmpty() || piece == QStringLiteral(".*")) {
            formats.all_files = true;
            continue;
        }
        if (!piece.startsWith(u'.')) piece.prepend(u'.');
        // Converted with the local 8-bit encoding for the scan options.
        formats.extensions.push_back(piece.toLocal8Bit().toStdString());
    }
    return formats;
}

}  // namespace

// The settings are designated initializers, which must follow the order in which the members are
// declared.
TForm_Tobrin_DFR::TForm_Tobrin_DFR(QWidget* parent)
    : ScanWindow({.frame = {.title = kTitle,
                            .size = QSize(800, 534),
                            .heading = kTitle,
                            .description = QStringLiteral(
                                "The Deleted File Recovery module is designed to recover lost or "
                                "deleted files from Windows partition."),
                            .minimise = true},
                  .mode = QStringLiteral("DFR"),
                  .rescan_caption = QStringLiteral("ReScan"),
                  .offers_preview = true,
                  .search_kind = 1,
                  .counts_files = true,
                  .list = {},
                  .column_widths = {70, 150, 70, 150, 90}},
                 parent) {
    SetFirstPage(BuildVolumePage(), volume_chooser_, scan_button_);
}

QWidget* TForm_Tobrin_DFR::BuildVolumePage() {
    auto* page = new QWidget;
    auto* layout = PageLayout(page);
    layout->addWidget(NewVolumeRow(volume_chooser_));

    // The default page is added first and the custom page second, so their stack indices must
    // match kDefaultTypes and kCustomTypes.
    type_pages_ = new QStackedWidget;
    type_pages_->setObjectName(QStringLiteral("Notebook_Tobrin_DFR_SELTYPE"));
    type_pages_->addWidget(BuildDefaultTypePage());
    type_pages_->addWidget(BuildCustomTypePage());
    layout->addWidget(type_pages_, 1);

    auto* cancel = scan::CancelButton(*this);
    scan_button_ = new PictureButton(QStringLiteral("Scan"), QStringLiteral("icon-scan"),
                                     ButtonStyle::primary);
    connect(scan_button_, &QPushButton::clicked, this, &TForm_Tobrin_DFR::OnScan);
    layout->addLayout(ButtonRow({cancel, scan_button_}));
    return page;
}

QWidget* TForm_Tobrin_DFR::BuildDefaultTypePage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("defaultTypes"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, kSpacing, 0, 0);
    layout->setSpacing(kSpacing);
    layout->addWidget(Heading(QStringLiteral("Scan Options:")));
    auto* row = new QHBoxLayout;
    row->setSpacing(2 * kSpacing);
    // Keeps the button array and the group table the same length, so indexing both by group stays
    // in range.
    static_assert(std::tuple_size_v<decltype(type_buttons_)> == kTypeGroups.size());
    for (int group = 0; group < static_cast<int>(kTypeGroups.size()); ++group) {
        const TypeGroup& type = kTypeGroups[static_cast<std::size_t>(group)];
        auto* button = new PictureButton(QString::fromLatin1(type.caption),
                                         QString::fromLatin1(type.picture), ButtonStyle::type);
        button->setToolTip(QString::fromLatin1(type.hover_text));
        // The chosen one says so: checked. Not an exclusive button group, which would
        // take the others out of the Tab order.
        button->setCheckable(true);
        type_buttons_[static_cast<std::size_t>(group)] = button;
        // group is captured by value, so each button reports its own index.
        connect(button, &QPushButton::clicked, this, [this, group] { ChooseGroup(group); });
        connect(button, &PictureButton::hovered, this,
                [this, group](bool inside) { OnHover(group, inside); });
        row->addWidget(button);
    }
    row->addStretch();
    type_indicator_ = new QLabel;
    type_indicator_->setObjectName(QStringLiteral("typeIndicator"));
    // The label is kSpacing larger than the picture on each side, so it is 96 plus 2 * kSpacing
    // square.
    type_indicator_->setFixedSize(kIndicatorSize + QSize(2 * kSpacing, 2 * kSpacing));
    type_indicator_->setAlignment(Qt::AlignCenter);
    row->addWidget(type_indicator_);
    layout->addLayout(row);
    hover_tip_ = Muted({});
    hover_tip_->setObjectName(QStringLiteral("Label_Tobrin_DFR_TipSelScanFileType"));
    // A minimum height keeps the page from shifting when the hover tip empties.
    hover_tip_->setMinimumHeight(2 * kSpacing + 4);
    layout->addWidget(hover_tip_);
    type_tip_ = new QLabel(kChooseTypeTip);
    type_tip_->setObjectName(QStringLiteral("typeTip"));
    type_tip_->setWordWrap(true);
    type_tip_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    type_tip_->setMinimumHeight(6 * kSpacing);
    layout->addWidget(type_tip_);
    layout->addStretch();
    return page;
}

QWidget* TForm_Tobrin_DFR::BuildCustomTypePage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("customTypes"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, kSpacing, 0, 0);
    layout->setSpacing(kSpacing);
    layout->addWidget(Heading(QStringLiteral("Scan Options:")));
    auto* row = new QHBoxLayout;
    row->setSpacing(kSpacing);
    auto* label = new QLabel(QStringLiteral("File formats:"));
    // Starts as ".*" to match the checked All Files box.
    custom_formats_ = new QLineEdit(QStringLiteral(".*"));
    custom_formats_->setObjectName(QStringLiteral("Edit_Tobrin_DFR_Custom_FileFormats"));
    custom_formats_->setAccessibleName(QStringLiteral("File formats"));
    label->setBuddy(custom_formats_);
    row->addWidget(label);
    row->addWidget(custom_formats_, 1);
    layout->addLayout(row);
    all_files_ = new QCheckBox(QStringLiteral("All Files(.*) Default"));
    all_files_->setAccessibleName(all_files_->text());
    all_files_->setChecked(true);
    // Toggling rewrites the text; typing in the field does not change the box.
    connect(all_files_, &QCheckBox::toggled, this, &TForm_Tobrin_DFR::OnAllFilesToggled);
    layout->addWidget(all_files_);
    layout->addSpacing(kSpacing);
    layout->addWidget(Heading(QStringLiteral("Tip:")));
    layout->addWidget(Muted(kCustomHelp));
    layout->addWidget(Muted(kCustomExample));
    layout->addStretch();
    return page;
}

void TForm_Tobrin_DFR::SetTypeSelectionPage(int page) {
    // Any value other than kCustomTypes selects the default page; it takes effect at the next
    // PrepareFirstPage.
    type_page_ = page == kCustomTypes ? kCustomTypes : kDefaultTypes;
}

void TForm_Tobrin_DFR::PrepareFirstPage() {
    // Restores the stored type page and clears any earlier choice, so the page starts with no
    // group and no extensions.
    type_pages_->setCurrentIndex(type_page_);
    hover_tip_->clear();
    type_tip_->setText(kChooseTypeTip);
    FillVolumeChooser(*volume_chooser_);
    chosen_group_ = kNoGroup;
    ShowChosenGroup();
    type_indicator_->setPixmap(
        shell::skin::Picture(QStringLiteral("type-none"), kIndicatorSize, devicePixelRatioF()));
    extensions_.clear();
}

void TForm_Tobrin_DFR::ChooseGroup(int group) {
    // When the group cannot be loaded nothing else changes, and the previous choice stays shown.
    if (!shell::LoadTypeGroup(group, extensions_)) return;
    chosen_group_ = group;
    const TypeGroup& type = kTypeGroups[static_cast<std::size_t>(group)];
    type_indicator_->setPixmap(shell::skin::Picture(QString::fromLatin1(type.picture),
                                                    kIndicatorSize, devicePixelRatioF()));
    type_tip_->setText(QString::fromLatin1(type.tip_text));
    ShowChosenGroup();
}

void TForm_Tobrin_DFR::ShowChosenGroup() {
    for (std::size_t group = 0; group < type_buttons_.size(); ++group) {
        // The button whose index equals chosen_group_ is checked and every other is unchecked, so
        // at most one choice shows without an exclusive group.
        type_buttons_[group]->setChecked(static_cast<int>(group) == chosen_group_);
    }
}

void TForm_Tobrin_DFR::OnHover(int group, bool inside) {
    if (inside) {
        hover_tip_->setText(
            QString::fromLatin1(kTypeGroups[static_cast<std::size_t>(group)].hover_text));
    } else {
        hover_tip_->clear();
    }
}

void TForm_Tobrin_DFR::OnAllFilesToggled(bool checked) {
    // Unchecking empties the field so extensions can be typed; checking puts ".*" back and
    // discards what was typed.
    custom_formats_->setText(checked ? QStringLiteral(".*") : QString());
}

void TForm_Tobrin_DFR::OnScan() {
    const QString text = custom_formats_->text();
    // The field is read on both pages; on the default page it holds ".*" unless the box was
    // unchecked on the custom page.
    if (text.isEmpty()) {
        shell::prompts().Plain(this, QStringLiteral("Custom Error"));
        return;
    }
    const bool custom = type_pages_->currentIndex() == kCustomTypes;
    const CustomFormats formats = custom ? ParseCustomFormats(text) : CustomFormats{};
    // With every file chosen, the extension list is not replaced and the all_files flag carries
    // the choice; on the default page formats keeps its defaults and extensions_ holds the chosen
    // group's list.
    if (custom && !formats.all_files) extensions_ = formats.extensions;
    if (!custom && chosen_group_ == kNoGroup) {
        shell::prompts().Inform(
            this, QStringLiteral("File type not specified. Please select a file type first."),
            kTitle);
        return;
    }
    // The chooser's item data is the volume letter, e.g. "C", passed on as "C:".
    const QString letter = volume_chooser_->currentData().toString();
    if (letter.isEmpty()) {
        shell::prompts().Inform(this, NoVolumeText(), kTitle);
        return;
    }
    StartScan(letter.toStdString() + ":",
              {.rename_orphans = true, .all_files = formats.all_files, .extensions = extensions_});
}

std::unique_ptr<scan::ScanWorker> TForm_Tobrin_DFR::MakeScanWorker(
    std::shared_ptr<scan::ScanSession> session, scan::ScanReports reports) {
    // The session and reports are moved into the new DFR scan worker.
    return std::make_unique<scan::Thread_Recovery_DFR_Scan>(std::move(session), std::move(reports));
}

}  // namespace tobrin::dfr
