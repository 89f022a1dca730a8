// The whole deleted-file workflow driven the way a person without a mouse drives it:
// Tab to a control found by its accessible name, Space to press it, typing into text
// boxes. Only the window manager's part (activating a window that opened) is done here.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dfr/dfr_window.h"
#include "dfr/email_windows.h"
#include "dfr/tests/mail_image.h"
#include "forms.h"
#include "scan/init_scan_window.h"
#include "scan/recover_window.h"
#include "scan_model.h"
#include "shared_functions.h"
#include "testing/recording_prompts.h"
#include "tobrin/platform/machine.h"
#include "tobrin/testing/fixtures.h"
#include "tobrin/testing/sha256.h"
#include "windows/main_window.h"
#include "windows/scan_mode_window.h"

namespace tobrin {
namespace {

namespace fs = std::filesystem;

constexpr int kWait = 10000;  // ms; a bound on waiting, not a timing check

void Activate(QWidget* window) {
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), kWait);
    QApplication::setActiveWindow(window);
}

// Presses Tab until the control named `name` has the keyboard focus.
QWidget* TabTo(const QString& name) {
    QStringList passed;
    for (int step = 0; step < 40; ++step) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && focus->accessibleName() == name) return focus;
        passed << (focus ? focus->accessibleName() : QStringLiteral("(no focus)"));
        QTest::keyClick(focus ? focus : QApplication::activeWindow(), Qt::Key_Tab);
    }
    ADD_FAILURE() << "Tab never reaches " << name.toStdString() << "; it went "
                  << passed.join(QStringLiteral(", ")).toStdString();
    return nullptr;
}

void PressWithSpace(const QString& name) {
    if (QWidget* control = TabTo(name)) QTest::keyClick(control, Qt::Key_Space);
}

// The manifest's deleted files whose bytes are still on the volume, by name.
std::map<std::string, std::string> IntactDeletedFiles(const std::string& image) {
    std::map<std::string, std::string> sha_by_name;
    for (const auto& row : testing::read_manifest(image)) {
        if (row.deleted && !row.has("clusters-reused") && !row.has("overwritten") &&
            !row.has("record-reused")) {
            sha_by_name[row.name()] = row.sha256;
        }
    }
    return sha_by_name;
}

