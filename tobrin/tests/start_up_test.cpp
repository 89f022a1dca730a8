#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QProgressBar>
#include <QTest>
#include <QDeadlineTimer>
#include <QTimer>
#include <semaphore>
#include <string_view>

#include <vector>

#include "dfr/dfr_window.h"
#include "dfr/email_windows.h"
#include "forms.h"
#include "program_driver.h"
#include "testing/eventually.h"
#include "tobrin/platform/machine.h"
#include "tobrin/testing/fixtures.h"
#include "raw/raw_windows.h"
#include "windows/about_window.h"
#include "skin/picture_button.h"
#include "windows/main_window.h"
#include "windows/scan_mode_window.h"

namespace tobrin {
namespace {

using testing::Button;
using testing::ExecUntilQuit;

class StartedProgram : public ::testing::Test {
  protected:
    void Start(std::chrono::milliseconds pause) {
        StartUp(pause, [this] { main_shown_ = true; });
        ASSERT_EVENTUALLY(main_shown_, 30000);
    }
    void TearDown() override { DestroyForms(); }

    bool main_shown_ = false;
};

TEST_F(StartedProgram, WindowsAreCreatedInOrderWhileTheSplashShowsAndFades) {
    StartUp(std::chrono::milliseconds(300), [this] { main_shown_ = true; });
    // Before the event loop has run once: the first three windows and the splash exist,
    // the splash is up with one step on its bar, the main window is not.
    ASSERT_EQ(forms().created.size(), 4u);
    QPointer<shell::TForm_Tobrin_Start> splash = forms().Form_Tobrin_Start;
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->loadBar()->value(), 1);
    EXPECT_FALSE(forms().Form_Tobirn_PGUI->isVisible());

    // The moment the main window appears, the splash has gone, after it had faded
    // in and counted every window.
    bool splash_hidden_at_main = false;
    int opacity_at_main = 0;
    int bar_at_main = 0;
    QObject::connect(forms().Form_Tobirn_PGUI, &shell::TForm_Tobirn_PGUI::firstShown, [&] {
        splash_hidden_at_main = splash && !splash->isVisible();
        opacity_at_main = splash ? splash->opacity() : 0;
        bar_at_main = splash ? splash->loadBar()->value() : 0;
    });
    ASSERT_EVENTUALLY(main_shown_, 30000);
    EXPECT_TRUE(forms().Form_Tobirn_PGUI->isVisible());
    EXPECT_TRUE(splash_hidden_at_main);
    EXPECT_GT(opacity_at_main, shell::TForm_Tobrin_Start::kFirstOpacity);
    EXPECT_EQ(bar_at_main, 12);  // once when shown, once after each of windows 5 to 15
    ASSERT_EVENTUALLY(!splash, 5000);        // and it is destroyed
    EXPECT_FALSE(forms().Form_Tobrin_Start);

