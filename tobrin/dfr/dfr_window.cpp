#include "dfr_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "file_list_model.h"
#include "recover_window.h"
#include "folder_tree_model.h"
#include "init_scan_window.h"
#include "skin/picture_button.h"
#include "progress_sweep.h"
#include "prompts.h"
#include "qt_text.h"
#include "scan_results_view.h"
#include "shared_functions.h"
#include "statistic_file.h"
#include "skin/skin.h"
#include "tobrin/platform/machine.h"
#include "tobrin/platform/volume_info.h"

namespace tobrin::dfr {
namespace {

using shell::ButtonStyle;
using shell::PictureButton;
using shell::skin::kSpacing;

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

constexpr std::array<int, 5> kColumnWidths = {70, 150, 70, 150, 90};
constexpr QSize kIndicatorSize(96, 96);
constexpr int kPreviewLimitMb = 10;

const QString kTitle = QStringLiteral("Deleted File Recovery");
const QString kChooseTypeTip =
    QStringLiteral("Select the file type you want to recover by clicking one of the above icons.");
const QString kCustomHelp = QStringLiteral(
    "To specify the kinds of files to recover, please uncheck All Files(.*) first, and then type "
    "the specific file extension into the above text box. Multiple file extensions should be "
    "delimited by vertical bar[|], e.g. \r\n");
const QString kCustomExample =
    QStringLiteral(".doc|.xls|.ppt|.odt|.ods|.pdf|.docx|.xlsx|.pptx|.txt");
const QString kScanTip = QStringLiteral(
    "Program is scanning for lost data. The scan time largely depends on the amount of data in "
    "the volume. It may take you a few minutes, please wait patiently.\r\n\r\n");

QLabel* Heading(const QString& text) {
    auto* label = new QLabel(text);
    shell::skin::SetRole(*label, shell::skin::TextRole::emphasis);
    return label;
}

QLabel* Muted(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    shell::skin::SetRole(*label, shell::skin::TextRole::muted);
    return label;
}

QVBoxLayout* PageLayout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2 * kSpacing, 2 * kSpacing, 2 * kSpacing, 2 * kSpacing);
    layout->setSpacing(kSpacing);
    return layout;
}

PictureButton* ActionButton(const QString& caption, const QString& picture = {},
                            ButtonStyle style = ButtonStyle::action) {
    return new PictureButton(caption, picture, style);
}

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons) {
    auto* row = new QHBoxLayout;
    row->setSpacing(kSpacing);
    row->addStretch();
    for (QWidget* button : buttons) row->addWidget(button);
    return row;
}

// "C:   NTFS   24.00 MB   TOBRIN   (/dev/sdb#1)"
QString DriveText(const platform::Volume& volume, const platform::VolumeDescription& d) {
    QString text = QStringLiteral("%1:   %2   %3")
                       .arg(QChar::fromLatin1(volume.letter))
                       .arg(QString::fromStdString(d.file_system))
                       .arg(QString::fromStdString(
                           shell::FormatFileSize(static_cast<std::int64_t>(d.size))));
    if (!d.label.empty()) text += QStringLiteral("   \"%1\"").arg(shell::ToQString(d.label));
    return text + QStringLiteral("   (%1)").arg(QString::fromStdString(d.device));
}

std::vector<std::string> SplitExtensions(const QString& text) {
    std::vector<std::string> extensions;
    for (const QString& piece : text.split(u'|', Qt::SkipEmptyParts)) {
        extensions.push_back(piece.toLocal8Bit().toStdString());
    }
    return extensions;
}

}  // namespace

TForm_Tobrin_DFR::TForm_Tobrin_DFR(QWidget* parent)
    : SkinnedWindow({.title = kTitle,
                     .size = QSize(800, 534),
                     .heading = kTitle,
                     .description = QStringLiteral(
                         "The Deleted File Recovery module is designed to recover lost or "
                         "deleted files from Windows partition."),
                     .minimise = true},
                    parent) {
    qRegisterMetaType<PreviewSelection>();
    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget;
    pages_->setObjectName(QStringLiteral("Notebook_Tobrin_DFR"));
    pages_->addWidget(BuildVolumePage());
    pages_->addWidget(BuildScanningPage());
    pages_->addWidget(BuildResultsPage());
    layout->addWidget(pages_);
    file_counter_ = [](std::string volume_name, std::shared_ptr<std::atomic<std::int32_t>> estimate) {
        sc::StartFileCount(std::move(volume_name), std::move(estimate));
    };
    tree_batches_.setInterval(0);
    connect(&tree_batches_, &QTimer::timeout, this, &TForm_Tobrin_DFR::BuildTreeBatch);
}