TEST(KeyboardOnly, ScansAVolumeAndRecoversEveryCheckedFileByteExact) {
    platform::DiskSource disk;
    disk.path = testing::fixture_path("fat32.img").string();
    ASSERT_TRUE(platform::use_disks({disk}).empty());
    shell::testing::RecordingPrompts prompts;
    bool main_shown = false;
    StartUp(std::chrono::milliseconds(0), [&] { main_shown = true; });
    QTRY_VERIFY_WITH_TIMEOUT(main_shown, kWait);
    const Forms& f = forms();

    Activate(f.Form_Tobirn_PGUI);
    PressWithSpace("Deleted File Recovery");
    Activate(f.Form_Tobrin_DFR_SelType);
    PressWithSpace("Custom");
    Activate(f.Form_Tobrin_DFR);
    PressWithSpace("Scan");
    QTRY_COMPARE_WITH_TIMEOUT(f.Form_Tobrin_DFR->page(), dfr::TForm_Tobrin_DFR::SET_C, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!f.Form_Tobirn_Init_Scan->isVisible(), kWait);

    Activate(f.Form_Tobrin_DFR);
    PressWithSpace("Select/Unselect all");
    PressWithSpace("Recover");
    Activate(f.Form_Tobirn_DFR_Recover);
    const auto matched = f.Form_Tobrin_DFR->matchedLines();
    ASSERT_FALSE(matched.empty());
    auto* selected = f.Form_Tobirn_DFR_Recover->findChild<QAbstractItemView*>();
    QTRY_COMPARE_WITH_TIMEOUT(selected->model()->rowCount(), static_cast<int>(matched.size()),
                              kWait);

    const fs::path target = fs::path(::testing::TempDir()) / "keyboard-only";
    fs::remove_all(target);
    fs::create_directories(target);
    QWidget* directory = TabTo("Target directory");
    ASSERT_NE(directory, nullptr);
    QTest::keyClick(directory, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(directory, QString::fromStdString(target.string()));
    PressWithSpace("Recover Now");
    QTRY_VERIFY_WITH_TIMEOUT(!f.Form_Tobirn_DFR_Recover->isVisible(), kWait);

    ASSERT_EQ(prompts.prompts.size(), 1u);
    EXPECT_EQ(prompts.prompts[0].text, "Selected files has been recovered successfully.");
    const auto intact = IntactDeletedFiles("fat32.img");
    int compared = 0;
    std::vector<std::string_view> fields;
    for (const std::string_view line : matched) {
        ASSERT_TRUE(shell::SplitFields(line, shell::kFieldCount, fields));
        const std::string name(fields[shell::kFieldName]);
        const fs::path file = target / (std::string(fields[shell::kFieldIndex]) + "_" + name);
        EXPECT_TRUE(fs::exists(file)) << file;
        const auto expected = intact.find(name);
        if (expected == intact.end()) continue;
        EXPECT_EQ(testing::sha256_hex(testing::read_file_bytes(file)), expected->second) << name;
        ++compared;
    }
    EXPECT_GE(compared, 2);  // the deleted files that kept their long names
    DestroyForms();
}

// The e-mail workflow the same way: its start window, its scan, every mail file
// recovered byte-exact through the deleted-file workflow's recovery window.
TEST(KeyboardOnly, RecoversTheMailFilesOfAVolumeByteExact) {
    const std::string image = dfr::driver::MailImage();
    platform::DiskSource disk;
    disk.path = image;
    ASSERT_TRUE(platform::use_disks({disk}).empty());
    shell::testing::RecordingPrompts prompts;
    bool main_shown = false;
    StartUp(std::chrono::milliseconds(0), [&] { main_shown = true; });
    QTRY_VERIFY_WITH_TIMEOUT(main_shown, kWait);
    const Forms& f = forms();

    Activate(f.Form_Tobirn_PGUI);
    PressWithSpace("Email Recovery");
    Activate(f.Form_Tobrin_DFR_EMAIL_Start);
    PressWithSpace("Go Scan");
    Activate(f.Form_Tobrin_DFR_Email);
    EXPECT_FALSE(f.Form_Tobrin_DFR_EMAIL_Start->isVisible());
    PressWithSpace("Scan");
    QTRY_COMPARE_WITH_TIMEOUT(f.Form_Tobrin_DFR_Email->page(), scan::ScanWindow::SET_C, kWait);

    Activate(f.Form_Tobrin_DFR_Email);
    PressWithSpace("Select/Unselect all");
    PressWithSpace("Recover");
    Activate(f.Form_Tobirn_DFR_Recover);
    const auto matched = f.Form_Tobrin_DFR_Email->matchedLines();
    ASSERT_EQ(matched.size(), 3u);
    auto* selected = f.Form_Tobirn_DFR_Recover->findChild<QAbstractItemView*>();
    QTRY_COMPARE_WITH_TIMEOUT(selected->model()->rowCount(), 3, kWait);

    const fs::path target = fs::path(::testing::TempDir()) / "keyboard-only-mail";
    fs::remove_all(target);
    fs::create_directories(target);
    QWidget* directory = TabTo("Target directory");
    ASSERT_NE(directory, nullptr);
    QTest::keyClick(directory, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(directory, QString::fromStdString(target.string()));
    PressWithSpace("Recover Now");
    QTRY_VERIFY_WITH_TIMEOUT(!f.Form_Tobirn_DFR_Recover->isVisible(), kWait);

    ASSERT_EQ(prompts.prompts.size(), 1u);
    EXPECT_EQ(prompts.prompts[0].text, "Selected files has been recovered successfully.");
    std::map<std::string, std::string> sha_by_name;
    for (const auto& row : testing::read_manifest("ntfs")) {
        for (const dfr::driver::Rename& rename : dfr::driver::kMailRenames) {
            if (row.name() == rename.from) sha_by_name[rename.to] = row.sha256;
        }
    }
    std::vector<std::string_view> fields;
    for (const std::string_view line : matched) {
        ASSERT_TRUE(shell::SplitFields(line, shell::kFieldCount, fields));
        const std::string name(fields[shell::kFieldName]);
        const fs::path file = target / (std::string(fields[shell::kFieldIndex]) + "_" + name);
        EXPECT_EQ(testing::sha256_hex(testing::read_file_bytes(file)), sha_by_name.at(name))
            << name;
    }
    DestroyForms();
}

}  // namespace
}  // namespace tobrin
