/*
 * Drives SkinnedWindow, PictureButton, the skin's picture lookup and RecordingPrompts with
 * synthetic keys, clicks and enter/leave events, then checks the visible outcome. Small helpers
 * build a standard frame, fake the pointer entering or leaving, and read the Tab chain as a list
 * of accessible names, so focus order is checked as a list of captions. The keyboard-return test
 * waits with ASSERT_EVENTUALLY_EQ because window activation arrives through the event loop. The
 * prompts test depends on a RecordingPrompts being what prompts() returns only while that object
 * lives.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <vector>

#include "skin/picture_button.h"
#include "skin/skin.h"
#include "skin/skinned_window.h"
#include "testing/eventually.h"
#include "testing/recording_prompts.h"

namespace tobrin::shell {
namespace {

// Heading and description are both non-empty, so every window built from this frame gets a title
// band and a close button; `minimise` decides only whether the minimise button exists.
WindowFrame Frame(bool minimise = true) {
    return {QStringLiteral("Scan Mode"), QSize(480, 320), QStringLiteral("Choose how to scan"),
            QStringLiteral("One line of description"), minimise};
}

// Both events go through sendEvent and are handled before it returns, so the hover state can be
// checked on the very next line without a real pointer.
void Hover(QWidget& widget, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
}

// The widgets of the window's focus chain that take Tab focus, in order.
std::vector<QString> TabChain(QWidget& window) {
    // The walk stops when the chain comes back round to the window; widgets without Tab focus,
    // such as the plain body widget, are left out.
    std::vector<QString> names;
    for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus) names.push_back(w->accessibleName());
    }
    return names;
}

TEST(SkinnedWindow, TitleHeadingAndNamedTitleButtons) {
    SkinnedWindow window(Frame());
    EXPECT_EQ(window.windowTitle(), "Scan Mode");
    EXPECT_EQ(window.heading(), "Choose how to scan");
    EXPECT_EQ(window.size(), QSize(480, 320));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    ASSERT_NE(window.minimiseButton(), nullptr);
    EXPECT_EQ(window.minimiseButton()->accessibleName(), "Minimize");
    EXPECT_EQ(window.closeButton()->accessibleName(), "Close");
    // The body starts under the title band and fills the rest.
    EXPECT_EQ(window.body()->geometry(), QRect(0, skin::kTitleBand, 480, 320 - skin::kTitleBand));

    SkinnedWindow plain(Frame(false));
    EXPECT_EQ(plain.minimiseButton(), nullptr);
    EXPECT_EQ(plain.closeButton()->accessibleName(), "Close");

    // An empty heading sets the band height to 0, so the body starts at the origin and fills the
    // whole 200×100, and the constructor returns before creating any title button.
    SkinnedWindow bare({QStringLiteral("Splash"), QSize(200, 100), QString(), QString()});
    EXPECT_EQ(bare.body()->geometry(), QRect(0, 0, 200, 100));
    EXPECT_EQ(bare.closeButton(), nullptr);
    EXPECT_EQ(bare.minimiseButton(), nullptr);
}

TEST(SkinnedWindow, EscapeAndCloseHideTheWindow) {
    SkinnedWindow window(Frame());
    window.show();
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());

    window.show();
    window.closeButton()->click();
    EXPECT_FALSE(window.isVisible());
}

// `other` has no minimise button but is minimised anyway, because the click minimises every
// visible top-level widget; `hidden` was never shown, so it is skipped and stays hidden.
TEST(SkinnedWindow, MinimiseMinimisesEveryWindowOfTheProgram) {
    SkinnedWindow main(Frame());
    SkinnedWindow other(Frame(false));
    SkinnedWindow hidden(Frame());
    main.show();
    other.show();
    main.minimiseButton()->click();
    EXPECT_TRUE(main.isMinimized());
    EXPECT_TRUE(other.isMinimized());
    EXPECT_FALSE(hidden.isVisible());
}

TEST(SkinnedWindow, TitleButtonsComeLastInTabOrderAndEnterPressesThePrimary) {
    SkinnedWindow window(Frame());
    auto* layout = new QVBoxLayout(window.body());
    auto* text = new QLineEdit(window.body());
    text->setAccessibleName(QStringLiteral("File formats"));
    auto* scan = new PictureButton(QStringLiteral("Scan"), QStringLiteral("icon-scan"),
                                   ButtonStyle::primary, window.body());
    auto* cancel = new PictureButton(QStringLiteral("Cancel"), QString(), ButtonStyle::action,
                                     window.body());
    layout->addWidget(text);
    layout->addWidget(scan);
    layout->addWidget(cancel);
    window.show();
    // The title buttons were created in the constructor, before these controls, so the chain would
    // list them first; showEvent moves Minimize and then Close to the end.
    EXPECT_EQ(TabChain(window),
              (std::vector<QString>{"File formats", "Scan", "Cancel", "Minimize", "Close"}));

    QSignalSpy scanned(scan, &QAbstractButton::clicked);
    QSignalSpy cancelled(cancel, &QAbstractButton::clicked);
    text->setFocus();
    // The line edit does not use Return itself, so the dialog gets the key and presses its default
    // button, the primary "Scan".
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(scanned.count(), 1);
    // Enter presses the default even while another button has the focus.
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_EQ(scanned.count(), 2);
    EXPECT_EQ(cancelled.count(), 0);
    // Space presses the focused button itself.
    QTest::keyClick(cancel, Qt::Key_Space);
    EXPECT_EQ(cancelled.count(), 1);
}

// A window that goes gives the keyboard back to the one it was opened from, not
// to the main window the window system would pick; not when a window opened after
// it (the next step of the work) is still up.
TEST(SkinnedWindow, HiddenItGivesTheKeyboardBackToTheWindowItCameFrom) {
    constexpr int kWait = 10000;
    SkinnedWindow main_window(Frame());
    SkinnedWindow opener(Frame(), &main_window);
    SkinnedWindow opened(Frame(), &main_window);
    SkinnedWindow next_step(Frame(), &main_window);
    main_window.show();
    opener.show();
    // In the first pass `opened` goes and `opener`, which was active when it showed, gets the
    // keyboard back. In the second, `next_step` was shown after `opened` and is still up, so
    // HandedOn holds and the queued reactivation is skipped.
    for (const bool handed_on : {false, true}) {
        SCOPED_TRACE(handed_on ? "handed on" : "closed");
        opener.activateWindow();
        ASSERT_EVENTUALLY_EQ(QApplication::activeWindow(), &opener, kWait);
        opened.show();
        opened.activateWindow();
        ASSERT_EVENTUALLY_EQ(QApplication::activeWindow(), &opened, kWait);
        if (handed_on) next_step.show();
        opened.close();
        QWidget* expected = handed_on ? static_cast<QWidget*>(&next_step) : &opener;
        if (handed_on) next_step.activateWindow();
        ASSERT_EVENTUALLY_EQ(QApplication::activeWindow(), expected, kWait);
        // After the match, a short wait lets the queued activation from hideEvent run, so a late
        // switch to another window would fail the check below.
        QTest::qWait(50);
        EXPECT_EQ(QApplication::activeWindow(), expected);
        // Hiding `next_step` resets the state for the next pass; in the first pass it was never
        // shown, so this changes nothing.
        next_step.hide();
    }
}

TEST(PictureButton, StatesByStyle) {
    struct Case {
        ButtonStyle style;
        bool is_default;
        bool hand;
    };
    const Case cases[] = {
        {ButtonStyle::action, false, false}, {ButtonStyle::primary, true, false},
        {ButtonStyle::tile, false, true},    {ButtonStyle::type, false, true},
        {ButtonStyle::title, false, false},
    };
    // Only the primary style is the default button, and only tile and type show the pointing hand;
    // every style takes focus by Tab and click.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        PictureButton button(QStringLiteral("Deleted File Recovery"),
                             QStringLiteral("mode-deleted"), c.style);
        button.resize(button.sizeHint());
        EXPECT_EQ(button.accessibleName(), "Deleted File Recovery");
        EXPECT_EQ(button.focusPolicy(), Qt::StrongFocus);
        EXPECT_EQ(button.isDefault(), c.is_default);
        EXPECT_EQ(button.cursor().shape() == Qt::PointingHandCursor, c.hand);

        QSignalSpy hovered(&button, &PictureButton::hovered);
        Hover(button, true);
        EXPECT_TRUE(button.isHovered());
        Hover(button, false);
        EXPECT_FALSE(button.isHovered());
        // `hovered` carries a bool, and the two emissions arrive in order: true on enter, false on
        // leave.
        ASSERT_EQ(hovered.count(), 2);
        EXPECT_TRUE(hovered.at(0).at(0).toBool());
        EXPECT_FALSE(hovered.at(1).at(0).toBool());

        // Every state paints, with or without its picture in the resources.
        for (bool enabled : {true, false}) {
            button.setEnabled(enabled);
            // The disabled pass is also held down, so the grab paints the disabled and pressed
            // states together.
            button.setDown(!enabled);
            EXPECT_FALSE(button.grab().isNull());
        }
    }
}

// A click while disabled emits nothing; after enabling, the same click counts exactly once.
TEST(PictureButton, DisabledButtonIgnoresClicks) {
    PictureButton button(QStringLiteral("Recover"), QString(), ButtonStyle::action);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 0);
    button.setEnabled(true);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(Skin, MissingPictureDrawsNothing) {
    // A logical 48×48 at ratio 2.0 yields 96×96 device pixels, every one fully transparent, as the
    // loop below checks.
    const QPixmap picture = skin::Picture(QStringLiteral("no-such-picture"), {48, 48}, 2.0);
    ASSERT_EQ(picture.size(), QSize(96, 96));
    EXPECT_EQ(picture.devicePixelRatio(), 2.0);
    const QImage image = picture.toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
    }
    EXPECT_TRUE(skin::Icon(QStringLiteral("no-such-picture")).isNull());
}

TEST(RecordingPrompts, RecordsAndAnswersWhileInstalled) {
    using testing::PromptKind;
    {
        // Constructing the recorder makes it what prompts() returns until the end of this block.
        testing::RecordingPrompts recorded;
        EXPECT_EQ(&prompts(), &recorded);
        recorded.confirm_answers = {true};
        recorded.directory_answers = {QStringLiteral("/tmp/target")};
        prompts().Inform(nullptr, QStringLiteral("Done."), QStringLiteral("Tobrin"));
        EXPECT_TRUE(prompts().Confirm(nullptr, QStringLiteral("Stop?"), false));
        // Nothing queued: the question is answered No, the chooser cancelled.
        EXPECT_FALSE(prompts().Confirm(nullptr, QStringLiteral("Again?"), true));
        EXPECT_EQ(prompts().ChooseDirectory(nullptr, QStringLiteral("/home")), "/tmp/target");
        EXPECT_EQ(prompts().ChooseDirectory(nullptr, QStringLiteral("/home")), "");
        prompts().Plain(nullptr, QStringLiteral("No files."));
        prompts().OpenInFileBrowser(QStringLiteral("/tmp/target"));
        prompts().OpenUrl(QUrl(QStringLiteral("mailto:help@example.org")));

        EXPECT_EQ(recorded.Texts(PromptKind::confirm),
                  (std::vector<QString>{"Stop?", "Again?"}));
        // Inform, two Confirms, two ChooseDirectory calls and Plain make six entries; opening the
        // folder and the URL go to their own lists instead.
        ASSERT_EQ(recorded.prompts.size(), 6u);
        EXPECT_EQ(recorded.prompts[0].caption, "Tobrin");
        EXPECT_FALSE(recorded.prompts[1].yes_is_default);
        EXPECT_TRUE(recorded.prompts[2].yes_is_default);
        EXPECT_EQ(recorded.prompts[5].kind, PromptKind::plain);
        EXPECT_EQ(recorded.opened_folders, std::vector<QString>{"/tmp/target"});
        ASSERT_EQ(recorded.opened_urls.size(), 1u);
        EXPECT_EQ(recorded.opened_urls[0].scheme(), "mailto");
    }
    // Once the block has ended, the destructor has cleared the installation, so prompts() is no
    // longer the recorder.
    EXPECT_EQ(dynamic_cast<testing::RecordingPrompts*>(&prompts()), nullptr);
}

}  // namespace
}  // namespace tobrin::shell
