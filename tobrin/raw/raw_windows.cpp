/*
 * Builds the two windows of the raw workflow. The start window only emits goScanClicked and
 * closes. The raw window is a ScanWindow whose first page is a partition tree with an information
 * box. Each showing starts a raw engine context, reads its partition list into partitions_, fills
 * the tree, and resets the choice. Selecting a node sets selection_, which Scan hands to
 * StartScan. MakeScanWorker gives each worker the current engine_, and a hide that the program
 * asks for drops the window's own hold on it. When a finished scan had no readable source, a
 * message says why.
 */
#include "raw_windows.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextOption>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "folder_tree_model.h"
#include "page_parts.h"
#include "partition_tree.h"
#include "prompts.h"
#include "qt_text.h"
#include "scan_workers.h"
#include "skin/picture_button.h"
#include "skin/skin.h"

namespace tobrin::raw {
namespace {

using shell::ButtonStyle;
using shell::PictureButton;
using shell::skin::kSpacing;

const QString kHeading = QStringLiteral("Ultimate Recovery");
const QString kDescription = QStringLiteral(
    "The Ultimate Recovery module is designed to recover all files from severely corrupted "
    "partitions.");
constexpr QSize kDiskPicture{180, 180};
constexpr std::string_view kNoPartitionText =
    "No partition was found on the disks Tobrin can read: none of them holds a partition "
    "table or a file system Tobrin knows.";

// Tab stops for the information text: each line's label follows one tab and
// reaches its colon with one more, or two for the short "Hard disk"; a stop just
// past "Hard disk" lines every colon up at the third.
QList<QTextOption::Tab> InformationTabs(const QFont& font) {
    // Tab stop 1 is the indent, 2 lies just past "Hard disk", and 3 lies past the longest label
    // plus one spacing. "Hard disk" lines use tabs to stops 2 and 3. The other labels already pass
    // stop 2, so their single tab reaches stop 3, and every colon lines up there.
    const QFontMetricsF metrics(font);
    // Measured with the information box's own font, so the stops follow whatever font the skin
    // gives it.
    const qreal indent = 2 * kSpacing;
    const qreal short_label = metrics.horizontalAdvance(QStringLiteral("Hard disk"));
    qreal longest_label = short_label;
    for (const char* label :
         {"Partition Name", "Partition index", "Partition Sizes", "Partition Type"}) {
        longest_label = std::max(longest_label, metrics.horizontalAdvance(QLatin1String(label)));
    }
    return {QTextOption::Tab(indent, QTextOption::LeftTab),
            QTextOption::Tab(indent + short_label + 1, QTextOption::LeftTab),
            QTextOption::Tab(indent + longest_label + kSpacing, QTextOption::LeftTab)};
}

}  // namespace

TForm_Tobrin_RAW_Start::TForm_Tobrin_RAW_Start(QWidget* parent)
    : SkinnedWindow({.title = QStringLiteral("Tobrin RAW For Start"),
                     .size = QSize(540, 340),
                     .heading = kHeading,
                     .description =
                         QStringLiteral("Recover all files from severely corrupted partitions."),
                     .minimise = false},
                    parent) {
    // The start window is modal, so the main window takes no input until Go Scan or Close ends it.
    setModal(true);
    auto* layout = new QHBoxLayout(body());
    layout->setContentsMargins(3 * kSpacing, 3 * kSpacing, 3 * kSpacing, 3 * kSpacing);
    layout->setSpacing(3 * kSpacing);
    // The picture is a button of its own: a click on the disk starts as Go Scan does.
    auto* disk = new PictureButton({}, QStringLiteral("raw-disk"), ButtonStyle::tile);
    disk->setAccessibleName(QStringLiteral("Go Scan disk"));
    disk->setToolTip(QStringLiteral("Go Scan"));
    disk->setFixedSize(kDiskPicture);
    layout->addWidget(disk, 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(kSpacing);
    auto* heading = scan::Heading(QStringLiteral("Scan a partition that no longer opens"));
    heading->setWordWrap(true);
    text->addWidget(heading);
    text->addWidget(scan::Muted(QStringLiteral(
        "Tobrin reads the partition tables of your disks itself, so a partition that was "
        "formatted, whose boot sector was wiped or whose file table is damaged can still be "
        "chosen and scanned. The disk is only read, never written.")));
    text->addStretch(1);
    auto* go_scan = new PictureButton(QStringLiteral("Go Scan"), QStringLiteral("icon-scan"),
                                      ButtonStyle::primary);
    text->addLayout(scan::ButtonRow({go_scan}));
    layout->addLayout(text, 1);
    setTabOrder(disk, go_scan);
    // Both the picture and the text button run the same GoScan.
    connect(disk, &QPushButton::clicked, this, &TForm_Tobrin_RAW_Start::GoScan);
    connect(go_scan, &QPushButton::clicked, this, &TForm_Tobrin_RAW_Start::GoScan);
}

void TForm_Tobrin_RAW_Start::GoScan() {
    // The signal goes out while the window is still open; accept() then closes it with an Accepted
    // result.
    emit goScanClicked();
    accept();
}

TForm_Tobrin_RAW::TForm_Tobrin_RAW(QWidget* parent)
    : ScanWindow({.frame = {.title = QStringLiteral("Tobrin For RAW"),
                            .size = QSize(800, 534),
                            .heading = kHeading,
                            .description = kDescription,
                            .minimise = true},
                  .mode = QStringLiteral("RAW"),
                  .rescan_caption = QStringLiteral("Re-scan"),
                  .offers_preview = true,
                  .search_kind = 2,
                  .counts_files = false,
                  .list = {.last_cell = shell::LastCell::kDeletedFlag,
                           .show_last_cell = false,
                           .checkable = true},
                  .column_widths = {70, 150, 70, 130},
                  .sweep_steps = 10,
                  .sweep_step_time = std::chrono::milliseconds(2)},
                 parent) {
    SetFirstPage(BuildPartitionPage(), partition_tree_, scan_button_);
    // After every finished scan, this checks whether the scan had anything to read.
    connect(this, &ScanWindow::scanFinished, this, &TForm_Tobrin_RAW::ExplainAnUnreadPartition);
}

QWidget* TForm_Tobrin_RAW::BuildPartitionPage() {
    auto* page = new QWidget;
    auto* layout = scan::PageLayout(page);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(2 * kSpacing);

    partitions_model_ = new shell::FolderTreeModel(this);
    partitions_model_->SetImages({shell::skin::Icon(QStringLiteral("icon-computer")),
                                  shell::skin::Icon(QStringLiteral("icon-disk")),
                                  shell::skin::Icon(QStringLiteral("icon-partition"))});
    partition_tree_ = new QTreeView;
    partition_tree_->setObjectName(QStringLiteral("TreeView_Recovery_RAW_Volume"));
    partition_tree_->setAccessibleName(QStringLiteral("Partitions"));
    partition_tree_->setHeaderHidden(true);
    partition_tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    partition_tree_->setModel(partitions_model_);
    // The selected node is the choice, whether a click, the arrow keys or a
    // screen reader selected it.
    connect(partition_tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] {
                // The tree has one column, so the first selected row index is the node; an emptied
                // selection passes an invalid index, which empties selection_.
                const QModelIndexList selected = partition_tree_->selectionModel()->selectedRows();
                ChooseNode(selected.isEmpty() ? QModelIndex() : selected.first());
            });
    columns->addWidget(partition_tree_, 1);

    auto* details = new QVBoxLayout;
    details->setSpacing(kSpacing);
    details->addWidget(scan::Heading(QStringLiteral("Selected Volume Information:")));
    information_ = new QPlainTextEdit;
    information_->setObjectName(QStringLiteral("Memo_Tobrin_RAW_PartitionInfo"));
    information_->setAccessibleName(QStringLiteral("Partition information"));
    information_->setReadOnly(true);
    information_->setTabChangesFocus(true);
    // Changes the document's default option rather than a cursor format, so the tab stops hold for
    // every later ShowInformation.
    QTextOption layout_option = information_->document()->defaultTextOption();
    layout_option.setTabs(InformationTabs(information_->font()));
    information_->document()->setDefaultTextOption(layout_option);
    details->addWidget(information_, 1);
    details->addWidget(scan::Heading(QStringLiteral("Tip:")));
    details->addWidget(scan::Muted(QStringLiteral("1. Select a damaged partition in the left pane.")));
    details->addWidget(scan::Muted(
        QStringLiteral("2. Click [Scan] to start finding all files and folders on the partition.")));
    columns->addLayout(details, 1);
    layout->addLayout(columns, 1);

    auto* cancel = scan::CancelButton(*this);
    scan_button_ = new PictureButton(QStringLiteral("Scan"), QStringLiteral("icon-scan"),
                                     ButtonStyle::primary);
    connect(scan_button_, &QPushButton::clicked, this, &TForm_Tobrin_RAW::OnScan);
    layout->addLayout(scan::ButtonRow({cancel, scan_button_}));
    return page;
}

// Each showing reads the disks' partition tables afresh into a context of its own.
void TForm_Tobrin_RAW::PrepareFirstPage() {
    // A fresh context on each showing; a null result leaves the tree empty through
    // FillPartitionTree.
    engine_ = shell::RawEngine::Start();
    FillPartitionTree();
    selection_.clear();
    // The fixed "nothing found" sentence replaces the five-line initial text only when no row was
    // read.
    ShowInformation(partitions_.empty() ? std::string(kNoPartitionText) : InitialInformationText());
}

// Disks that cannot be read leave the list empty: the tree then shows nothing
// to choose rather than the partitions of an earlier showing.
void TForm_Tobrin_RAW::FillPartitionTree() {
    // Either a missing engine or an unparsable list leaves partitions_ empty, as the comment above
    // says.
    const auto list = engine_ ? shell::ParsePartitionList(engine_->partition_list()) : std::nullopt;
    partitions_ = list ? std::move(list->rows) : std::vector<shell::PartitionRow>{};
    partitions_model_->SetTree(BuildPartitionTree(partitions_));
    // Expands every level so that each partition can be chosen without opening its disk first.
    partition_tree_->expandAll();
}

void TForm_Tobrin_RAW::hideEvent(QHideEvent* event) {
    ScanWindow::hideEvent(event);
    // Spontaneous hides come from the window system, such as a minimise, and keep the context and
    // the choice; hide() and close() do not return here.
    if (event->spontaneous()) return;
    // The context goes now unless a worker, preview or recovery still holds it.
    engine_.reset();
    partitions_.clear();
    selection_.clear();
}

void TForm_Tobrin_RAW::ChooseNode(const QModelIndex& node) {
    // A tree node that is not a partition makes selection_ empty, so a later Scan starts with
    // nothing chosen.
    selection_ = SelectionOfNode(partitions_model_->tree(), partitions_model_->NodeOf(node));
    // Any other node empties the selection but leaves the information shown.
    if (selection_.empty()) return;
    ShowInformation(PartitionInformation(selection_, partitions_));
}

void TForm_Tobrin_RAW::ShowInformation(const std::string& text) {
    information_->clear();
    // A one-blank first paragraph always precedes the text, so the box reads back as " \n"
    // followed by the text.
    information_->appendPlainText(QStringLiteral(" "));
    information_->appendPlainText(shell::ToQString(text));
}

// No check that a partition is chosen: without one the scan finds nothing.
void TForm_Tobrin_RAW::OnScan() {
    // Orphans are renamed into lost-files folders and every file type is kept, with no extension
    // filter.
    StartScan(selection_, {.rename_orphans = true, .all_files = true, .extensions = {}});
}

// The scan found nothing because it read nothing: the results alone would pass
// that off as an empty partition.
void TForm_Tobrin_RAW::ExplainAnUnreadPartition() {
    const auto scanned = session();
    // The message is skipped without a session, and also when the session has a source, that is
    // when the partition was read.
    if (!scanned || scanned->source()) return;
    const std::string& selection = scanned->source_name();
    // An empty source name means nothing was chosen. Otherwise the words after the first blank are
    // shown: "Harddisk0 Partition5 (Unknow_Type)" gives "Partition5 (Unknow_Type)". With no blank,
    // npos + 1 wraps to 0 and the whole name is kept.
    const QString text =
        selection.empty()
            ? QStringLiteral("No partition was chosen. Choose one in the left pane, then press Scan.")
            : shell::ToQString(selection.substr(selection.find(' ') + 1)) +
                  QStringLiteral(" could not be scanned: Tobrin rebuilds NTFS and FAT32 "
                                 "partitions, and found neither on it.");
    shell::prompts().Inform(this, text, windowTitle());
}

std::unique_ptr<scan::ScanWorker> TForm_Tobrin_RAW::MakeScanWorker(
    std::shared_ptr<scan::ScanSession> session, scan::ScanReports reports) {
    // The worker is built with the engine context of the showing that starts the scan, together
    // with the session and the reports it feeds.
    return std::make_unique<scan::Thread_Recovery_RAW_Scan>(std::move(session), engine_,
                                                            std::move(reports));
}

}  // namespace tobrin::raw
