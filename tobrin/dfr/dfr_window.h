// The deleted-file recovery window: the scan window with its first page, the
// choice of volume and file types.
#pragma once

#include <QString>
#include <array>
#include <string>
#include <vector>

#include "scan_window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace tobrin::shell {
class PictureButton;
}

namespace tobrin::dfr {

class TForm_Tobrin_DFR : public scan::ScanWindow {
    Q_OBJECT
  public:
    enum TypePage { kDefaultTypes, kCustomTypes };
    static constexpr int kNoGroup = 255;

    explicit TForm_Tobrin_DFR(QWidget* parent = nullptr);

    // Which type selection the next showing offers: the type buttons or the text box.
    void SetTypeSelectionPage(int page);
    int chosenGroup() const { return chosen_group_; }

  protected:
    std::unique_ptr<scan::ScanWorker> MakeScanWorker(std::shared_ptr<scan::ScanSession> session,
                                                     scan::ScanReports reports) override;
    void PrepareFirstPage() override;

  private:
    QWidget* BuildVolumePage();
    QWidget* BuildDefaultTypePage();
    QWidget* BuildCustomTypePage();

    void ChooseGroup(int group);
    // Checks the chosen group's button and no other.
    void ShowChosenGroup();
    void OnHover(int group, bool inside);
    void OnAllFilesToggled(bool checked);
    void OnScan();

    QComboBox* volume_chooser_ = nullptr;
    shell::PictureButton* scan_button_ = nullptr;
    QStackedWidget* type_pages_ = nullptr;
    std::array<shell::PictureButton*, 5> type_buttons_{};
    QLabel* type_indicator_ = nullptr;
    QLabel* hover_tip_ = nullptr;
    QLabel* type_tip_ = nullptr;
    QLineEdit* custom_formats_ = nullptr;
    QCheckBox* all_files_ = nullptr;

    int type_page_ = kDefaultTypes;
    int chosen_group_ = kNoGroup;
    std::vector<std::string> extensions_;
};

}  // namespace tobrin::dfr