    std::vector<QString> names;
    for (const auto& [name, window] : forms().created) names.push_back(name);
    const std::vector<QString> order = {
        "TForm_Tobirn_PGUI",        "TForm_Tobrin_DFR_EMAIL_Start", "TForm_Tobrin_SF",
        "TForm_Tobrin_Start",       "TForm_Tobrin_RAW",             "TForm_Tobirn_RAW_Recover",
        "TForm_Tobrin_DFR",         "TForm_Tobirn_DFR_Recover",     "TForm_Tobirn_Init_Scan",
        "TForm_Tobrin_VF",          "TForm_Tobirn_Init_ViewFile",   "TForm_Tobrin_DFR_SelType",
        "TForm_Tobrin_RAW_Start",   "TForm_Tobrin_DFR_Email",       "TForm_Tobrin_About",
    };
    EXPECT_EQ(names, order);
    // Every window but the splash is owned by the main window and hidden.
    for (const auto& [name, window] : forms().created) {
        if (name == "TForm_Tobrin_Start" || name == "TForm_Tobirn_PGUI") continue;
        EXPECT_EQ(window->parentWidget(), forms().Form_Tobirn_PGUI) << name.toStdString();
        EXPECT_FALSE(window->isVisible()) << name.toStdString();
    }
}

TEST_F(StartedProgram, MainWindowButtonsOpenTheirWindows) {
    Start(std::chrono::milliseconds(0));
    const Forms& f = forms();
    struct Case {
        QString button;
        QWidget* opens;
    };
    const Case cases[] = {
        {"Deleted File Recovery", f.Form_Tobrin_DFR_SelType},
        {"Ultimate Recovery", f.Form_Tobrin_RAW_Start},
        {"Email Recovery", f.Form_Tobrin_DFR_EMAIL_Start},
        {"About", f.Form_Tobrin_About},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        Button(f.Form_Tobirn_PGUI, c.button)->click();
        EXPECT_TRUE(c.opens->isVisible());
        EXPECT_TRUE(c.opens->isModal());
        c.opens->close();
        EXPECT_FALSE(c.opens->isVisible());
        EXPECT_TRUE(f.Form_Tobirn_PGUI->isVisible());
    }
}

TEST_F(StartedProgram, ScanModeChoiceShowsTheDeletedFileWindowBesideTheMainWindow) {
    Start(std::chrono::milliseconds(0));
    const Forms& f = forms();
    for (const QString choice : {"Default", "Custom"}) {
        SCOPED_TRACE(choice.toStdString());
        Button(f.Form_Tobirn_PGUI, "Deleted File Recovery")->click();
        Button(f.Form_Tobrin_DFR_SelType, choice)->click();
        EXPECT_FALSE(f.Form_Tobrin_DFR_SelType->isVisible());
        EXPECT_TRUE(f.Form_Tobrin_DFR->isVisible());
        EXPECT_FALSE(f.Form_Tobrin_DFR->isModal());
        // Closing the deleted-file window leaves the main window open.
        f.Form_Tobrin_DFR->close();
        EXPECT_TRUE(f.Form_Tobirn_PGUI->isVisible());
    }
}

TEST_F(StartedProgram, ClosingTheMainWindowEndsTheProgramWithAModeWindowOpen) {
    Start(std::chrono::milliseconds(0));
    const Forms& f = forms();
    Button(f.Form_Tobirn_PGUI, "Deleted File Recovery")->click();
    Button(f.Form_Tobrin_DFR_SelType, "Custom")->click();
    ASSERT_TRUE(f.Form_Tobrin_DFR->isVisible());
    // Escape never hides the main window.
    QTest::keyClick(f.Form_Tobirn_PGUI, Qt::Key_Escape);
    EXPECT_TRUE(f.Form_Tobirn_PGUI->isVisible());

    QTimer::singleShot(0, [&f] { f.Form_Tobirn_PGUI->closeButton()->click(); });
    EXPECT_EQ(ExecUntilQuit(), 0);
}

TEST_F(StartedProgram, ClosingTheMainWindowMidScanEndsCleanly) {
    platform::DiskSource disk;
    disk.path = testing::fixture_path("ntfs.img").string();
    ASSERT_TRUE(platform::use_disks({disk}).empty());
    Start(std::chrono::milliseconds(0));
    const Forms& f = forms();
    // The scan's worker is held inside the engine at its third line.
    std::binary_semaphore held{0}, resume{0};
    f.Form_Tobrin_DFR->SetLineHook([&, lines = 0](std::string_view) mutable {
        if (++lines != 3) return;
        held.release();
        resume.acquire();
    });
    Button(f.Form_Tobirn_PGUI, "Deleted File Recovery")->click();
    Button(f.Form_Tobrin_DFR_SelType, "Custom")->click();
    Button(f.Form_Tobrin_DFR, "Scan")->click();
    QDeadlineTimer deadline(30000);
    while (!held.try_acquire() && !deadline.hasExpired()) QTest::qWait(5);
    ASSERT_FALSE(deadline.hasExpired());

    QTimer::singleShot(0, [&f] { f.Form_Tobirn_PGUI->closeButton()->click(); });
    EXPECT_EQ(ExecUntilQuit(), 0);
    // The program ended with the worker inside the engine; the windows go next, and
    // the deleted-file window's end waits for that worker (before the gate goes).
    resume.release();
    DestroyForms();
}

}  // namespace
}  // namespace tobrin
