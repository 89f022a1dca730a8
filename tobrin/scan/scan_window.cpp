/*
 * Runs a scan window through three pages: the subclass's setup page, the scanning page with live
 * progress, and the results page with a folder tree and a checkable file list. `StartScan` creates
 * a fresh `ScanSession` and starts a scan worker, plus a file counter when the look asks for one.
 * Their progress and completion return as queued calls tagged with their session, so reports of a
 * session the window has let go of are ignored. On completion the folder tree is built in timed
 * batches, then the list is filled and the results page shown. Preview, search and recovery
 * receive the session or its source, which keeps them alive past the window's own hold.
 */
#include "scan_window.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "folder_tree_model.h"
#include "init_scan_window.h"
#include "page_parts.h"
#include "progress_sweep.h"
#include "prompts.h"
#include "qt_text.h"
#include "recover_window.h"
#include "scan_results_view.h"
#include "shared_functions.h"
#include "skin/picture_button.h"
#include "skin/skin.h"
#include "statistic_file.h"

namespace tobrin::scan {
namespace {

using shell::ButtonStyle;
using shell::PictureButton;
using shell::skin::kSpacing;

const QString kScanTip = QStringLiteral(
    "Program is scanning for lost data. The scan time largely depends on the amount of data in "
    "the volume. It may take you a few minutes, please wait patiently.\r\n\r\n");

// A control's object name in the window's mode: "PBar_Tobrin_DFR_BuildTree".
QString ObjectName(const char* pattern, const QString& mode) {
    return QString::fromLatin1(pattern).arg(mode);
}

}  // namespace

ScanWindow::ScanWindow(const ScanWindowLook& look, QWidget* parent)
    : SkinnedWindow(look.frame, parent), look_(look) {
    // Registering these types lets `PreviewRequest` and `SearchRequest` travel through signals,
    // queued connections included.
    qRegisterMetaType<PreviewRequest>();
    qRegisterMetaType<SearchRequest>();
    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget;
    pages_->setObjectName(ObjectName("Notebook_Tobrin_%1", look_.mode));
    // The page order matches the `Page` values, since `page()` casts the current index to `Page`;
    // the placeholder holds index `SET_A` until `SetFirstPage` swaps it.
    pages_->addWidget(new QWidget);  // the subclass's first page takes its place
    pages_->addWidget(BuildScanningPage());
    pages_->addWidget(BuildResultsPage());
    layout->addWidget(pages_);
    // With a zero interval, `BuildTreeBatch` runs again whenever the event loop has handled its
    // pending events, so the window stays responsive while the tree is built.
    tree_batches_.setInterval(0);
    connect(&tree_batches_, &QTimer::timeout, this, &ScanWindow::BuildTreeBatch);
    // Without this, `file_counter_` stays empty, no estimate is ever set, and the bar only sweeps.
    if (look_.counts_files) {
        file_counter_ = [](std::string volume_name,
                           std::shared_ptr<std::atomic<std::int32_t>> estimate) {
            return sc::StartFileCount(std::move(volume_name), std::move(estimate));
        };
    }
}

ScanWindow::~ScanWindow() {
    // `DropScan` comes first, so the session's `keep_going` is 0 before the workers are waited
    // for.
    DropScan();
    // Each worker is told to stop and waited for, so no engine call outlives the window.
    workers_.clear();
}

void ScanWindow::SetFirstPage(QWidget* page, QWidget* first_focus, QPushButton* scan_button) {
    page->setObjectName(QStringLiteral("SET_A"));
    QWidget* placeholder = pages_->widget(SET_A);
    // The new page is inserted before the placeholder is removed, so it lands at `SET_A` and the
    // other pages keep their indexes. `removeWidget` does not delete, hence the explicit `delete`.
    pages_->insertWidget(SET_A, page);
    pages_->removeWidget(placeholder);
    delete placeholder;
    first_focus_ = first_focus;
    scan_button_ = scan_button;
}

QWidget* ScanWindow::BuildScanningPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("SET_B"));
    auto* layout = PageLayout(page);
    layout->addWidget(Heading(QStringLiteral("Scanning files/folders status")));
    scanning_info_ = new QPlainTextEdit;
    scanning_info_->setObjectName(ObjectName("Memo_Tobirn_%1_ScanningInfo", look_.mode));
    scanning_info_->setAccessibleName(QStringLiteral("Scanning files/folders status"));
    scanning_info_->setReadOnly(true);
    scanning_info_->setTabChangesFocus(true);
    // The text's short labels take two tabs and the longer ones one: with a stop
    // just past the short ones, every colon lines up at the second stop.
    const QFontMetrics metrics(scanning_info_->font());
    scanning_info_->setTabStopDistance(
        std::max(metrics.horizontalAdvance(QStringLiteral("File Name")),
                 metrics.horizontalAdvance(QStringLiteral("File Size"))) +
        2);
    layout->addWidget(scanning_info_, 1);
    layout->addWidget(Heading(QStringLiteral("Building files/folders tree...")));
    build_tree_bar_ = new QProgressBar;
    build_tree_bar_->setObjectName(ObjectName("PBar_Tobrin_%1_BuildTree", look_.mode));
    build_tree_bar_->setAccessibleName(QStringLiteral("Building files/folders tree..."));
    build_tree_bar_->setTextVisible(false);
    build_tree_bar_->setValue(0);
    // The sweep animates the bar while no file estimate is known; `ShowProgress` stops it once one
    // arrives.
    sweep_ = new shell::ProgressSweep(*build_tree_bar_, look_.sweep_steps, look_.sweep_step_time);
    layout->addWidget(build_tree_bar_);
    layout->addWidget(Heading(QStringLiteral("Tip:")));
    layout->addWidget(Muted(kScanTip));
    // Cancel closes at once: the worker ends at its next line, nothing waits for it.
    auto* cancel = CancelButton(*this);
    stop_button_ = new PictureButton(QStringLiteral("Stop"), {}, ButtonStyle::primary);
    connect(stop_button_, &QPushButton::clicked, this, &ScanWindow::OnStop);
    layout->addLayout(ButtonRow({cancel, stop_button_}));
    return page;
}

