// One scan window for every workflow. The base owns the scanning page (SET_B),
// the results page (SET_C), the initialising window, the Stop and Cancel rules,
// the tree building, folder and row clicks, and the hand-overs to preview, search
// and recovery. A workflow's window (deleted-file, e-mail, raw) derives from it
// and supplies its first page (SET_A), how a scan starts from that page, and its
// look (ScanWindowLook): list columns, re-scan caption, whether Preview is
// offered, its search workflow kind, whether its scans count files, its titles.
//
// A subclass:
//   1. passes its ScanWindowLook to the constructor, builds its first page and
//      hands it over with SetFirstPage;
//   2. resets that page in PrepareFirstPage, called on every showing;
//   3. on its Scan button checks its inputs and calls StartScan with what the
//      scan reads and how its lines are taken in (ScanOptions);
//   4. makes the worker of its kind in MakeScanWorker (Thread_Recovery_DFR_Scan,
//      Thread_Recovery_RAW_Scan).
#pragma once

#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_list_model.h"
#include "folder_tree.h"
#include "progress_sweep.h"
#include "scan_session.h"
#include "scan_workers.h"
#include "skin/skinned_window.h"
#include "worker.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTreeView;

namespace tobrin::shell {
class FolderTreeModel;
class PictureButton;
}  // namespace tobrin::shell

namespace tobrin::scan {

class RecoverWindow;
class TForm_Tobirn_Init_Scan;

// Asked when Escape would close a window whose results page lists a scan's files.
inline const QString kDiscardResultsText = QStringLiteral(
    "Close this window? The files this scan found will no longer be listed; listing them "
    "again takes a new scan.");

// The file chosen in the list for a preview: the row clicked last.
struct PreviewSelection {
    int index = -1;  // -1: none chosen
    QString name;
    bool too_large = false;
};

// What a preview needs to read file `index`'s bytes: the scan's source, held by
// the request (source->Read(index) on a worker; source->kind() says which engine:
// volume, source kind 1, or raw, source kind 2).
struct PreviewRequest {
    std::shared_ptr<shell::FileSource> source;
    std::uint32_t index = 0;
    QString name;
};

// What a search needs. `lines` are the opener's result lines, views into
// `session`'s model: hold the request while reading them. `clear` and `add_hit`
// run on the UI thread only; they do nothing once the opener is gone.
struct SearchRequest {
    std::shared_ptr<const ScanSession> session;
    std::span<const std::string_view> lines;
    int workflow_kind = 0;                               // 1 deleted-file, 2 raw, 4 e-mail
    std::function<void()> clear;                         // empties the opener's file list
    std::function<void(std::string_view line)> add_hit;  // appends a checked row
};

// What sets one workflow's scan window apart, fixed at construction.
struct ScanWindowLook {
    shell::WindowFrame frame;        // its title also captions the window's messages
    QString mode;                    // "DFR" or "RAW", in the controls' object names
    QString rescan_caption;          // "ReScan" or "Re-scan"
    bool offers_preview = true;      // a Preview button and rows that choose the file
    int search_kind = 1;             // the workflow kind handed to the search
    bool counts_files = false;       // volume scans: a file counter gives real progress
    shell::FileListOptions list;     // what the last cell holds and whether it shows
    std::vector<int> column_widths;  // in pixels, from "Index" on
    // The busy sweep played as folders appear while the file count is unknown.
    int sweep_steps = shell::ProgressSweep::kSteps;
    std::chrono::milliseconds sweep_step_time = shell::ProgressSweep::kStepTime;
};

class ScanWindow : public shell::SkinnedWindow {
    Q_OBJECT
  public:
    enum Page { SET_A, SET_B, SET_C };
    // How long the tree building may hold the event loop before yielding to it.
    static constexpr std::chrono::milliseconds kTreeBatch{8};
    // Starts the file counter of a scan with what it reads and the scan's own
    // estimate; returns the counter's started worker for the window to keep (and
    // join as it ends), or null. A window that counts files uses the filecount
    // library's (sc::StartFileCount) unless a test sets its own.
    using FileCounter = std::function<std::unique_ptr<Worker>(
        std::string source_name, std::shared_ptr<std::atomic<std::int32_t>> estimate)>;

    // Stops and joins every worker this window started.
    ~ScanWindow() override;

