// "Tobrin For SearchFile": finds a scan window's found files by name. The hits
// replace the opener's list, checked, and the window closes when the walk ends.
#pragma once

#include <QString>
#include <memory>

#include "scan_window.h"
#include "search_worker.h"
#include "skin/skinned_window.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;

namespace tobrin::shell {
class PictureButton;
}

namespace tobrin::sf {

inline const QString kIdleStatusText =
    QStringLiteral("Total Files: 0  Remain Files: 0 Current Search:   ");
inline const QString kNoNameText =
    QStringLiteral("Please enter the file name first before starting to search.");

class TForm_Tobrin_SF : public shell::SkinnedWindow {
    Q_OBJECT
  public:
    explicit TForm_Tobrin_SF(QWidget* parent = nullptr);
    // Stops and joins a walk that is still ending.
    ~TForm_Tobrin_SF() override;

    // Runs on the worker before each line of a walk (a test seam).
    void SetLineHook(scan::LineHook hook) { line_hook_ = std::move(hook); }

  public slots:
    // Keeps `request` for this showing and opens the window modally over its opener.
    void Open(const scan::SearchRequest& request);

  protected:
    void showEvent(QShowEvent* event) override;
    // Closing stops the walk: nothing more reaches the opener or this window.
    void hideEvent(QHideEvent* event) override;

  private:
    void OnSearch();
    void ShowProgress(const SearchProgress& progress);

    QLineEdit* name_ = nullptr;
    QCheckBox* case_sensitive_ = nullptr;
    QCheckBox* whole_name_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* bar_ = nullptr;
    shell::PictureButton* search_ = nullptr;

    scan::LineHook line_hook_;
    scan::SearchRequest request_;
    std::unique_ptr<Thread_Recovery_SF_SearchFile> worker_;
};

}  // namespace tobrin::sf
