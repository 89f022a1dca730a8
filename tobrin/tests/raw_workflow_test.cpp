// The raw workflow in the whole program: reached from the main window, and the
// program ending cleanly while a raw scan or a raw recovery runs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <filesystem>
#include <semaphore>
#include <string_view>

#include "forms.h"
#include "program_driver.h"
#include "raw/raw_windows.h"
#include "scan/recover_window.h"
#include "testing/eventually.h"
#include "testing/recording_prompts.h"
#include "tobrin/platform/machine.h"
#include "tobrin/testing/fixtures.h"
#include "windows/main_window.h"

namespace tobrin {
namespace {

namespace fs = std::filesystem;
constexpr int kWait = 30000;  // ms; a bound on waiting, not a timing check

using testing::Button;
using testing::ExecUntilQuit;

class RawInTheProgram : public ::testing::Test {
  protected:
    // Starts the program on raw-ntfs.img and opens the raw window through the main
    // window and the start window, with the partition chosen.
    void StartAndOpenTheRawWindow() {
        platform::DiskSource disk;
        disk.path = testing::fixture_path("raw-ntfs.img").string();
        ASSERT_TRUE(platform::use_disks({disk}).empty());
        bool main_shown = false;
        StartUp(std::chrono::milliseconds(0), [&main_shown] { main_shown = true; });
        ASSERT_EVENTUALLY(main_shown, kWait);
        Button(forms().Form_Tobirn_PGUI, "Ultimate Recovery")->click();
        ASSERT_TRUE(forms().Form_Tobrin_RAW_Start->isVisible());
        Button(forms().Form_Tobrin_RAW_Start, "Go Scan")->click();
        raw::TForm_Tobrin_RAW* window = forms().Form_Tobrin_RAW;
        ASSERT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isModal());
        // It comes up active, so the keyboard carries on in it.
        ASSERT_EVENTUALLY_EQ(QApplication::activeWindow(), window, kWait);
        EXPECT_FALSE(forms().Form_Tobrin_RAW_Start->isVisible());
        auto* tree = window->findChild<QTreeView*>(QStringLiteral("TreeView_Recovery_RAW_Volume"));
        const QModelIndex disk0 = tree->model()->index(0, 0, tree->model()->index(0, 0));
        tree->setCurrentIndex(tree->model()->index(0, 0, disk0));
        ASSERT_EQ(window->selection(), "Harddisk0 Partition0 (C:\\)");
    }

    void CloseTheMainWindowAndRunToTheEnd() {
        QTimer::singleShot(0, [] { forms().Form_Tobirn_PGUI->closeButton()->click(); });
        EXPECT_EQ(ExecUntilQuit(), 0);
    }

    void TearDown() override { DestroyForms(); }

    shell::testing::RecordingPrompts prompts_;
};

TEST_F(RawInTheProgram, ClosingTheMainWindowMidScanEndsCleanly) {
    std::binary_semaphore held{0}, resume{0};
    StartAndOpenTheRawWindow();
    forms().Form_Tobrin_RAW->SetLineHook([&, lines = 0](std::string_view) mutable {
        if (++lines != 3) return;
        held.release();
        resume.acquire();
    });
    Button(forms().Form_Tobrin_RAW, "Scan")->click();
    QDeadlineTimer deadline(kWait);
    while (!held.try_acquire() && !deadline.hasExpired()) QTest::qWait(5);
    ASSERT_FALSE(deadline.hasExpired());
    const std::weak_ptr<shell::RawEngine> engine = forms().Form_Tobrin_RAW->engine();
    CloseTheMainWindowAndRunToTheEnd();
    // The program ended with the worker inside the engine: its context is still
    // there, and the raw window's end waits for that worker.
    EXPECT_FALSE(engine.expired());
    resume.release();
    DestroyForms();
    EXPECT_TRUE(engine.expired());
}

TEST_F(RawInTheProgram, ClosingTheMainWindowMidRecoveryEndsCleanly) {
    StartAndOpenTheRawWindow();
    raw::TForm_Tobrin_RAW* window = forms().Form_Tobrin_RAW;
    QSignalSpy finished(window, &raw::TForm_Tobrin_RAW::scanFinished);
    Button(window, "Scan")->click();
    ASSERT_TRUE(finished.wait(kWait));
    Button(window, "Select/Unselect all")->click();
    Button(window, "Recover")->click();
    scan::RecoverWindow* recovery = forms().Form_Tobirn_RAW_Recover;
    ASSERT_TRUE(recovery->isVisible());
    const fs::path target = fs::path(::testing::TempDir()) / "raw-closing-mid-recovery";
    fs::remove_all(target);
    fs::create_directories(target);
    recovery->findChild<QLineEdit*>()->setText(QString::fromStdString(target.string()));
    const std::weak_ptr<shell::RawEngine> engine = window->engine();
    Button(recovery, "Recover Now")->click();
    EXPECT_TRUE(recovery->IsWriting());
    CloseTheMainWindowAndRunToTheEnd();
    // The program's end stops the writer; the recovery window is not asked whether
    // to stop it (an answer No would be overruled anyway, the main window gone).
    EXPECT_TRUE(prompts_.Texts(shell::testing::PromptKind::confirm).empty());
    DestroyForms();
    EXPECT_TRUE(engine.expired());
}

}  // namespace
}  // namespace tobrin