QWidget* ScanWindow::BuildResultsPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("SET_C"));
    auto* layout = PageLayout(page);
    auto* splitter = new QSplitter(Qt::Horizontal);
    // Neither the tree nor the list can be dragged down to nothing.
    splitter->setChildrenCollapsible(false);
    tree_model_ = new shell::FolderTreeModel(this);
    tree_model_->SetImages({shell::skin::Icon(QStringLiteral("icon-folder"))});
    tree_view_ = new QTreeView;
    tree_view_->setObjectName(ObjectName("TreeView_Tobirn_%1_ScanedFilesList", look_.mode));
    tree_view_->setAccessibleName(QStringLiteral("Folders"));
    tree_view_->setHeaderHidden(true);
    tree_view_->setModel(tree_model_);
    // Lets `eventFilter` see the tree's keys before the view handles them; the list is filtered
    // the same way.
    tree_view_->installEventFilter(this);
    list_model_ = new shell::FileListModel(look_.list, this);
    list_view_ = new QTableView;
    list_view_->setObjectName(ObjectName("ListView_Tobrin_%1_ScanedFiles", look_.mode));
    list_view_->setAccessibleName(QStringLiteral("Files"));
    list_view_->setModel(list_model_);
    list_view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_view_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_view_->verticalHeader()->hide();
    // Row height is three spacing units, matching the rest of the skin.
    list_view_->verticalHeader()->setDefaultSectionSize(3 * kSpacing);
    list_view_->setWordWrap(false);
    // Tab leaves the list for the next control instead of walking its cells.
    list_view_->setTabKeyNavigation(false);
    list_view_->installEventFilter(this);
    for (std::size_t column = 0; column < look_.column_widths.size(); ++column) {
        list_view_->setColumnWidth(static_cast<int>(column), look_.column_widths[column]);
    }
    // The last column takes what the list has left, so its caption is not cut.
    list_view_->horizontalHeader()->setStretchLastSection(true);
    splitter->addWidget(tree_view_);
    splitter->addWidget(list_view_);
    // The initial split between tree and list, in pixels; the splitter adjusts them to its actual
    // width.
    splitter->setSizes({200, 568});
    layout->addWidget(splitter, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(kSpacing);
    auto* preview = new PictureButton(QStringLiteral("Preview"), QStringLiteral("icon-preview"),
                                      ButtonStyle::action);
    // Hidden when the look offers no preview; the row-choice signals below are then not connected
    // either.
    preview->setVisible(look_.offers_preview);
    // No fixed accessible name: a screen reader hears the label's current text.
    status_label_ = new QLabel;
    status_label_->setObjectName(ObjectName("Label_Tobrin_%1_FoundStateTip", look_.mode));
    status_label_->setWordWrap(true);
    status_label_->setFont(shell::skin::Font(shell::skin::TextSize::small));
    auto* search = new PictureButton(QStringLiteral("Search"), QStringLiteral("icon-search"),
                                     ButtonStyle::action);
    select_all_ = new QCheckBox(QStringLiteral("Select/Unselect all"));
    select_all_->setObjectName(ObjectName("CheckBox_Tobrin_%1_SelAll", look_.mode));
    select_all_->setAccessibleName(select_all_->text());
    row->addWidget(preview);
    row->addWidget(status_label_, 1);
    row->addWidget(search);
    row->addWidget(select_all_);
    layout->addLayout(row);

    auto* cancel = CancelButton(*this);
    auto* rescan = new PictureButton(look_.rescan_caption, {}, ButtonStyle::action);
    recover_button_ = new PictureButton(QStringLiteral("Recover"), QStringLiteral("icon-recover"),
                                        ButtonStyle::primary);
    layout->addLayout(ButtonRow({cancel, rescan, recover_button_}));

    // The folder under the cursor is the one listed, however the cursor got there:
    // a click, or the arrow keys.
    connect(tree_view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                const shell::ScanResultsView view{*tree_model_, *list_model_, *select_all_,
                                                  remembered_path_};
                shell::ShowNodeFiles(view, index, matchedLines());
            });
    if (look_.offers_preview) {
        // Clicking the row that is already current does not change the current row, so the click
        // signal covers that case. A click on another row triggers both signals, and
        // `OnRowClicked` simply sets the same values again.
        connect(list_view_, &QTableView::clicked, this, &ScanWindow::OnRowClicked);
        // The keyboard chooses the file too: the row it moves to counts as clicked.
        connect(list_view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex& current) { OnRowClicked(current); });
    }
    shell::ConnectSelectAll(*select_all_, *list_model_);
    connect(preview, &QPushButton::clicked, this, &ScanWindow::OnPreview);
    connect(search, &QPushButton::clicked, this, &ScanWindow::OnSearch);
    // Going back to the setup page keeps the session and results; the next `StartScan` replaces
    // them.
    connect(rescan, &QPushButton::clicked, this, [this] { ShowPage(SET_A); });
    connect(recover_button_, &QPushButton::clicked, this, &ScanWindow::OnRecover);
    return page;
}