    Page page() const;
    const PreviewSelection& previewSelection() const { return preview_; }
    // The running or last scan; null before the first and after the window closed.
    std::shared_ptr<const ScanSession> session() const { return session_; }
    // That scan's lines that passed its type filter, and their distinct folders in
    // order of arrival; empty without a scan.
    std::span<const std::string_view> matchedLines() const;
    std::span<const std::string_view> folders() const;
    // The initialising window this window shows while a source opens; its own
    // unless the composition root hands it one.
    TForm_Tobirn_Init_Scan* initWindow();
    void SetInitWindow(TForm_Tobirn_Init_Scan* window) { init_window_ = window; }
    // Where Recover hands the checked files over.
    void SetRecoveryWindow(RecoverWindow* window) { recovery_window_ = window; }
    // Runs on the worker before each line is taken in (a test seam).
    void SetLineHook(LineHook hook) { line_hook_ = std::move(hook); }
    void SetFileCounter(FileCounter counter) { file_counter_ = std::move(counter); }

  signals:
    // The results page is shown: the tree is built and the first rows are listed.
    void scanFinished();
    // Preview with a file chosen that is not too large.
    void previewRequested(const PreviewRequest& request);
    // Search with at least one result line.
    void searchRequested(const SearchRequest& request);

  protected:
    ScanWindow(const ScanWindowLook& look, QWidget* parent);

    // The first page, the control that takes the focus when it shows, and its Scan
    // button (Enter presses it there).
    void SetFirstPage(QWidget* page, QWidget* first_focus, QPushButton* scan_button);
    // Lets go of the previous scan, empties the results, starts a session of
    // `source_name` with `options` on the worker MakeScanWorker makes, starts the
    // file counter, and shows the scanning page and the initialising window.
    void StartScan(std::string source_name, const ScanOptions& options);
    // The scan worker of this window's kind for `session`, not yet started.
    virtual std::unique_ptr<ScanWorker> MakeScanWorker(std::shared_ptr<ScanSession> session,
                                                       ScanReports reports) = 0;
    // Called on every showing, before the first page shows: reset it.
    virtual void PrepareFirstPage() {}
    void ShowPage(Page page);

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* BuildScanningPage();
    QWidget* BuildResultsPage();

    void OnStop();
    void OnRowClicked(const QModelIndex& index);
    void OnPreview();
    void OnSearch();
    void OnRecover();
    void HandOverToRecovery(std::vector<std::string> checked);

    void ShowProgress(const std::shared_ptr<ScanSession>& session, const ScanProgress& progress);
    void OnScanCompleted(const std::shared_ptr<ScanSession>& session);
    void BuildTreeBatch();
    void FinishResults();
    void MakeDriveCurrent();
    // Lets go of the running scan: it stops at its next line and shows nothing more.
    void LetGoOfScan();
    // The same, and empties the lists, as the window closes.
    void DropScan();
    void ReapWorkers();
    void Inform(const QString& text);

    const ScanWindowLook look_;
    QStackedWidget* pages_ = nullptr;
    QWidget* first_focus_ = nullptr;
    QPushButton* scan_button_ = nullptr;
    // Scanning.
    QPlainTextEdit* scanning_info_ = nullptr;
    QProgressBar* build_tree_bar_ = nullptr;
    shell::ProgressSweep* sweep_ = nullptr;
    shell::PictureButton* stop_button_ = nullptr;
    // Results.
    QTreeView* tree_view_ = nullptr;
    QTableView* list_view_ = nullptr;
    shell::FolderTreeModel* tree_model_ = nullptr;
    shell::FileListModel* list_model_ = nullptr;
    QLabel* status_label_ = nullptr;
    QCheckBox* select_all_ = nullptr;
    shell::PictureButton* recover_button_ = nullptr;
    TForm_Tobirn_Init_Scan* init_window_ = nullptr;
    RecoverWindow* recovery_window_ = nullptr;

    PreviewSelection preview_;
    std::string remembered_path_;

    // The current scan, and the workers of this and of abandoned scans.
    std::shared_ptr<ScanSession> session_;
    std::vector<std::unique_ptr<Worker>> workers_;
    LineHook line_hook_;
    FileCounter file_counter_;
    bool first_line_seen_ = false;
    // Tree building after a scan, in batches between turns of the event loop.
    shell::FolderTree building_tree_;
    std::size_t next_folder_ = 0;
    QTimer tree_batches_;
};

}  // namespace tobrin::scan

Q_DECLARE_METATYPE(tobrin::scan::PreviewRequest)
Q_DECLARE_METATYPE(tobrin::scan::SearchRequest)