TForm_Tobrin_DFR::~TForm_Tobrin_DFR() {
    DropScan();
    // Each worker is told to stop and waited for, so no engine call outlives the window.
    workers_.clear();
}

QWidget* TForm_Tobrin_DFR::BuildVolumePage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("SET_A"));
    auto* layout = PageLayout(page);
    auto* volume_row = new QHBoxLayout;
    volume_row->setSpacing(kSpacing);
    auto* volume_label = Heading(QStringLiteral("Selected Volume Information:"));
    volume_chooser_ = new QComboBox;
    volume_chooser_->setObjectName(QStringLiteral("CBox_Tobrin_DFR_SelVolume"));
    volume_chooser_->setAccessibleName(QStringLiteral("Selected Volume"));
    volume_chooser_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    volume_label->setBuddy(volume_chooser_);
    volume_row->addWidget(volume_label);
    volume_row->addWidget(volume_chooser_, 1);
    layout->addLayout(volume_row);

    type_pages_ = new QStackedWidget;
    type_pages_->setObjectName(QStringLiteral("Notebook_Tobrin_DFR_SELTYPE"));
    type_pages_->addWidget(BuildDefaultTypePage());
    type_pages_->addWidget(BuildCustomTypePage());
    layout->addWidget(type_pages_, 1);

    auto* cancel = ActionButton(QStringLiteral("Cancel"));
    scan_button_ = ActionButton(QStringLiteral("Scan"), QStringLiteral("icon-scan"),
                                ButtonStyle::primary);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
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
    for (int group = 0; group < static_cast<int>(kTypeGroups.size()); ++group) {
        const TypeGroup& type = kTypeGroups[static_cast<std::size_t>(group)];
        auto* button = new PictureButton(QString::fromLatin1(type.caption),
                                         QString::fromLatin1(type.picture), ButtonStyle::type);
        button->setToolTip(QString::fromLatin1(type.hover_text));
        connect(button, &QPushButton::clicked, this, [this, group] { ChooseGroup(group); });
        connect(button, &PictureButton::hovered, this,
                [this, group](bool inside) { OnHover(group, inside); });
        type_buttons_.push_back(button);
        row->addWidget(button);
    }
    row->addStretch();
    type_indicator_ = new QLabel;
    type_indicator_->setObjectName(QStringLiteral("typeIndicator"));
    type_indicator_->setFixedSize(kIndicatorSize + QSize(2 * kSpacing, 2 * kSpacing));
    type_indicator_->setAlignment(Qt::AlignCenter);
    row->addWidget(type_indicator_);
    layout->addLayout(row);
    hover_tip_ = Muted({});
    hover_tip_->setObjectName(QStringLiteral("Label_Tobrin_DFR_TipSelScanFileType"));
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
    connect(all_files_, &QCheckBox::toggled, this, &TForm_Tobrin_DFR::OnAllFilesToggled);
    layout->addWidget(all_files_);
    layout->addSpacing(kSpacing);
    layout->addWidget(Heading(QStringLiteral("Tip:")));
    layout->addWidget(Muted(kCustomHelp));
    layout->addWidget(Muted(kCustomExample));
    layout->addStretch();
    return page;
}

