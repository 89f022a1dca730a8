/*
 * Drives the windows with Qt's test tools under gtest. It finds controls by accessible name and
 * sends them synthetic enter, leave, key and mouse events. It checks titles, sizes, Tab order,
 * Escape, hover tips, signals, opened URLs and the splash fade. Where a test creates
 * RecordingPrompts first, the URLs the windows ask to open show up in its opened_urls, and
 * messages in its prompts.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "testing/eventually.h"
#include "windows/about_window.h"
#include "windows/main_window.h"
#include "windows/scan_mode_window.h"
#include "skin/picture_button.h"
#include "windows/splash_window.h"
#include "testing/recording_prompts.h"

namespace tobrin::shell {
namespace {

// Finds a picture button by its accessible name, which the tests treat as its caption. A miss
// records a non-fatal failure and returns nullptr, so the calling test carries on.
PictureButton* Button(QWidget& window, const QString& name) {
    for (auto* button : window.findChildren<PictureButton*>()) {
        if (button->accessibleName() == name) return button;
    }
    ADD_FAILURE() << "no button " << name.toStdString();
    return nullptr;
}

// The same search for links among the labels, matched on accessible name.
QLabel* Link(QWidget& window, const QString& caption) {
    for (auto* label : window.findChildren<QLabel*>()) {
        if (label->accessibleName() == caption) return label;
    }
    ADD_FAILURE() << "no link " << caption.toStdString();
    return nullptr;
}

// Sends the enter or leave event straight to the widget, so hover is tested without moving a real
// pointer.
void Hover(QWidget* widget, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

void ShowActive(QWidget& window) {
    window.show();
    window.activateWindow();
    // An ASSERT inside a void helper returns only from the helper; the test goes on even if the
    // window never became active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// The accessible names focus visits, Tab after Tab, one round from the first control.
std::vector<QString> TabRound(QWidget& window, int controls) {
    std::vector<QString> names;
    // The window's focus widget at the start; after a full round of Tab presses, focus must be
    // back on it.
    QWidget* first = window.focusWidget();
    for (int i = 0; i < controls; ++i) {
        QWidget* focused = QApplication::focusWidget();
        // With nothing focused the loop stops early, and the caller's comparison then reports the
        // short list.
        if (!focused) break;
        names.push_back(focused->accessibleName());
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(QApplication::focusWidget(), first) << "Tab does not come round";
    return names;
}

// One window for the startup test: its title, its size, the Tab round from the control focused on
// show, and whether Escape hides it.
struct WindowCase {
    const char* title;
    std::function<std::unique_ptr<SkinnedWindow>()> make;
    QSize size;
    std::vector<QString> tab_order;  // from the control that has the focus when shown
    bool escape_hides;
};

// The main window's round has eight controls and it must not hide on Escape; the About round
// starts at Close, its default button.
std::vector<WindowCase> WindowCases() {
    return {
        {"Tobrin", [] { return std::make_unique<TForm_Tobirn_PGUI>(); }, {665, 609},
         {"Deleted File Recovery", "Ultimate Recovery", "Email Recovery", "www.tobrin.example",
          "About", "Help", "Minimize", "Close"},
         false},
        {"Scan Mode", [] { return std::make_unique<TForm_Tobrin_DFR_SelType>(); }, {512, 336},
         {"Default", "Custom", "Close"}, true},
        {"About Tobrin", [] { return std::make_unique<TForm_Tobrin_About>(); }, {480, 416},
         {"Close", "support@tobrin.example", "www.tobrin.example", "Minimize"}, true},
    };
}

TEST(StartUpWindows, TitleSizeTabOrderEnterAndEscape) {
    for (const WindowCase& c : WindowCases()) {
        SCOPED_TRACE(c.title);
        std::unique_ptr<SkinnedWindow> window = c.make();
        EXPECT_EQ(window->windowTitle(), c.title);
        EXPECT_EQ(window->size(), c.size);
        ShowActive(*window);
        EXPECT_EQ(TabRound(*window, int(c.tab_order.size())), c.tab_order);
        // Every control a push button or link that takes the focus, with its name.
        for (const QString& name : c.tab_order) {
            bool found = false;
            // Every widget with that name is checked, so a duplicate name must pass too.
            for (QWidget* w : window->findChildren<QWidget*>()) {
                if (w->accessibleName() != name) continue;
                found = true;
                EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << name.toStdString();
                QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
                ASSERT_NE(face, nullptr);
                EXPECT_EQ(face->text(QAccessible::Name), name);
                // Only push buttons must report the Button role; links are checked for focus and
                // name only.
                if (qobject_cast<QPushButton*>(w)) {
                    EXPECT_EQ(face->role(), QAccessible::Button);
                }
            }
            EXPECT_TRUE(found) << name.toStdString();
        }
        // Escape is sent last, after the Tab round, to the window itself.
        QTest::keyClick(window.get(), Qt::Key_Escape);
        EXPECT_EQ(window->isVisible(), !c.escape_hides);
    }
}

TEST(MainWindow, HoverTipsFollowThePointer) {
    TForm_Tobirn_PGUI main;
    QLabel* tip = main.tipLabel();
    EXPECT_EQ(tip->text(), "Welcome to Tobrin 2010");
    PictureButton* deleted = Button(main, "Deleted File Recovery");
    PictureButton* ultimate = Button(main, "Ultimate Recovery");
    PictureButton* email = Button(main, "Email Recovery");
    // Each tile must show the pointing-hand cursor, though nothing in this file sets it.
    for (PictureButton* tile : {deleted, ultimate, email}) {
        EXPECT_EQ(tile->cursor().shape(), Qt::PointingHandCursor);
    }
    Hover(deleted, true);
    EXPECT_EQ(tip->text(),
              "The Deleted File Recovery module is designed to recover lost or deleted files "
              "from Windows partition.");
    // Straight from one tile onto the next: the leave comes first, then the enter.
    Hover(deleted, false);
    Hover(ultimate, true);
    EXPECT_EQ(tip->text(),
              "The Ultimate Recovery module is designed to recover all files from severely "
              "corrupted partitions.");
    Hover(ultimate, false);
    // Leaving the last tile brings back the welcome line.
    EXPECT_EQ(tip->text(), "Welcome to Tobrin 2010");
    Hover(email, true);
    EXPECT_EQ(tip->text(),
              "The Email Recovery module is designed to recover emails from Microsoft Outlook, "
              "Outlook Express, and etc.");
    Hover(email, false);
    EXPECT_EQ(tip->text(), "Welcome to Tobrin 2010");
}

TEST(MainWindow, ButtonsSignalAndTheLinkOpensTheWebAddress) {
    testing::RecordingPrompts prompts;
    TForm_Tobirn_PGUI main;
    struct Case {
        QString button;
        void (TForm_Tobirn_PGUI::*signal)();
    };
    const Case cases[] = {
        {"Deleted File Recovery", &TForm_Tobirn_PGUI::deletedFileRecoveryClicked},
        {"Ultimate Recovery", &TForm_Tobirn_PGUI::ultimateRecoveryClicked},
        {"Email Recovery", &TForm_Tobirn_PGUI::emailRecoveryClicked},
        {"About", &TForm_Tobirn_PGUI::aboutClicked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        // A fresh spy for each button, so each click is counted alone and must give exactly one
        // emission.
        QSignalSpy spy(&main, c.signal);
        QTest::mouseClick(Button(main, c.button), Qt::LeftButton);
        EXPECT_EQ(spy.count(), 1);
    }
    // Return on the link label must open the web URL, and that URL is recorded exactly once.
    QTest::keyClick(Link(main, "www.tobrin.example"), Qt::Key_Return);
    ASSERT_EQ(prompts.opened_urls.size(), 1u);
    EXPECT_EQ(prompts.opened_urls[0], QUrl("https://www.tobrin.example/"));
}

// Help opens the program's own page, shipped beside it.
TEST(MainWindow, HelpOpensTheHelpPageBesideTheProgram) {
    testing::RecordingPrompts prompts;
    TForm_Tobirn_PGUI main;
    // Space activates the button like a click. The page must really exist beside the test binary,
    // because OpenHelp opens it only when the file is there.
    QTest::keyClick(Button(main, "Help"), Qt::Key_Space);
    ASSERT_EQ(prompts.opened_urls.size(), 1u);
    const QString page = QCoreApplication::applicationDirPath() + "/tobrin-help.html";
    EXPECT_EQ(prompts.opened_urls[0], QUrl::fromLocalFile(page));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("<title>Tobrin Help</title>"));
    // No message was shown, because the page was found.
    EXPECT_TRUE(prompts.prompts.empty());
}

TEST(MainWindow, ShownFlagAndClose) {
    TForm_Tobirn_PGUI main;
    QSignalSpy first_shown(&main, &TForm_Tobirn_PGUI::firstShown);
    QSignalSpy closed(&main, &TForm_Tobirn_PGUI::closed);
    EXPECT_FALSE(main.hasBeenShown());
    main.show();
    // Shown, hidden and shown again, yet firstShown still counts only once.
    main.hide();
    main.show();
    EXPECT_TRUE(main.hasBeenShown());
    EXPECT_EQ(first_shown.count(), 1);
    // Clicking the close button hides the window and emits closed exactly once.
    main.closeButton()->click();
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(closed.count(), 1);
}

TEST(ScanModeWindow, EachChoiceSignalsItsPageAndCloses) {
    struct Case {
        QString press;  // a button, or "Enter" / "Escape"
        std::vector<int> pages;
    };
    const Case cases[] = {
        {"Default", {TForm_Tobrin_DFR_SelType::kTypeButtonsPage}},
        {"Custom", {TForm_Tobrin_DFR_SelType::kFreeTextPage}},
        {"Close", {}},
        {"Enter", {TForm_Tobrin_DFR_SelType::kTypeButtonsPage}},
        {"Escape", {}},
    };
    // The deleted-file window relies on these page numbers, so their values are pinned here.
    EXPECT_EQ(TForm_Tobrin_DFR_SelType::kTypeButtonsPage, 0);
    EXPECT_EQ(TForm_Tobrin_DFR_SelType::kFreeTextPage, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press.toStdString());
        // A new window for each case, since every press closes it.
        TForm_Tobrin_DFR_SelType window;
        std::vector<int> pages;
        QObject::connect(&window, &TForm_Tobrin_DFR_SelType::typePageChosen,
                         [&pages](int page) { pages.push_back(page); });
        ShowActive(window);
        if (c.press == "Enter") {
            QTest::keyClick(&window, Qt::Key_Return);
        } else if (c.press == "Escape") {
            QTest::keyClick(&window, Qt::Key_Escape);
        } else {
            QTest::mouseClick(Button(window, c.press), Qt::LeftButton);
        }
        // Close and Escape close the window with no page; the other presses report exactly one
        // page.
        EXPECT_EQ(pages, c.pages);
        EXPECT_FALSE(window.isVisible());
    }
}

TEST(AboutWindow, LinksOpenMailAndWebAndEnterCloses) {
    testing::RecordingPrompts prompts;
    TForm_Tobrin_About about;
    EXPECT_TRUE(about.isModal());
    // Space on the mail link and a click on the web link must both open their URLs, in that order.
    QTest::keyClick(Link(about, "support@tobrin.example"), Qt::Key_Space);
    QTest::mouseClick(Link(about, "www.tobrin.example"), Qt::LeftButton);
    EXPECT_EQ(prompts.opened_urls, (std::vector<QUrl>{QUrl("mailto:support@tobrin.example"),
                                                      QUrl("https://www.tobrin.example/")}));
    ShowActive(about);
    // Return presses Close, which the constructor made the default button, and that hides the
    // window.
    QTest::keyClick(&about, Qt::Key_Return);
    EXPECT_FALSE(about.isVisible());
}

TEST(SplashWindow, LoadBarAndFade) {
    TForm_Tobrin_Start splash;
    EXPECT_EQ(splash.size(), QSize(540, 340));
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowTransparentForInput);
    // The splash is built with an empty title and subtitle, and the test expects it to have no
    // close button.
    EXPECT_EQ(splash.closeButton(), nullptr);
    bool loading_text = false;
    for (auto* label : splash.findChildren<QLabel*>()) {
        loading_text |= label->text() == "Loading tobrin form...";
    }
    EXPECT_TRUE(loading_text);
    EXPECT_EQ(splash.loadBar()->objectName(), "PBar_Tobrin_Start_LoadForm");
    // opacity() returns the member, which is still 0 before the first show.
    EXPECT_EQ(splash.opacity(), 0);

    splash.show();
    EXPECT_EQ(splash.loadBar()->value(), 0);
    EXPECT_EQ(splash.loadBar()->maximum(), 14);
    // showEvent has already set the first fade level.
    EXPECT_EQ(splash.opacity(), 51);
    // The bar stops at its maximum.
    for (int i = 0; i < 20; ++i) splash.Advance();
    EXPECT_EQ(splash.loadBar()->value(), 14);
    // The fade rises to opaque and stays there.
    int last = splash.opacity();
    // On each poll, the comma expression first records the highest level seen so far, then tests
    // for 255; last must end at exactly 255.
    ASSERT_EVENTUALLY((last = std::max(last, splash.opacity()), splash.opacity() == 255), 10000);
    EXPECT_EQ(last, 255);
}

}  // namespace
}  // namespace tobrin::shell