TForm_Tobirn_Init_Scan* ScanWindow::initWindow() {
    // Created on first use, parented to this window, and reused by every later scan.
    if (!init_window_) init_window_ = new TForm_Tobirn_Init_Scan(this);
    return init_window_;
}

ScanWindow::Page ScanWindow::page() const {
    return static_cast<Page>(pages_->currentIndex());
}

std::span<const std::string_view> ScanWindow::matchedLines() const {
    if (!session_) return {};
    return session_->model().MatchedLines();
}

std::span<const std::string_view> ScanWindow::folders() const {
    if (!session_) return {};
    return session_->model().Folders();
}

void ScanWindow::ShowPage(Page page) {
    pages_->setCurrentIndex(page);
    // Enter presses the scan button on the setup page and Recover on the results page.
    if (scan_button_) scan_button_->setDefault(page == SET_A);
    recover_button_->setDefault(page == SET_C);
    QWidget* first = page == SET_A   ? first_focus_
                     : page == SET_B ? static_cast<QWidget*>(stop_button_)
                                     : static_cast<QWidget*>(tree_view_);
    // The setup page has a focus target only after `SetFirstPage` gave one.
    if (first) first->setFocus();
}

void ScanWindow::showEvent(QShowEvent* event) {
    SkinnedWindow::showEvent(event);
    // Only a show requested by the program resets the first page and the chosen preview; a
    // spontaneous show from the window system keeps them.
    if (event->spontaneous()) return;
    PrepareFirstPage();
    preview_ = {};
    ShowPage(SET_A);
}