QWidget* TForm_Tobrin_DFR::BuildScanningPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("SET_B"));
    auto* layout = PageLayout(page);
    layout->addWidget(Heading(QStringLiteral("Scanning files/folders status")));
    scanning_info_ = new QPlainTextEdit;
    scanning_info_->setObjectName(QStringLiteral("Memo_Tobirn_DFR_ScanningInfo"));
    scanning_info_->setAccessibleName(QStringLiteral("Scanning files/folders status"));
    scanning_info_->setReadOnly(true);
    scanning_info_->setTabChangesFocus(true);
    // The text's short labels take two tabs and the longer ones one: with a stop
    // just past the short ones, every colon lines up at the second stop.
    const QFontMetrics metrics(scanning_info_->font());
    scanning_info_->setTabStopDistance(
        std::max(metrics.horizontalAdvance(QStringLiteral("File Name")),
                 metrics.horizontalAdvance(QStringLiteral("File Size"))) + 2);
    layout->addWidget(scanning_info_, 1);
    layout->addWidget(Heading(QStringLiteral("Building files/folders tree...")));
    build_tree_bar_ = new QProgressBar;
    build_tree_bar_->setObjectName(QStringLiteral("PBar_Tobrin_DFR_BuildTree"));
    build_tree_bar_->setAccessibleName(QStringLiteral("Building files/folders tree..."));
    build_tree_bar_->setTextVisible(false);
    build_tree_bar_->setValue(0);
    sweep_ = new shell::ProgressSweep(*build_tree_bar_);
    layout->addWidget(build_tree_bar_);
    layout->addWidget(Heading(QStringLiteral("Tip:")));
    layout->addWidget(Muted(kScanTip));
    auto* cancel = ActionButton(QStringLiteral("Cancel"));
    stop_button_ = ActionButton(QStringLiteral("Stop"), {}, ButtonStyle::primary);
    connect(cancel, &QPushButton::clicked, this, &TForm_Tobrin_DFR::OnCancelScan);
    connect(stop_button_, &QPushButton::clicked, this, &TForm_Tobrin_DFR::OnStop);
    layout->addLayout(ButtonRow({cancel, stop_button_}));
    return page;
}

QWidget* TForm_Tobrin_DFR::BuildResultsPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("SET_C"));
    auto* layout = PageLayout(page);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    tree_model_ = new shell::FolderTreeModel(this);
    tree_model_->SetImages({shell::skin::Icon(QStringLiteral("icon-folder"))});
    tree_view_ = new QTreeView;
    tree_view_->setObjectName(QStringLiteral("TreeView_Tobirn_DFR_ScanedFilesList"));
    tree_view_->setAccessibleName(QStringLiteral("Folders"));
    tree_view_->setHeaderHidden(true);
    tree_view_->setModel(tree_model_);
    list_model_ = new shell::FileListModel({}, this);
    list_view_ = new QTableView;
    list_view_->setObjectName(QStringLiteral("ListView_Tobrin_DFR_ScanedFiles"));
    list_view_->setAccessibleName(QStringLiteral("Files"));
    list_view_->setModel(list_model_);
    list_view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_view_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_view_->verticalHeader()->hide();
    list_view_->verticalHeader()->setDefaultSectionSize(3 * kSpacing);
    list_view_->setWordWrap(false);
    // Tab leaves the list for the next control instead of walking its cells.
    list_view_->setTabKeyNavigation(false);
    list_view_->installEventFilter(this);
    for (std::size_t column = 0; column < kColumnWidths.size(); ++column) {
        list_view_->setColumnWidth(static_cast<int>(column), kColumnWidths[column]);
    }
    // The last column takes what the list has left, so its caption is not cut.
    list_view_->horizontalHeader()->setStretchLastSection(true);
    splitter->addWidget(tree_view_);
    splitter->addWidget(list_view_);
    splitter->setSizes({200, 568});
    layout->addWidget(splitter, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(kSpacing);
    auto* preview = ActionButton(QStringLiteral("Preview"), QStringLiteral("icon-preview"));
    status_label_ = new QLabel;
    status_label_->setObjectName(QStringLiteral("Label_Tobrin_DFR_FoundStateTip"));
    status_label_->setAccessibleName(QStringLiteral("Status"));
    status_label_->setWordWrap(true);
    status_label_->setFont(shell::skin::Font(shell::skin::TextSize::small));
    auto* search = ActionButton(QStringLiteral("Search"), QStringLiteral("icon-search"));
    select_all_ = new QCheckBox(QStringLiteral("Select/Unselect all"));
    select_all_->setAccessibleName(select_all_->text());
    row->addWidget(preview);
    row->addWidget(status_label_, 1);
    row->addWidget(search);
    row->addWidget(select_all_);
    layout->addLayout(row);

    auto* cancel = ActionButton(QStringLiteral("Cancel"));
    auto* rescan = ActionButton(QStringLiteral("ReScan"));
    recover_button_ = ActionButton(QStringLiteral("Recover"), QStringLiteral("icon-recover"),
                                   ButtonStyle::primary);
    layout->addLayout(ButtonRow({cancel, rescan, recover_button_}));

    connect(tree_view_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        const shell::ScanResultsView view{*tree_model_, *list_model_, *select_all_,
                                          remembered_path_};
        shell::ShowNodeFiles(view, index, matchedLines());
    });
    connect(list_view_, &QTableView::clicked, this, &TForm_Tobrin_DFR::OnRowClicked);
    shell::ConnectSelectAll(*select_all_, *list_model_);
    connect(preview, &QPushButton::clicked, this, &TForm_Tobrin_DFR::OnPreview);
    connect(search, &QPushButton::clicked, this, &TForm_Tobrin_DFR::OnSearch);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(rescan, &QPushButton::clicked, this, [this] { ShowPage(SET_A); });
    connect(recover_button_, &QPushButton::clicked, this, &TForm_Tobrin_DFR::OnRecover);
    return page;
}

