// The windows of the raw (Ultimate Recovery) workflow: the start window and the
// raw window, the scan window over the raw engine with its partition choice as
// first page. Its recovery window is scan::TForm_Tobirn_RAW_Recover.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "file_source.h"
#include "partition_list.h"
#include "scan_window.h"
#include "skin/skinned_window.h"

class QModelIndex;
class QPlainTextEdit;
class QTreeView;

namespace tobrin::shell {
class FolderTreeModel;
class PictureButton;
}  // namespace tobrin::shell

namespace tobrin::raw {

// "Tobrin RAW For Start": opened from the main window. "Go Scan" and the large
// disk picture ("Go Scan disk") ask for the raw window and close this one.
class TForm_Tobrin_RAW_Start : public shell::SkinnedWindow {
    Q_OBJECT
  public:
    explicit TForm_Tobrin_RAW_Start(QWidget* parent = nullptr);

  signals:
    void goScanClicked();

  private:
    void GoScan();
};

// "Tobrin For RAW": the partitions of every disk, the raw scan of the chosen one
// and its results. From showing to closing it holds one context of the raw
// engine; every scan, preview and recovery reads through it and holds it too, so
// it goes with the last of them.
class TForm_Tobrin_RAW : public scan::ScanWindow {
    Q_OBJECT
  public:
    explicit TForm_Tobrin_RAW(QWidget* parent = nullptr);

    // "Harddisk0 Partition1 (D:\)" while a partition node was the last chosen;
    // empty otherwise. A scan reads the partition it names.
    const std::string& selection() const { return selection_; }
    // The raw engine context of this showing; null while the window is closed.
    const std::shared_ptr<shell::RawEngine>& engine() const { return engine_; }

  protected:
    std::unique_ptr<scan::ScanWorker> MakeScanWorker(std::shared_ptr<scan::ScanSession> session,
                                                     scan::ScanReports reports) override;
    void PrepareFirstPage() override;
    void hideEvent(QHideEvent* event) override;

  private:
    QWidget* BuildPartitionPage();
    void FillPartitionTree();
    void ChooseNode(const QModelIndex& node);
    void ShowInformation(const std::string& text);
    void OnScan();
    void ExplainAnUnreadPartition();

    shell::FolderTreeModel* partitions_model_ = nullptr;
    QTreeView* partition_tree_ = nullptr;
    QPlainTextEdit* information_ = nullptr;
    shell::PictureButton* scan_button_ = nullptr;

    std::shared_ptr<shell::RawEngine> engine_;
    std::vector<shell::PartitionRow> partitions_;
    std::string selection_;
};

}  // namespace tobrin::raw
