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

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dfr/dfr_window.h"
#include "dfr/email_windows.h"
#include "dfr/tests/mail_image.h"
#include "scan/init_scan_window.h"
#include "scan/recover_window.h"
#include "sf/search_window.h"
#include "forms.h"
#include "raw/raw_windows.h"
#include "testing/eventually.h"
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
    ASSERT_EVENTUALLY(window->isVisible(), kWait);
    // An activation still on its way (a waiting window hands the keyboard back
    // once hidden) lands first, as it would long before a person's next key.
    QTest::qWait(10);
    QApplication::setActiveWindow(window);
    ASSERT_EVENTUALLY_EQ(QApplication::activeWindow(), window, kWait);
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

// Starts the program on the disk image at `path` and waits for its main window.
void StartOn(const std::string& path) {
    platform::DiskSource disk;
    disk.path = path;
    ASSERT_TRUE(platform::use_disks({disk}).empty());
    bool main_shown = false;
    StartUp(std::chrono::milliseconds(0), [&] { main_shown = true; });
    ASSERT_EVENTUALLY(main_shown, kWait);
}

// Starts the program on `image` and scans its first volume for every file type, by keyboard.
void StartAndScan(const std::string& image = "fat32.img") {
    StartOn(testing::fixture_path(image).string());
    const Forms& f = forms();

    Activate(f.Form_Tobirn_PGUI);
    PressWithSpace("Deleted File Recovery");
    Activate(f.Form_Tobrin_DFR_SelType);
    PressWithSpace("Custom");
    Activate(f.Form_Tobrin_DFR);
    PressWithSpace("Scan");
    ASSERT_EVENTUALLY_EQ(f.Form_Tobrin_DFR->page(), dfr::TForm_Tobrin_DFR::SET_C, kWait);
    ASSERT_EVENTUALLY(!f.Form_Tobirn_Init_Scan->isVisible(), kWait);
    Activate(f.Form_Tobrin_DFR);
}

fs::path FreshDirectory(const std::string& name) {
    const fs::path directory = fs::path(::testing::TempDir()) / name;
    fs::remove_all(directory);
    fs::create_directories(directory);
    return directory;
}

// Presses Recover, waits for `recovery` to list `rows` files, types `target` as
// the directory and presses Recover Now.
void RecoverInto(scan::RecoverWindow* recovery, const fs::path& target, int rows) {
    PressWithSpace("Recover");
    Activate(recovery);
    auto* selected = recovery->findChild<QAbstractItemView*>();
    ASSERT_EVENTUALLY_EQ(selected->model()->rowCount(), rows, kWait);
    QWidget* directory = TabTo("Target directory");
    ASSERT_NE(directory, nullptr);
    QTest::keyClick(directory, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(directory, QString::fromStdString(target.string()));
    PressWithSpace("Recover Now");
    ASSERT_EVENTUALLY(!recovery->isVisible(), kWait);
}

TEST(KeyboardOnly, ScansAVolumeAndRecoversEveryCheckedFileByteExact) {
    shell::testing::RecordingPrompts prompts;
    StartAndScan();
    const Forms& f = forms();
    PressWithSpace("Select/Unselect all");
    const auto matched = f.Form_Tobrin_DFR->matchedLines();
    ASSERT_FALSE(matched.empty());
    const fs::path target = FreshDirectory("keyboard-only");
    RecoverInto(f.Form_Tobirn_DFR_Recover, target, static_cast<int>(matched.size()));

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

// After a scan, Search by keyboard: the name typed and Enter leave only the hits,
// checked, in the list, and Recover copies exactly those.
TEST(KeyboardOnly, SearchesTheFoundFilesByNameAndRecoversTheHits) {
    shell::testing::RecordingPrompts prompts;
    StartAndScan();
    const Forms& f = forms();
    PressWithSpace("Search");
    Activate(f.Form_Tobrin_SF);
    // The window opens with the focus in its text box.
    ASSERT_EQ(QApplication::focusWidget()->accessibleName(), "File name");
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ROOT"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EVENTUALLY(!f.Form_Tobrin_SF->isVisible(), kWait);

    Activate(f.Form_Tobrin_DFR);
    auto* files = qobject_cast<QAbstractItemView*>(TabTo("Files"));
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->model()->rowCount(), 1);
    const QModelIndex hit = files->model()->index(0, 0);
    EXPECT_EQ(files->model()->data(hit, Qt::CheckStateRole).toInt(), Qt::Checked);
    const std::string index = files->model()->data(hit).toString().toStdString();
    const fs::path target = FreshDirectory("keyboard-search");
    RecoverInto(f.Form_Tobirn_DFR_Recover, target, 1);

    ASSERT_EQ(prompts.prompts.size(), 1u);
    EXPECT_EQ(prompts.prompts[0].text, "Selected files has been recovered successfully.");
    ASSERT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1);
    EXPECT_EQ(testing::sha256_hex(testing::read_file_bytes(target / (index + "_deleted root.txt"))),
              IntactDeletedFiles("fat32.img").at("deleted root.txt"));
    DestroyForms();
}