void TForm_Tobrin_DFR::SetTypeSelectionPage(int page) {
    type_page_ = page == kCustomTypes ? kCustomTypes : kDefaultTypes;
}

TForm_Tobirn_Init_Scan* TForm_Tobrin_DFR::initWindow() {
    if (!init_window_) init_window_ = new TForm_Tobirn_Init_Scan(this);
    return init_window_;
}

TForm_Tobrin_DFR::Page TForm_Tobrin_DFR::page() const {
    return static_cast<Page>(pages_->currentIndex());
}

std::span<const std::string_view> TForm_Tobrin_DFR::matchedLines() const {
    if (!session_) return {};
    return session_->model().MatchedLines();
}

std::span<const std::string_view> TForm_Tobrin_DFR::folders() const {
    if (!session_) return {};
    return session_->model().Folders();
}

VolscanContext* TForm_Tobrin_DFR::volumeContext() const {
    return session_ ? session_->context() : nullptr;
}

void TForm_Tobrin_DFR::FillDriveChooser() {
    volume_chooser_->clear();
    const platform::Machine& machine = platform::machine();
    for (const platform::Volume& volume : machine.volumes) {
        volume_chooser_->addItem(shell::skin::Icon(QStringLiteral("icon-drive")),
                                 DriveText(volume, platform::describe_volume(machine, volume)),
                                 QChar::fromLatin1(volume.letter));
    }
}

void TForm_Tobrin_DFR::SelectDriveC() {
    const int c = volume_chooser_->findData(QChar(u'C'));
    volume_chooser_->setCurrentIndex(std::max(c, volume_chooser_->count() > 0 ? 0 : -1));
}

void TForm_Tobrin_DFR::ShowPage(Page page) {
    pages_->setCurrentIndex(page);
    scan_button_->setDefault(page == SET_A);
    recover_button_->setDefault(page == SET_C);
    QWidget* first = page == SET_A ? static_cast<QWidget*>(volume_chooser_)
                     : page == SET_B ? static_cast<QWidget*>(stop_button_)
                                     : static_cast<QWidget*>(tree_view_);
    first->setFocus();
}

void TForm_Tobrin_DFR::showEvent(QShowEvent* event) {
    SkinnedWindow::showEvent(event);
    if (event->spontaneous()) return;
    type_pages_->setCurrentIndex(type_page_);
    hover_tip_->clear();
    type_tip_->setText(kChooseTypeTip);
    FillDriveChooser();
    SelectDriveC();
    chosen_group_ = kNoGroup;
    type_indicator_->setPixmap(shell::skin::Picture(QStringLiteral("type-none"), kIndicatorSize,
                                                    devicePixelRatioF()));
    extensions_.clear();
    preview_ = {};
    ShowPage(SET_A);
}

void TForm_Tobrin_DFR::hideEvent(QHideEvent* event) {
    SkinnedWindow::hideEvent(event);
    if (!event->spontaneous()) DropScan();
}