void ScanWindow::hideEvent(QHideEvent* event) {
    SkinnedWindow::hideEvent(event);
    // A spontaneous hide, such as a minimise, keeps the scan; a hide requested by the program
    // drops it.
    if (!event->spontaneous()) DropScan();
}

void ScanWindow::keyPressEvent(QKeyEvent* event) {
    // Escape is easily pressed by mistake; the results it would throw away took a scan.
    const QPointer<ScanWindow> alive(this);
    // Escape reaches the base class only when the user confirms and the window still exists after
    // the question; otherwise the key is swallowed.
    if (event->key() == Qt::Key_Escape && page() == SET_C && !matchedLines().empty() &&
        (!shell::prompts().Confirm(this, kDiscardResultsText, false) || !alive)) {
        event->accept();
        return;
    }
    SkinnedWindow::keyPressEvent(event);
}

bool ScanWindow::eventFilter(QObject* watched, QEvent* event) {
    // Events other than key presses give key 0, which matches neither test below.
    const int key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event)->key() : 0;
    // Return in the tree has already listed its folder; it must not press Recover.
    if (watched == tree_view_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) return true;
    // Space toggles the check box of the current row, whichever cell has the focus.
    if (watched == list_view_ && key == Qt::Key_Space) {
        const QModelIndex current = list_view_->currentIndex();
        // With no current row, Space is not taken and goes on to the list itself.
        if (!current.isValid()) return false;
        const QModelIndex check =
            list_model_->index(current.row(), shell::FileListModel::kIndexColumn);
        const bool checked = list_model_->IsChecked(static_cast<std::size_t>(current.row()));
        // The check sits in the index column whichever cell is current; toggling through `setData`
        // goes through the model's normal check path.
        list_model_->setData(check, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        return true;
    }
    return SkinnedWindow::eventFilter(watched, event);
}

void ScanWindow::StartScan(std::string source_name, const ScanOptions& options) {
    // Old rows, the Select all box, the status text, the bar and the chosen preview are cleared
    // before the old session is dropped.
    list_model_->Fill({});
    select_all_->setChecked(false);
    scanning_info_->clear();
    build_tree_bar_->setValue(0);
    preview_ = {};
    LetGoOfScan();
    // Only finished workers are removed; one still leaving the engine stays in `workers_` until a
    // later reap or the window's destruction.
    ReapWorkers();
    // The previous scan's source goes with its session, here or, when its worker
    // is still leaving the engine, as that worker ends.
    session_ = std::make_shared<ScanSession>(std::move(source_name), options);
    first_line_seen_ = false;
    ScanReports reports;
    reports.progress = [this](std::shared_ptr<ScanSession> session, ScanProgress progress) {
        // The call is queued onto this window's thread wherever the worker calls it. With `this`
        // as context, a call still queued when the window is destroyed is not run.
        QMetaObject::invokeMethod(
            this,
            [this, session = std::move(session), progress = std::move(progress)] {
                ShowProgress(session, progress);
            },
            Qt::QueuedConnection);
    };
    reports.completion = [this](std::shared_ptr<ScanSession> session) {
        QMetaObject::invokeMethod(
            this, [this, session = std::move(session)] { OnScanCompleted(session); },
            Qt::QueuedConnection);
    };
    // The line hook passes through to the worker unchanged.
    reports.line_hook = line_hook_;
    auto worker = MakeScanWorker(session_, std::move(reports));
    worker->start();
    workers_.push_back(std::move(worker));
    if (file_counter_) {
        // The counter receives the session's own estimate, so a late count of an earlier scan
        // cannot move this scan's bar; a null counter is not kept.
        if (auto counter = file_counter_(session_->source_name(), session_->estimate())) {
            workers_.push_back(std::move(counter));
        }
    }
    ShowPage(SET_B);
    // The init window is given a check for the first line; `ShowProgress` sets that flag and
    // finishes the init window when the first report arrives.
    initWindow()->Start(this, [this] { return first_line_seen_; });
}