// The raw workflow on a disk whose NTFS partition lost both boot sectors: the
// partition chosen with the arrow keys, every file found recovered.
TEST(KeyboardOnly, RawScanOfADamagedPartitionRecoversEveryFileByteExact) {
    shell::testing::RecordingPrompts prompts;
    StartOn(testing::fixture_path("raw-ntfs-noboots.img").string());
    const Forms& f = forms();

    Activate(f.Form_Tobirn_PGUI);
    PressWithSpace("Ultimate Recovery");
    Activate(f.Form_Tobrin_RAW_Start);
    PressWithSpace("Go Scan");
    Activate(f.Form_Tobrin_RAW);
    QWidget* partitions = TabTo("Partitions");
    ASSERT_NE(partitions, nullptr);
    for (const Qt::Key key : {Qt::Key_Home, Qt::Key_Down, Qt::Key_Down}) {
        QTest::keyClick(partitions, key);
    }
    ASSERT_EQ(f.Form_Tobrin_RAW->selection(), "Harddisk0 Partition0 (C:\\)");
    PressWithSpace("Scan");
    ASSERT_EVENTUALLY_EQ(f.Form_Tobrin_RAW->page(), raw::TForm_Tobrin_RAW::SET_C, kWait);
    ASSERT_EVENTUALLY(!f.Form_Tobirn_Init_Scan->isVisible(), kWait);

    Activate(f.Form_Tobrin_RAW);
    PressWithSpace("Select/Unselect all");
    const auto matched = f.Form_Tobrin_RAW->matchedLines();
    ASSERT_FALSE(matched.empty());
    const fs::path target = FreshDirectory("keyboard-only-raw");
    RecoverInto(f.Form_Tobirn_RAW_Recover, target, static_cast<int>(matched.size()));

    ASSERT_EQ(prompts.prompts.size(), 1u);
    EXPECT_EQ(prompts.prompts[0].text, "Selected files has been recovered successfully.");
    // Every file whose bytes the manifest still vouches for, by its path.
    std::map<std::string, std::string> sha_by_path;
    for (const auto& row : testing::read_manifest("raw-ntfs-noboots")) {
        bool intact = !(row.has("attrlist") && row.time == "-");
        for (const char* tag : {"record-reused", "compressed", "sparse", "clusters-reused",
                                "overwritten", "orphan"}) {
            intact = intact && !row.has(tag);
        }
        if (intact) sha_by_path["C:/" + row.path] = row.sha256;
    }
    std::size_t compared = 0;
    std::vector<std::string_view> fields;
    for (const std::string_view line : matched) {
        ASSERT_TRUE(shell::SplitFields(line, shell::kFieldCount, fields));
        const std::string name(fields[shell::kFieldName]);
        const fs::path file = target / (std::string(fields[shell::kFieldIndex]) + "_" + name);
        EXPECT_TRUE(fs::exists(file)) << file;
        std::string path = std::string(fields[shell::kFieldFolder]) + name;
        std::replace(path.begin(), path.end(), '\\', '/');
        const auto expected = sha_by_path.find(path);
        if (expected == sha_by_path.end()) continue;
        EXPECT_EQ(testing::sha256_hex(testing::read_file_bytes(file)), expected->second) << path;
        ++compared;
    }
    EXPECT_EQ(compared, sha_by_path.size());
    DestroyForms();
}

TEST(KeyboardOnly, PreviewsAFoundFileInEveryView) {
    QTemporaryDir cache;
    ::setenv("XDG_CACHE_HOME", cache.path().toLocal8Bit().constData(), 1);
    shell::testing::RecordingPrompts prompts;
    StartAndScan("preview.img");
    const Forms& f = forms();

    // Down the list to the picture; the row the keyboard reaches is the one previewed.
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
    ASSERT_EVENTUALLY(preview->view() == View::image, kWait);
    Activate(preview);
    for (const auto& [button, view] : {std::pair{"Text", View::text}, std::pair{"Hex", View::hex},
                                       std::pair{"Detailed", View::detailed},
                                       std::pair{"Image", View::image}}) {
        PressWithSpace(button);
        EXPECT_EQ(preview->view(), view) << button;
    }
    PressWithSpace("Close");
    ASSERT_EVENTUALLY(!preview->isVisible(), kWait);
    const fs::path work = fs::path(cache.path().toStdString()) / "tobrin/preview/ViewFile.tmp";
    EXPECT_EQ(fs::file_size(work), 10'485'760u);
    EXPECT_TRUE(prompts.prompts.empty());
    ::unsetenv("XDG_CACHE_HOME");
    DestroyForms();
}

// The e-mail workflow the same way: its start window, its scan, every mail file
// recovered byte-exact through the deleted-file workflow's recovery window.
TEST(KeyboardOnly, RecoversTheMailFilesOfAVolumeByteExact) {
    shell::testing::RecordingPrompts prompts;
    StartOn(dfr::driver::MailImage());
    const Forms& f = forms();

    Activate(f.Form_Tobirn_PGUI);
    PressWithSpace("Email Recovery");
    Activate(f.Form_Tobrin_DFR_EMAIL_Start);
    PressWithSpace("Go Scan");
    Activate(f.Form_Tobrin_DFR_Email);
    EXPECT_FALSE(f.Form_Tobrin_DFR_EMAIL_Start->isVisible());
    PressWithSpace("Scan");
    ASSERT_EVENTUALLY_EQ(f.Form_Tobrin_DFR_Email->page(), scan::ScanWindow::SET_C, kWait);

    Activate(f.Form_Tobrin_DFR_Email);
    PressWithSpace("Select/Unselect all");
    const auto matched = f.Form_Tobrin_DFR_Email->matchedLines();
    ASSERT_EQ(matched.size(), 3u);
    const fs::path target = FreshDirectory("keyboard-only-mail");
    RecoverInto(f.Form_Tobirn_DFR_Recover, target, 3);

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