bool TForm_Tobrin_DFR::eventFilter(QObject* watched, QEvent* event) {
    // Space toggles the check box of the current row, whichever cell has the focus.
    if (watched == list_view_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        const QModelIndex current = list_view_->currentIndex();
        if (!current.isValid()) return false;
        const QModelIndex check = list_model_->index(current.row(), shell::FileListModel::kIndexColumn);
        const bool checked = list_model_->IsChecked(static_cast<std::size_t>(current.row()));
        list_model_->setData(check, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        return true;
    }
    return SkinnedWindow::eventFilter(watched, event);
}

void TForm_Tobrin_DFR::ChooseGroup(int group) {
    if (!shell::LoadTypeGroup(group, extensions_)) return;
    chosen_group_ = group;
    const TypeGroup& type = kTypeGroups[static_cast<std::size_t>(group)];
    type_indicator_->setPixmap(shell::skin::Picture(QString::fromLatin1(type.picture),
                                                    kIndicatorSize, devicePixelRatioF()));
    type_tip_->setText(QString::fromLatin1(type.tip_text));
}

void TForm_Tobrin_DFR::OnHover(int group, bool inside) {
    if (inside) {
        hover_tip_->setText(QString::fromLatin1(kTypeGroups[static_cast<std::size_t>(group)].hover_text));
    } else {
        hover_tip_->clear();
    }
}

void TForm_Tobrin_DFR::OnAllFilesToggled(bool checked) {
    custom_formats_->setText(checked ? QStringLiteral(".*") : QString());
}

void TForm_Tobrin_DFR::OnScan() {
    const QString text = custom_formats_->text();
    if (text.isEmpty()) {
        shell::prompts().Plain(this, QStringLiteral("Custom Error"));
        return;
    }
    const bool custom = type_pages_->currentIndex() == kCustomTypes;
    const bool all_files = custom && text == QStringLiteral(".*");
    if (custom && !all_files) extensions_ = SplitExtensions(text);
    if (!custom && chosen_group_ == kNoGroup) {
        shell::prompts().Inform(
            this, QStringLiteral("File type not specified. Please select a file type first."),
            kTitle);
        return;
    }
    const QString letter = volume_chooser_->currentData().toString();
    if (letter.isEmpty()) return;  // no volume on this machine
    list_model_->Fill({});
    select_all_->setChecked(false);
    scanning_info_->clear();
    build_tree_bar_->setValue(0);
    preview_ = {};
    StartScan(letter.toStdString() + ":", all_files);
}

void TForm_Tobrin_DFR::StartScan(const std::string& volume_name, bool all_files) {
    LetGoOfScan();
    ReapWorkers();
    // The previous scan's context goes with its session, here or, when its worker
    // is still leaving the engine, as that worker ends.
    session_ = std::make_shared<ScanSession>(volume_name);
    session_->model().filter().SetAllFiles(all_files);
    session_->model().filter().SetExtensions(extensions_);
    first_line_seen_ = false;
    ScanReceiver receiver;
    receiver.progress = [this](std::shared_ptr<ScanSession> session, ScanProgress progress) {
        QMetaObject::invokeMethod(
            this,
            [this, session = std::move(session), progress = std::move(progress)] {
                ShowProgress(session, progress);
            },
            Qt::QueuedConnection);
    };
    receiver.completion = [this](std::shared_ptr<ScanSession> session) {
        QMetaObject::invokeMethod(
            this, [this, session = std::move(session)] { OnScanCompleted(session); },
            Qt::QueuedConnection);
    };
    workers_.push_back(
        std::make_unique<Thread_Recovery_DFR_Scan>(session_, std::move(receiver), line_hook_));
    if (file_counter_) file_counter_(volume_name, session_->estimate());
    ShowPage(SET_B);
    initWindow()->Start([this] { return first_line_seen_; });
}

void TForm_Tobrin_DFR::ShowProgress(const std::shared_ptr<ScanSession>& session,
                                    const ScanProgress& progress) {
    if (session != session_ || tree_batches_.isActive()) return;
    if (!first_line_seen_) {
        first_line_seen_ = true;
        initWindow()->Finish();
    }
    scanning_info_->setPlainText(progress.info_text);
    const std::int32_t estimate = session->estimate()->load(std::memory_order_relaxed);
    if (estimate > 0) {
        if (sweep_->playing()) sweep_->Stop();
        if (build_tree_bar_->maximum() != estimate) build_tree_bar_->setMaximum(estimate);
        // An estimate below the count leaves the bar full rather than stale.
        build_tree_bar_->setValue(static_cast<int>(
            std::min<std::uint64_t>(progress.records_received, static_cast<std::uint64_t>(estimate))));
    } else if (progress.new_folder) {
        sweep_->Play();
    }
}

void TForm_Tobrin_DFR::OnScanCompleted(const std::shared_ptr<ScanSession>& session) {
    if (session != session_) return;  // a scan the window has let go of
    sweep_->Stop();
    const auto folders = session_->model().Folders();
    build_tree_bar_->setMaximum(static_cast<int>(folders.size()));
    build_tree_bar_->setValue(0);
    tree_model_->Clear();
    building_tree_.Clear();
    next_folder_ = 0;
    tree_batches_.start();
}

void TForm_Tobrin_DFR::BuildTreeBatch() {
    const auto folders = session_->model().Folders();
    QElapsedTimer batch;
    batch.start();
    while (next_folder_ < folders.size() && batch.elapsed() < kTreeBatch.count()) {
        shell::AddFolderPath(building_tree_, folders[next_folder_], 0);
        ++next_folder_;
    }
    build_tree_bar_->setValue(static_cast<int>(next_folder_ > 0 ? next_folder_ - 1 : 0));
    if (next_folder_ < folders.size()) return;
    tree_batches_.stop();
    FinishResults();
}

void TForm_Tobrin_DFR::FinishResults() {
    tree_model_->SetTree(std::move(building_tree_));
    building_tree_ = {};
    if (tree_model_->rowCount() > 0) tree_view_->expand(tree_model_->index(0, 0));
    remembered_path_.clear();
    shell::FillFileList(*list_model_, matchedLines(), shell::kInitialRowLimit);
    scanning_info_->clear();
    build_tree_bar_->setValue(0);
    initWindow()->Finish();
    const shell::ScanModel& model = session_->model();
    status_label_->setText(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) +
        QStringLiteral(" search complete, total ") +
        QString::fromStdString(shell::FormatFileSize(model.SizeSum())) + QStringLiteral(" in ") +
        QString::number(model.RecordsReceived()) + QStringLiteral(" files found."));
    ShowPage(SET_C);
    emit scanFinished();
}

