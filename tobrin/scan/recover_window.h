// "Recover Files": the checked files of a scan window, the directory they go to,
// and the writer's progress. Opened modally by a scan window for each recovery;
// one window serves both engines through the scan session's FileSource.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_list_model.h"
#include "recover_workers.h"
#include "scan_session.h"
#include "skin/skinned_window.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QTableView;

namespace tobrin::shell {
class PictureButton;
}  // namespace tobrin::shell

namespace tobrin::scan {

constexpr std::string_view kDirectoryText =
    "Please select a valid directory to save the recovered files before recovering.";
constexpr std::string_view kSameDiskText =
    "The target directory is on the disk being recovered. Writing there can overwrite the "
    "files you want back. Recover there anyway?";
constexpr std::string_view kStopRecoveryText =
    "Stop the recovery? The files recovered so far stay in the target directory.";
constexpr std::string_view kIdleProgressText = "Total Files: 0  Remain Files: 0 Current Recover: ";

// Whether `directory` lies on a file system of the block device `source_disk` is
// part of. An image file is never a disk: a target beside it is fine.
bool TargetOnSourceDisk(const std::string& source_disk, const std::string& directory);

// The window of either workflow; TForm_Tobirn_DFR_Recover and
// TForm_Tobirn_RAW_Recover below are its two kinds.
class RecoverWindow : public shell::SkinnedWindow {
    Q_OBJECT
  public:
    using SameDiskQuery =
        std::function<bool(const std::string& source_disk, const std::string& directory)>;

    ~RecoverWindow() override;

    // Called in this order before open(). The window lists the lines of `session`
    // whose indexes are checked, copies their files from its source, and holds the
    // session (its lines, its source and the engine context behind it) while it
    // is open and while its writer runs. `completion` unchecks the opener's list
    // after a recovery of every file.
    void PrepareRecovery(std::shared_ptr<const ScanSession> session,
                         std::function<void()> completion);
    void StartListBuilder(std::vector<std::string> checked_indexes);

    // Tests put their own disk-identity query in.
    void SetSameDiskQuery(SameDiskQuery query) { same_disk_ = std::move(query); }
    std::span<const std::string> LinesToRecover() const { return lines_; }
    bool IsWriting() const { return writing_; }

  signals:
    void listBuilt();
    // After a writer's completion, the window closed.
    void recoveryFinished();

  public slots:
    void done(int result) override;

  protected:
    // What sets the two kinds apart: the mode in the controls' object names ("DFR",
    // "RAW"), the "Index" column's width (0: the list's default), what the rows'
    // last cell holds (it is not shown), and the kind's named workers.
    struct Kind {
        QString mode;
        int index_width = 0;
        shell::LastCell last_cell;
        std::unique_ptr<ListBuilder> (*make_builder)(
            std::vector<std::string> checked_indexes, std::shared_ptr<const ScanSession> session,
            std::function<void(std::string_view)> add_line);
        std::unique_ptr<RecoveryWriter> (*make_writer)(std::string directory,
                                                       std::vector<std::string> lines,
                                                       std::shared_ptr<shell::FileSource> source,
                                                       WriterReports reports);
    };
    RecoverWindow(const Kind& kind, QWidget* parent);

    void showEvent(QShowEvent* event) override;

  private:
    void BuildBody();
    void Browse();
    void RecoverNow();
    void StartWriter(const std::string& directory);
    void AddLine(std::string_view line);
    void ShowProgress(std::size_t total, std::size_t remaining);
    // The writer ends after the file it is writing; what it wrote stays and is reported.
    void StopWriting();
    void WriterFinished();
    void SetWriting(bool writing);
    void StopListBuilder();
    void Reset();

    const Kind kind_;
    shell::FileListModel* list_model_ = nullptr;
    QTableView* list_ = nullptr;
    QLineEdit* directory_ = nullptr;
    shell::PictureButton* browse_ = nullptr;
    QLabel* progress_label_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
    shell::PictureButton* recover_now_ = nullptr;
    shell::PictureButton* stop_ = nullptr;

    // The last of each; a finished worker holds nothing until the next replaces it.
    std::unique_ptr<ListBuilder> builder_;
    std::unique_ptr<RecoveryWriter> writer_;
    bool writing_ = false;
    // Recover Now came while the list builder still ran: the writer's directory.
    std::optional<std::string> waiting_writer_;
    std::shared_ptr<const ScanSession> session_;
    std::function<void()> completion_;
    std::vector<std::string> lines_;  // to recover; appended only while no writer runs
    int progress_counter_ = 0;
    SameDiskQuery same_disk_ = TargetOnSourceDisk;
};

// The deleted-file and e-mail workflows' recovery window.
class TForm_Tobirn_DFR_Recover final : public RecoverWindow {
    Q_OBJECT
  public:
    explicit TForm_Tobirn_DFR_Recover(QWidget* parent = nullptr);
};

// The raw workflow's recovery window: the same over the raw engine's lines.
class TForm_Tobirn_RAW_Recover final : public RecoverWindow {
    Q_OBJECT
  public:
    explicit TForm_Tobirn_RAW_Recover(QWidget* parent = nullptr);
};

}  // namespace tobrin::scan
