// The whole deleted-file workflow driven the way a person without a mouse drives it:
// Tab to a control found by its accessible name, Space to press it, typing into text
// boxes. Only the window manager's part (activating a window that opened) is done here.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dfr/dfr_window.h"
#include "scan/init_scan_window.h"
#include "scan/recover_window.h"
#include "forms.h"
#include "vf/view_file_windows.h"
#include "windows/main_window.h"
#include "windows/scan_mode_window.h"
#include "shared_functions.h"
#include "scan_model.h"
#include "testing/recording_prompts.h"
#include "tobrin/platform/machine.h"
#include "tobrin/testing/fixtures.h"
#include "tobrin/testing/sha256.h"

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

// Starts the program and scans the first volume for all files, by keyboard.
void StartAndScanAllFilesOfTheFirstVolume() {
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
    StartAndScanAllFilesOfTheFirstVolume();
    const Forms& f = forms();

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

TEST(KeyboardOnly, PreviewsAFoundFileInEveryView) {
    platform::DiskSource disk;
    disk.path = testing::fixture_path("preview.img").string();
    ASSERT_TRUE(platform::use_disks({disk}).empty());
    QTemporaryDir cache;
    ::setenv("XDG_CACHE_HOME", cache.path().toLocal8Bit().constData(), 1);
    shell::testing::RecordingPrompts prompts;
    StartAndScanAllFilesOfTheFirstVolume();
    const Forms& f = forms();

    // Down the list to the picture; the row the keyboard reaches is the one previewed.
    Activate(f.Form_Tobrin_DFR);
    auto* files = qobject_cast<QAbstractItemView*>(TabTo("Files"));
    ASSERT_NE(files, nullptr);
    QTest::keyClick(files, Qt::Key_Home);
    for (int row = 0; row < files->model()->rowCount() &&
                      f.Form_Tobrin_DFR->previewSelection().name != QStringLiteral("photo.JPG");
         ++row) {
        QTest::keyClick(files, Qt::Key_Down);
    }
    ASSERT_EQ(f.Form_Tobrin_DFR->previewSelection().name, QStringLiteral("photo.JPG"));
    PressWithSpace("Preview");
    using View = vf::TForm_Tobrin_VF::View;
    vf::TForm_Tobrin_VF* preview = f.Form_Tobrin_VF;
    QTRY_VERIFY_WITH_TIMEOUT(preview->view() == View::image, kWait);
    Activate(preview);
    for (const auto& [button, view] : {std::pair{"Text", View::text}, std::pair{"Hex", View::hex},
                                       std::pair{"Detailed", View::detailed},
                                       std::pair{"Image", View::image}}) {
        PressWithSpace(button);
        EXPECT_EQ(preview->view(), view) << button;
    }
    PressWithSpace("Close");
    QTRY_VERIFY_WITH_TIMEOUT(!preview->isVisible(), kWait);
    const fs::path work = fs::path(cache.path().toStdString()) / "tobrin/preview/ViewFile.tmp";
    EXPECT_EQ(fs::file_size(work), 10'485'760u);
    EXPECT_TRUE(prompts.prompts.empty());
    ::unsetenv("XDG_CACHE_HOME");
    DestroyForms();
}

}  // namespace
}  // namespace tobrin