void TForm_Tobrin_DFR::OnStop() {
    if (!shell::prompts().Confirm(this, QStringLiteral("Are you sure to stop the scan?"), false)) {
        return;
    }
    if (session_) session_->keep_going().store(0);
}

void TForm_Tobrin_DFR::OnCancelScan() {
    // The worker ends at its next line; nothing waits for it here.
    close();
}

void TForm_Tobrin_DFR::LetGoOfScan() {
    if (session_) session_->keep_going().store(0);
    session_.reset();
    tree_batches_.stop();
    building_tree_ = {};
    sweep_->Stop();
    if (init_window_) init_window_->Finish();
}

void TForm_Tobrin_DFR::DropScan() {
    LetGoOfScan();
    list_model_->Fill({});
    tree_model_->Clear();
    extensions_.clear();
}

void TForm_Tobrin_DFR::ReapWorkers() {
    std::erase_if(workers_, [](const auto& worker) { return worker->finished(); });
}

void TForm_Tobrin_DFR::OnRowClicked(const QModelIndex& index) {
    if (!index.isValid()) return;
    const auto row = static_cast<std::size_t>(index.row());
    using Column = shell::FileListModel::Column;
    const std::string index_text = list_model_->CellText(row, Column::kIndexColumn);
    std::int64_t file_index = -1;
    if (!shell::ParseInt64(shell::Trim(index_text), file_index)) return;
    preview_.index = static_cast<int>(file_index);
    preview_.name =
        shell::ToQString(shell::Trim(list_model_->CellText(row, Column::kNameColumn)));
    preview_.too_large = shell::IsTooLargeForPreview(
        shell::Trim(list_model_->CellText(row, Column::kSizeColumn)), kPreviewLimitMb);
}

void TForm_Tobrin_DFR::OnPreview() {
    if (preview_.index < 0) {
        shell::prompts().Inform(this,
                                QStringLiteral("Deleted file not specified. Please select a file to "
                                               "preview in the list above first."),
                                kTitle);
        return;
    }
    if (preview_.too_large) {
        shell::prompts().Inform(
            this,
            QStringLiteral("The file is too large for preview.\r\nWe suggest you recover it first "
                           "and then check whether it is the correct one you wish to recover."),
            kTitle);
        return;
    }
    emit previewRequested(preview_);
}

void TForm_Tobrin_DFR::OnSearch() {
    if (!matchedLines().empty()) emit searchRequested();
}

void TForm_Tobrin_DFR::OnRecover() {
    const std::vector<std::string> checked = shell::CheckedIndexes(*list_model_);
    if (checked.empty()) {
        shell::prompts().Inform(
            this,
            QStringLiteral("0 file checked, please check files which you want to recover first."),
            kTitle);
        return;
    }
    HandOverToRecovery(checked);
}

// The recovery window reads the matched lines and the context while it is open;
// both stay, since the window is modal and no scan can start meanwhile.
void TForm_Tobrin_DFR::HandOverToRecovery(const std::vector<std::string>& checked) {
    if (!recovery_window_ || !session_) return;
    recovery_window_->PrepareRecovery(
        matchedLines(), session_->context(), [this] { shell::UncheckAll(*list_model_); },
        session_->volume_name());
    recovery_window_->StartListBuilder(checked);
    recovery_window_->open();
}

}  // namespace tobrin::dfr
