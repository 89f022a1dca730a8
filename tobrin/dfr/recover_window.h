// "Recover Files": the checked files of a scan window, the directory they go to,
// and the writer's progress. Opened modally by a scan window for each recovery.
#pragma once

#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recover_workers.h"
#include "recovery_engine.h"
#include "skin/skinned_window.h"
#include "volscan.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QTableView;

namespace tobrin::shell {
class FileListModel;
class PictureButton;
class UiHandOff;
}  // namespace tobrin::shell

namespace tobrin::dfr {

constexpr std::string_view kDirectoryText =
    "Please select a valid directory to save the recovered files before recovering.";
constexpr std::string_view kSameDiskText =
    "The target directory is on the disk being recovered. Writing there can overwrite the "
    "files you want back. Recover there anyway?";
constexpr std::string_view kIdleProgressText = "Total Files: 0  Remain Files: 0 Current Recover: ";

// Whether `directory` lies on a file system of the block device `source_disk` is
// part of. An image file is never a disk: a target beside it is fine.
bool TargetOnSourceDisk(const std::string& source_disk, const std::string& directory);

class TForm_Tobirn_DFR_Recover : public shell::SkinnedWindow {
    Q_OBJECT
  public:
    using SameDiskQuery = std::function<bool(const std::string& source_disk,
                                             const std::string& directory)>;

    explicit TForm_Tobirn_DFR_Recover(QWidget* parent = nullptr);
    ~TForm_Tobirn_DFR_Recover() override;

    // Called in this order before exec(). The source lines (the opener's matched
    // lines) and the context stay alive and unchanged while the window is open (the
    // list builder is done with the lines once the window has closed);
    // `completion` unchecks the opener's list after a recovery of every file.
    // The volume name ("C:") tells which disk the files come from; when empty it is
    // taken from the lines' folders.
    void PrepareRecovery(std::span<const std::string_view> source_lines, VolscanContext* context,
                         std::function<void()> completion, std::string volume_name = {});
    // The same with any engine (the raw workflow's).
    void PrepareRecovery(std::span<const std::string_view> source_lines,
                         std::shared_ptr<RecoveryEngine> engine, std::function<void()> completion);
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
    void showEvent(QShowEvent* event) override;

  private:
    void BuildBody();
    void Browse();
    void RecoverNow();
    void AddLine(std::string_view line);
    void ShowProgress(std::size_t total, std::size_t remaining);
    void WriterFinished(const RecoveryTally& tally);
    void SetWriting(bool writing);
    void StopListBuilder();
    void Reset();

    shell::FileListModel* list_model_ = nullptr;
    QTableView* list_ = nullptr;
    QLineEdit* directory_ = nullptr;
    shell::PictureButton* browse_ = nullptr;
    QLabel* progress_label_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
    shell::PictureButton* recover_now_ = nullptr;

    // One hand-off per worker: the builder and the writer may run at once.
    shell::UiHandOff* builder_hand_off_ = nullptr;
    shell::UiHandOff* writer_hand_off_ = nullptr;
    QPointer<Thread_Recovery_DFR_Recover_Init> builder_;
    QPointer<Thread_Recovery_DFR_Recover_Files> writer_;
    std::shared_ptr<std::atomic<bool>> builder_stop_;

    std::span<const std::string_view> source_lines_;
    std::shared_ptr<RecoveryEngine> engine_;
    std::function<void()> completion_;
    std::vector<std::string> lines_;  // to recover; appended only while no writer runs
    int progress_counter_ = 0;
    bool writing_ = false;
    SameDiskQuery same_disk_ = TargetOnSourceDisk;
};

}  // namespace tobrin::dfr