void ScanWindow::ShowProgress(const std::shared_ptr<ScanSession>& session,
                              const ScanProgress& progress) {
    // Reports from a replaced session, or any arriving after tree building began, are ignored.
    if (session != session_ || tree_batches_.isActive()) return;
    if (!first_line_seen_) {
        first_line_seen_ = true;
        initWindow()->Finish();
    }
    scanning_info_->setPlainText(progress.info_text);
    // A relaxed load is enough, because only the displayed number depends on it.
    const std::int32_t estimate = session->estimate()->load(std::memory_order_relaxed);
    if (estimate > 0) {
        if (sweep_->playing()) sweep_->Stop();
        if (build_tree_bar_->maximum() != estimate) build_tree_bar_->setMaximum(estimate);
        // An estimate below the count leaves the bar full rather than stale.
        build_tree_bar_->setValue(static_cast<int>(std::min<std::uint64_t>(
            progress.records_received, static_cast<std::uint64_t>(estimate))));
    } else if (progress.new_folder) {
        // Without an estimate, each report of a new folder keeps the sweep going.
        sweep_->Play();
    }
}

void ScanWindow::OnScanCompleted(const std::shared_ptr<ScanSession>& session) {
    if (session != session_) return;  // a scan the window has let go of
    // "Are you sure to stop the scan?" has nothing left to stop.
    shell::prompts().DismissQuestion(this);
    sweep_->Stop();
    const auto folders = session_->model().Folders();
    // From here the bar counts folders added to the tree instead of records.
    build_tree_bar_->setMaximum(static_cast<int>(folders.size()));
    build_tree_bar_->setValue(0);
    tree_model_->Clear();
    // The tree is built apart from the model and handed to it once in `FinishResults`, so the view
    // does not redraw on every folder.
    building_tree_.Clear();
    next_folder_ = 0;
    tree_batches_.start();
}

void ScanWindow::BuildTreeBatch() {
    // `session_` is set whenever this runs: `LetGoOfScan` resets it and stops the timer within one
    // call, and `OnScanCompleted` starts the timer only for the current session.
    const auto folders = session_->model().Folders();
    QElapsedTimer batch;
    batch.start();
    // Folders are added until the batch time is used up, and the rest wait for the next timeout.
    while (next_folder_ < folders.size() && batch.elapsed() < kTreeBatch.count()) {
        shell::AddFolderPath(building_tree_, folders[next_folder_], 0);
        ++next_folder_;
    }
    // Shows one less than the folders added. Example: after 4 of 10 folders the bar shows 3 of 10.
    build_tree_bar_->setValue(static_cast<int>(next_folder_ > 0 ? next_folder_ - 1 : 0));
    if (next_folder_ < folders.size()) return;
    tree_batches_.stop();
    FinishResults();
}

