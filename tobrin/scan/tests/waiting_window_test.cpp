#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "init_scan_window.h"
#include "testing/eventually.h"

namespace tobrin::scan {
namespace {

constexpr int kWait = 10000;  // ms; a bound on waiting, not a timing check

// However the waiting window goes, the window it stood in front of gets the
// keyboard back, not the main window that owns it; finished at once, it stays
// up a moment first.
TEST(WaitingWindow, HandsTheKeyboardBackToTheWindowItStoodInFrontOf) {
    QWidget main_window;
    main_window.show();
    QWidget scan_window;
    scan_window.show();
    TForm_Tobirn_Init_Scan waiting(&main_window);
    const std::vector<std::pair<const char*, std::function<void()>>> endings = {
        {"finished", [&waiting] { waiting.Finish(); }},
        {"closed by the user", [&waiting] { waiting.reject(); }},
        {"its work done at a tick", {}},
    };
    for (const auto& [how, end] : endings) {
        SCOPED_TRACE(how);
        main_window.activateWindow();
        ASSERT_EVENTUALLY_EQ(QApplication::activeWindow(), &main_window, kWait);
        bool done = false;
        waiting.Start(&scan_window, [&done] { return done; });
        ASSERT_TRUE(waiting.isVisible());
        done = true;
        if (end) end();
        if (std::string_view(how) == "finished") {
            EXPECT_TRUE(waiting.isVisible());
        }
        ASSERT_EVENTUALLY(!waiting.isVisible(), kWait);
        ASSERT_EVENTUALLY_EQ(QApplication::activeWindow(), &scan_window, kWait);
    }
}

}  // namespace
}  // namespace tobrin::scan
