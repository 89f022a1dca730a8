// The e-mail preset: its start window, and the e-mail window, the deleted-file
// workflow with its file types fixed to those of mail programs.
#pragma once

#include "scan_window.h"
#include "skin/skinned_window.h"

class QComboBox;

namespace tobrin::shell {
class PictureButton;
}

namespace tobrin::dfr {

// "Tobrin Email For Start", shown modally by the main window. Go Scan asks for the
// e-mail window and closes this one; Close only closes it.
class TForm_Tobrin_DFR_EMAIL_Start : public shell::SkinnedWindow {
    Q_OBJECT
  public:
    explicit TForm_Tobrin_DFR_EMAIL_Start(QWidget* parent = nullptr);

  signals:
    // Go Scan was pressed: the e-mail window is to show, without blocking.
    void goScanClicked();
};

// "Email Recovery": a scan window whose first page chooses only the volume. It
// keeps the mail group's extensions, orphans' own folder fields (they show under
// "LostFiles"), no Preview, and a session of its own, so it scans beside the
// deleted-file window.
class TForm_Tobrin_DFR_Email final : public scan::ScanWindow {
    Q_OBJECT
  public:
    explicit TForm_Tobrin_DFR_Email(QWidget* parent = nullptr);

  protected:
    std::unique_ptr<scan::ScanWorker> MakeScanWorker(std::shared_ptr<scan::ScanSession> session,
                                                     scan::ScanReports reports) override;
    void PrepareFirstPage() override;

  private:
    QWidget* BuildVolumePage();
    void OnScan();

    QComboBox* volume_chooser_ = nullptr;
    shell::PictureButton* scan_button_ = nullptr;
};

}  // namespace tobrin::dfr
