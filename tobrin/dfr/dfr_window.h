// The deleted-file recovery window: choice of volume and file types, the scan
// with its live statistics, and the results as a folder tree and a file list.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folder_tree.h"
#include "scan_worker.h"
#include "skin/skinned_window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QStackedWidget;
class QTableView;
class QTreeView;

namespace tobrin::shell {
class FileListModel;
class FolderTreeModel;
class PictureButton;
class ProgressSweep;
}  // namespace tobrin::shell

namespace tobrin::dfr {

class TForm_Tobirn_Init_Scan;
class TForm_Tobirn_DFR_Recover;

// The file chosen in the list for a preview.
struct PreviewSelection {
    int index = -1;  // -1: none chosen
    QString name;
    bool too_large = false;
};

class TForm_Tobrin_DFR : public shell::SkinnedWindow {
    Q_OBJECT
  public:
    enum Page { SET_A, SET_B, SET_C };
    enum TypePage { kDefaultTypes, kCustomTypes };
    static constexpr int kNoGroup = 255;
    // How long the tree building may hold the event loop before yielding to it.
    static constexpr std::chrono::milliseconds kTreeBatch{8};

    explicit TForm_Tobrin_DFR(QWidget* parent = nullptr);
    ~TForm_Tobrin_DFR() override;

    // Which type selection the next showing offers: the type buttons or the text box.
    void SetTypeSelectionPage(int page);

    Page page() const;
    int chosenGroup() const { return chosen_group_; }
    const PreviewSelection& previewSelection() const { return preview_; }
    // The lines of the running or last scan that passed its type filter.
    std::span<const std::string_view> matchedLines() const;
    // The distinct folders of those lines, in order of arrival.
    std::span<const std::string_view> folders() const;
    // The volume context of the last scan, for preview and recovery; null when none.
    VolscanContext* volumeContext() const;
    // The initialising window this window shows while a volume opens; its own
    // unless the composition root hands it one.
    TForm_Tobirn_Init_Scan* initWindow();
    void SetInitWindow(TForm_Tobirn_Init_Scan* window) { init_window_ = window; }
    // Where Recover hands the checked files over.
    void SetRecoveryWindow(TForm_Tobirn_DFR_Recover* window) { recovery_window_ = window; }
    // Runs on the worker before each line is taken in (a test seam).
    void SetLineHook(Thread_Recovery_DFR_Scan::LineHook hook) { line_hook_ = std::move(hook); }
    // Starts the file counter of a scan: the volume name and the scan's own estimate.
    using FileCounter =
        std::function<void(std::string volume_name, std::shared_ptr<std::atomic<std::int32_t>>)>;
    void SetFileCounter(FileCounter counter) { file_counter_ = std::move(counter); }

  signals:
    // The results page is shown: the tree is built and the first rows are listed.
    void scanFinished();
    // Preview and search open their own windows; the composition root wires them.
    void previewRequested(const PreviewSelection& selection);
    void searchRequested();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* BuildVolumePage();
    QWidget* BuildDefaultTypePage();
    QWidget* BuildCustomTypePage();
    QWidget* BuildScanningPage();
    QWidget* BuildResultsPage();
    void FillDriveChooser();
    void SelectDriveC();
    void ShowPage(Page page);

    void ChooseGroup(int group);
    void OnHover(int group, bool inside);
    void OnAllFilesToggled(bool checked);
    void OnScan();
    void StartScan(const std::string& volume_name, bool all_files);
    void OnStop();
    void OnCancelScan();
    void OnRowClicked(const QModelIndex& index);
    void OnPreview();
    void OnSearch();
    void OnRecover();
    void HandOverToRecovery(const std::vector<std::string>& checked);

    void ShowProgress(const std::shared_ptr<ScanSession>& session, const ScanProgress& progress);
    void OnScanCompleted(const std::shared_ptr<ScanSession>& session);
    void BuildTreeBatch();
    void FinishResults();
    // Lets go of the running scan: it stops at its next line and shows nothing more.
    void LetGoOfScan();
    // The same, and empties the lists, as the window closes.
    void DropScan();
    void ReapWorkers();

    // Volume and type choice.
    QStackedWidget* pages_ = nullptr;
    QComboBox* volume_chooser_ = nullptr;
    QStackedWidget* type_pages_ = nullptr;
    std::vector<shell::PictureButton*> type_buttons_;
    QLabel* type_indicator_ = nullptr;
    QLabel* hover_tip_ = nullptr;
    QLabel* type_tip_ = nullptr;
    QLineEdit* custom_formats_ = nullptr;
    QCheckBox* all_files_ = nullptr;
    shell::PictureButton* scan_button_ = nullptr;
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
    TForm_Tobirn_DFR_Recover* recovery_window_ = nullptr;

    int type_page_ = kDefaultTypes;
    int chosen_group_ = kNoGroup;
    std::vector<std::string> extensions_;
    PreviewSelection preview_;
    std::string remembered_path_;

    // The current scan, and the workers of this and of abandoned scans.
    std::shared_ptr<ScanSession> session_;
    std::vector<std::unique_ptr<Thread_Recovery_DFR_Scan>> workers_;
    Thread_Recovery_DFR_Scan::LineHook line_hook_;
    FileCounter file_counter_;
    bool first_line_seen_ = false;
    // Tree building after a scan, in batches between turns of the event loop.
    shell::FolderTree building_tree_;
    std::size_t next_folder_ = 0;
    QTimer tree_batches_;
};

}  // namespace tobrin::dfr

Q_DECLARE_METATYPE(tobrin::dfr::PreviewSelection)