void ScanWindow::FinishResults() {
    tree_model_->SetTree(std::move(building_tree_));
    // Reset explicitly, because the moved-from tree's contents are not relied on.
    building_tree_ = {};
    if (tree_model_->rowCount() > 0) tree_view_->expand(tree_model_->index(0, 0));
    // The remembered path is cleared, then set again by `MakeDriveCurrent` when a drive node
    // exists.
    remembered_path_.clear();
    shell::FillFileList(*list_model_, matchedLines());
    MakeDriveCurrent();
    scanning_info_->clear();
    build_tree_bar_->setValue(0);
    // Finished here too, for a scan whose first line never arrived.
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

// The drive's node lists every line, as the list does now: it becomes the current
// node, open, without listing them again, and the arrow keys go on from there.
void ScanWindow::MakeDriveCurrent() {
    // The first root whose path is a drive becomes current; with none, nothing is made current and
    // the remembered path stays empty.
    for (int row = 0; row < tree_model_->rowCount(); ++row) {
        const QModelIndex root = tree_model_->index(row, 0);
        const std::string path = shell::NodePath(*tree_model_, root);
        if (!shell::IsDrivePath(path)) continue;
        remembered_path_ = path;
        tree_view_->setCurrentIndex(root);
        tree_view_->expand(root);
        return;
    }
}

void ScanWindow::OnStop() {
    const QPointer<ScanWindow> alive(this);
    // The worker is asked to stop only after confirmation and only if the window survived the
    // question.
    if (!shell::prompts().Confirm(this, QStringLiteral("Are you sure to stop the scan?"), false) ||
        !alive) {
        return;
    }
    // The session may have been dropped while the question was open. Clearing the flag only asks
    // the worker to end; it reads the flag and ends on its own.
    if (session_) session_->keep_going().store(0);
}

void ScanWindow::LetGoOfScan() {
    // The flag is cleared before the window lets go, so the worker, which holds its own reference,
    // stops while later reports fail the session check.
    if (session_) session_->keep_going().store(0);
    session_.reset();
    tree_batches_.stop();
    building_tree_ = {};
    sweep_->Stop();
    if (init_window_) init_window_->Finish();
}

void ScanWindow::DropScan() {
    LetGoOfScan();
    list_model_->Fill({});
    tree_model_->Clear();
}

void ScanWindow::ReapWorkers() {
    // Only finished workers are removed, so reaping never waits on one still running.
    std::erase_if(workers_, [](const auto& worker) { return worker->isFinished(); });
}

void ScanWindow::Inform(const QString& text) {
    shell::prompts().Inform(this, text, look_.frame.title);
}

void ScanWindow::OnRowClicked(const QModelIndex& index) {
    if (!index.isValid()) return;
    const auto row = static_cast<std::size_t>(index.row());
    using Column = shell::FileListModel::Column;
    const std::string index_text = list_model_->CellText(row, Column::kIndexColumn);
    // When the index cell does not parse, the earlier choice stays as it was.
    std::int64_t file_index = -1;
    if (!shell::ParseInt64(shell::Trim(index_text), file_index)) return;
    preview_.index = static_cast<int>(file_index);
    preview_.name = shell::ToQString(shell::Trim(list_model_->CellText(row, Column::kNameColumn)));
    // Whether preview is allowed is decided from the size column's text against `kPreviewLimitMb`.
    preview_.too_large = shell::IsTooLargeForPreview(
        shell::Trim(list_model_->CellText(row, Column::kSizeColumn)), shell::kPreviewLimitMb);
}

void ScanWindow::OnPreview() {
    // The index is negative until a row is chosen; `showEvent` and `StartScan` reset it.
    if (preview_.index < 0) {
        Inform(
            QStringLiteral("Deleted file not specified. Please select a file to preview in "
                           "the list above first."));
        return;
    }
    if (preview_.too_large) {
        Inform(QStringLiteral(
            "The file is too large for preview.\r\nWe suggest you recover it first and then "
            "check whether it is the correct one you wish to recover."));
        return;
    }
    // Nothing happens without a session or with a source that could not be opened.
    if (!session_ || !session_->source()) return;
    emit previewRequested(
        {session_->source(), static_cast<std::uint32_t>(preview_.index), preview_.name});
}

void ScanWindow::OnSearch() {
    if (matchedLines().empty()) return;
    QPointer<ScanWindow> self(this);
    // The search gets the session and two callbacks guarded by a `QPointer`, so results arriving
    // after the window is gone are dropped. The first callback clears the list and the second adds
    // a row per line.
    emit searchRequested({session_, matchedLines(), look_.search_kind,
                          [self] {
                              if (self) self->list_model_->Fill({});
                          },
                          [self](std::string_view line) {
                              if (self) shell::AddFileRow(*self->list_model_, line, true);
                          }});
}

void ScanWindow::OnRecover() {
    // Rows are collected by their index text; with none checked, the user is told and nothing
    // opens.
    std::vector<std::string> checked = shell::CheckedIndexes(*list_model_);
    if (checked.empty()) {
        Inform(
            QStringLiteral("0 file checked, please check files which you want to recover first."));
        return;
    }
    HandOverToRecovery(std::move(checked));
}

// The recovery window holds the session, its lines and its source while it is
// open; it is modal, so no scan of this window starts meanwhile.
void ScanWindow::HandOverToRecovery(std::vector<std::string> checked) {
    // Without a recovery window or a session, Recover does nothing.
    if (!recovery_window_ || !session_) return;
    // After a full recovery the list and the Select all box are unchecked, unless the window is
    // gone by then.
    recovery_window_->PrepareRecovery(session_, [self = QPointer<ScanWindow>(this)] {
        if (!self) return;
        shell::UncheckAll(*self->list_model_);
        self->select_all_->setChecked(false);
    });
    // The recovery window is prepared first and the list builder started second, as
    // `RecoverWindow` requires, and only then opened.
    recovery_window_->StartListBuilder(std::move(checked));
    recovery_window_->open();
}

}  // namespace tobrin::scan
