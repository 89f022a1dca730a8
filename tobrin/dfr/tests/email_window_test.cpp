// The e-mail start window and e-mail window on a fixture volume holding deleted
// mail files, through the prompts seam.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dfr_window.h"
#include "email_windows.h"
#include "file_list_model.h"
#include "init_scan_window.h"
#include "mail_image.h"
#include "recover_window.h"
#include "scan_model.h"
#include "scan_window_driver.h"
#include "skin/picture_button.h"
#include "testing/line_gate.h"
#include "testing/recording_prompts.h"
#include "tobrin/testing/fixtures.h"
#include "tobrin/testing/sha256.h"
#include "volume_chooser.h"

namespace tobrin::dfr {
namespace {

namespace fs = std::filesystem;
using driver::Control;
using driver::Fields;
using driver::kWait;
using driver::Press;
using shell::testing::LineGate;
using shell::testing::PromptKind;
using shell::testing::RecordingPrompts;

// The caption that the tests check the window title, the heading and the caption of every inform
// prompt against.
const QString kTitle = QStringLiteral("Email Recovery");

// Each test gets a new e-mail window over the shared mail image. The window is shown before any
// control is pressed, because Control returns a visible widget before a hidden one. prompts_ is
// declared before window_, so it is built before the window and destroyed after it.
class EmailWindow : public ::testing::Test {
  protected:
    // MailImage copies and rewrites the whole NTFS fixture, so it runs once per suite. Every test
    // shares the resulting path, which TearDownTestSuite frees.
    static void SetUpTestSuite() { image_ = new std::string(driver::MailImage()); }
    static void TearDownTestSuite() { delete image_; }

    void SetUp() override {
        // Each test points the machine back at the mail image, because
        // ADiskWithoutAVolumeTobrinReadsIsNamedOnScan replaces it with a zero-filled disk.
        driver::UseDiskAt(*image_);
        window_ = std::make_unique<TForm_Tobrin_DFR_Email>();
        // Without a counter the bar shows the sweep; the count is sc's own test.
        window_->SetFileCounter(
            [](std::string, std::shared_ptr<std::atomic<std::int32_t>>) { return nullptr; });
        window_->show();
    }

    TForm_Tobrin_DFR_Email& window() { return *window_; }
    void ScanAndWait() { driver::ScanAndWait(*window_); }

    // Collects the name field of every matched line into a set, so the order of the scan's output
    // does not matter and a repeated name counts once.
    std::set<std::string> MatchedNames() const {
        std::set<std::string> names;
        for (const std::string_view line : window_->matchedLines()) {
            names.emplace(Fields(line)[shell::kFieldName]);
        }
        return names;
    }
    QTreeView* Folders() { return Control<QTreeView>(*window_, QStringLiteral("Folders")); }
    QTableView* Files() { return Control<QTableView>(*window_, QStringLiteral("Files")); }
    // Searches only the top-level rows of the folder tree, by the display text of column 0. It
    // returns an invalid index when no row matches, which the tests use to assert that a root is
    // absent.
    QModelIndex Root(const QString& text) {
        const QAbstractItemModel& tree = *Folders()->model();
        for (int row = 0; row < tree.rowCount(); ++row) {
            if (tree.index(row, 0).data().toString() == text) return tree.index(row, 0);
        }
        return {};
    }

    static std::string* image_;
    RecordingPrompts prompts_;
    std::unique_ptr<TForm_Tobrin_DFR_Email> window_;
};

std::string* EmailWindow::image_ = nullptr;

TEST_F(EmailWindow, ListsOnlyTheMailGroupsExtensionsWithoutAnyTypeMessage) {
    ScanAndWait();
    // Inbox.PST's upper-case extension passes; mail.dat does not, though the page's
    // description names "dat": the extension list governs.
    EXPECT_EQ(MatchedNames(), (std::set<std::string>{"Inbox.PST", "budget.eml", "lost.msg"}));
    // A scan that keeps only mail extensions must not raise any prompt, including one about file
    // types.
    EXPECT_TRUE(prompts_.prompts.empty());
    // The status counts every file the scan received, mail or not.
    std::vector<std::string> all;
    {
        // A second scan of the same volume, with all_files set and no extensions, counts every
        // record the engine delivers. start() then Join() makes the count final before it is read.
        // The e-mail window's status must end with this count, not with the three matches.
        auto session = std::make_shared<scan::ScanSession>(
            "C:", scan::ScanOptions{.rename_orphans = false, .all_files = true, .extensions = {}});
        scan::Thread_Recovery_DFR_Scan worker(session, {[](auto, auto) {}, [](auto) {}, {}});
        worker.start();
        worker.Join();
        EXPECT_TRUE(
            window()
                .findChild<QLabel*>(QStringLiteral("Label_Tobrin_DFR_Email_FoundStateTip"))
                ->text()
                .endsWith(
                    QStringLiteral(" in %1 files found.").arg(session->model().RecordsReceived())));
    }
    // No Preview, and a click on a row chooses nothing to preview.
    EXPECT_FALSE(Control(window(), QStringLiteral("Preview"))->isVisible());
    // Column 1 holds the file name (Cell(…, 0, 1) reads "lost.msg" below). After a click on it,
    // previewSelection().index stays -1, meaning no file was chosen.
    const QModelIndex row = Files()->model()->index(0, 1);
    QTest::mouseClick(Files()->viewport(), Qt::LeftButton, {}, Files()->visualRect(row).center());
    EXPECT_EQ(window().previewSelection().index, -1);
}

TEST_F(EmailWindow, AnOrphanKeepsItsFolderAndShowsUnderLostFiles) {
    ScanAndWait();
    const auto folders = window().folders();
    // The orphan's folder is kept as "NULL" in folders(). In the tree it sits under "LostFiles",
    // never under a numbered "LostFiles0".
    EXPECT_NE(std::find(folders.begin(), folders.end(), "NULL"), folders.end());
    EXPECT_FALSE(Root(QStringLiteral("LostFiles0")).isValid());
    const QModelIndex lost = Root(QStringLiteral("LostFiles"));
    ASSERT_TRUE(lost.isValid());
    QTest::mouseClick(Folders()->viewport(), Qt::LeftButton, {},
                      Folders()->visualRect(lost).center());
    // Clicking the LostFiles root shows its files; exactly one row, the orphan lost.msg, must be
    // there.
    ASSERT_EQ(Files()->model()->rowCount(), 1);
    EXPECT_EQ(driver::Cell(*Files()->model(), 0, 1), "lost.msg");
}

// Recovery goes through the deleted-file workflow's window, byte-exact; the rows
// are unchecked afterwards.
TEST_F(EmailWindow, RecoversTheCheckedMailFilesByteExact) {
    ScanAndWait();
    scan::TForm_Tobirn_DFR_Recover recovery(&window());
    recovery.SetSameDiskQuery([](const std::string&, const std::string&) { return false; });
    window().SetRecoveryWindow(&recovery);
    QSignalSpy built(&recovery, &scan::TForm_Tobirn_DFR_Recover::listBuilt);
    // Checking select-all checks all three matched rows, so the recovery list built next has 3
    // lines.
    Control(window(), QStringLiteral("Select/Unselect all"))->setChecked(true);
    Press(window(), QStringLiteral("Recover"));
    // listBuilt may already have fired inside Press. Checking count() first avoids waiting for a
    // second emission that never comes. The same pattern is used for every finished signal below.
    ASSERT_TRUE(built.count() > 0 || built.wait(kWait));
    EXPECT_EQ(recovery.LinesToRecover().size(), 3u);
    const fs::path target = fs::path(::testing::TempDir()) / "tobrin_email_recovered";
    // The target is emptied first, so files left by an earlier run cannot pass the hash checks.
    fs::remove_all(target);
    fs::create_directories(target);
    Control<QLineEdit>(recovery, QStringLiteral("Target directory"))
        ->setText(QString::fromStdString(target.string()));
    QSignalSpy finished(&recovery, &scan::TForm_Tobirn_DFR_Recover::recoveryFinished);
    Press(recovery, QStringLiteral("Recover Now"));
    ASSERT_TRUE(finished.wait(kWait));
    ASSERT_EQ(prompts_.Texts(PromptKind::inform),
              std::vector<QString>{"Selected files has been recovered successfully."});

    // A rename keeps a file's bytes, so each mail name maps to the SHA-256 of the manifest file it
    // came from. For example, "budget.eml" gets budget.xls's hash.
    std::map<std::string, std::string> sha_by_new_name;
    for (const auto& row : tobrin::testing::read_manifest("ntfs")) {
        for (const driver::Rename& rename : driver::kMailRenames) {
            if (row.name() == rename.from) sha_by_new_name[rename.to] = row.sha256;
        }
    }
    for (const std::string_view line : window().matchedLines()) {
        const auto fields = Fields(line);
        // Recovered files are named with the index field, an underscore, then field 0. For
        // example, a lost.msg line with index 7 gives "7_lost.msg".
        const fs::path file =
            target / (std::string(fields[shell::kFieldIndex]) + "_" + std::string(fields[0]));
        // at() throws when field 0 is not one of the renamed mail names, which fails the test.
        EXPECT_EQ(tobrin::testing::sha256_hex(tobrin::testing::read_file_bytes(file)),
                  sha_by_new_name.at(std::string(fields[0])))
            << file;
    }
    // After a successful recovery, no row of the file model is checked and the select-all box is
    // cleared.
    EXPECT_TRUE(
        shell::CheckedIndexes(dynamic_cast<shell::FileListModel&>(*Files()->model())).empty());
    EXPECT_FALSE(Control(window(), QStringLiteral("Select/Unselect all"))->isChecked());
}

// Its own session: the e-mail and the deleted-file windows scan the same volume at
// once, each into its own results.
TEST_F(EmailWindow, ScansAtTheSameTimeAsTheDeletedFileWindow) {
    // A second scan window, of the deleted-file kind. It gets the same null file counter and shows
    // the custom-types page.
    TForm_Tobrin_DFR deleted;
    deleted.SetFileCounter(
        [](std::string, std::shared_ptr<std::atomic<std::int32_t>>) { return nullptr; });
    deleted.SetTypeSelectionPage(TForm_Tobrin_DFR::kCustomTypes);
    deleted.show();
    // Each gate holds its worker inside the line hook until resume is released. Only after both
    // WaitUntilHeld calls succeed are both scans known to be inside the engine at the same time.
    LineGate email_gate(3);
    LineGate deleted_gate(3);
    window().SetLineHook([&](std::string_view line) { email_gate(line); });
    deleted.SetLineHook([&](std::string_view line) { deleted_gate(line); });
    QSignalSpy email_done(&window(), &scan::ScanWindow::scanFinished);
    QSignalSpy deleted_done(&deleted, &scan::ScanWindow::scanFinished);
    Press(window(), QStringLiteral("Scan"));
    Press(deleted, QStringLiteral("Scan"));
    // Both workers are inside the engine together.
    ASSERT_TRUE(email_gate.WaitUntilHeld());
    ASSERT_TRUE(deleted_gate.WaitUntilHeld());
    // The two windows must own separate scan sessions, or their results would mix.
    EXPECT_NE(window().session(), deleted.session());
    email_gate.resume.release();
    deleted_gate.resume.release();
    ASSERT_TRUE(email_done.count() > 0 || email_done.wait(kWait));
    ASSERT_TRUE(deleted_done.count() > 0 || deleted_done.wait(kWait));
    // The e-mail window's matches are unchanged by the concurrent scan.
    EXPECT_EQ(MatchedNames(), (std::set<std::string>{"Inbox.PST", "budget.eml", "lost.msg"}));
    std::set<std::string> deleted_names;
    for (const std::string_view line : deleted.matchedLines()) {
        deleted_names.emplace(Fields(line)[shell::kFieldName]);
    }
    // mail.dat, which the e-mail window leaves out, must show up in the deleted-file window's
    // results. Its results also hold more than 10 names, because that scan is not limited to mail.
    EXPECT_TRUE(deleted_names.contains("mail.dat"));
    EXPECT_GT(deleted_names.size(), 10u);
    // The deleted-file window renames its orphans; the e-mail window does not.
    const auto folders = deleted.folders();
    // The deleted-file window's folders include "LostFiles0", where the e-mail window's hold
    // "NULL".
    EXPECT_NE(std::find(folders.begin(), folders.end(), "LostFiles0"), folders.end());
}

// Every message the e-mail window can show, once, for its situation.
TEST_F(EmailWindow, EveryMessageOnceForItsSituation) {
    // Each situation's make() produces one moment the window reacts to. The loop clears the
    // recorded prompts before each one, then requires exactly one prompt of the expected kind and
    // text.
    struct Situation {
        const char* what;
        std::function<void()> make;
        PromptKind kind;
        QString text;
    };
    // The order matters. "stop" leaves a stopped scan, which "recover, nothing checked" replaces
    // with ReScan and a full scan. Escape is then pressed on the results page that this second
    // scan shows.
    const std::vector<Situation> situations = {
        {"stop",
         [&] {
             LineGate gate(2);
             window().SetLineHook([&gate](std::string_view line) { gate(line); });
             QSignalSpy finished(&window(), &scan::ScanWindow::scanFinished);
             Press(window(), QStringLiteral("Scan"));
             ASSERT_TRUE(gate.WaitUntilHeld());
             Press(window(), QStringLiteral("Stop"));
             gate.resume.release();
             ASSERT_TRUE(finished.wait(kWait));
             // The hook is cleared so that the rescan in the next situation is not held by a gate
             // that has gone out of scope.
             window().SetLineHook({});
         },
         PromptKind::confirm, "Are you sure to stop the scan?"},
        {"recover, nothing checked",
         [&] {
             Press(window(), QStringLiteral("ReScan"));
             ScanAndWait();
             Press(window(), QStringLiteral("Recover"));
         },
         PromptKind::inform, "0 file checked, please check files which you want to recover first."},
        {"escape on the results", [&] { QTest::keyClick(Files(), Qt::Key_Escape); },
         PromptKind::confirm, scan::kDiscardResultsText},
    };
    for (const Situation& situation : situations) {
        prompts_.prompts.clear();
        situation.make();
        ASSERT_EQ(prompts_.prompts.size(), 1u) << situation.what;
        EXPECT_EQ(prompts_.prompts[0].kind, situation.kind) << situation.what;
        EXPECT_EQ(prompts_.prompts[0].text, situation.text) << situation.what;
        // Only inform prompts have their caption checked against kTitle.
        if (situation.kind == PromptKind::inform) {
            EXPECT_EQ(prompts_.prompts[0].caption, kTitle) << situation.what;
        }
    }
}

TEST_F(EmailWindow, ADiskWithoutAVolumeTobrinReadsIsNamedOnScan) {
    const fs::path image = fs::path(::testing::TempDir()) / "tobrin_email_zeros.img";
    // 1 << 20 writes 1,048,576 zero bytes, which hold no volume the engine reads.
    std::ofstream(image, std::ios::binary | std::ios::trunc) << std::string(1 << 20, '\0');
    driver::UseDiskAt(image.string());
    // Hiding and showing again makes the window re-read the machine's volumes; after that the
    // chooser is empty (count 0).
    window().hide();
    window().show();
    EXPECT_EQ(Control<QComboBox>(window(), QStringLiteral("Selected Volume"))->count(), 0);
    Press(window(), QStringLiteral("Scan"));
    // With no volume selected, Scan stays on the first page, SET_A, and prompts once with
    // NoVolumeText().
    EXPECT_EQ(window().page(), scan::ScanWindow::SET_A);
    ASSERT_EQ(prompts_.prompts.size(), 1u);
    EXPECT_EQ(prompts_.prompts[0].text, NoVolumeText());
}

TEST_F(EmailWindow, FrameTextsAndControlsByName) {
    EXPECT_EQ(window().windowTitle(), kTitle);
    EXPECT_EQ(window().size(), QSize(800, 534));
    EXPECT_EQ(window().heading(), kTitle);
    EXPECT_EQ(window().description(),
              "The Email Recovery module is designed to recover emails from Microsoft Outlook, "
              "Outlook Express, and etc.");
    std::set<QString> texts;
    for (QLabel* label : window().findChildren<QLabel*>()) {
        // Only visible labels are collected, so texts on pages not yet shown do not count.
        if (label->isVisible()) texts.insert(label->text());
    }
    for (const char* text :
         {"Function Description:", "Tip:", "1. Select a partition from the drop down menu.",
          "2. Click [Scan] to start finding all lost emails on the partition.",
          "Scan for every major email formats: Exchange Server Database (edb), Generic Email "
          "(eml, mbx, bkl, bks, bmf), Lotus Notes (nsf), Outlook Address file (wab), Outlook "
          "Email file (pst, pab), Outlook Email Message (fst), Outlook Express Email file (dbx), "
          "Outlook MSG (msg), and Yahoo Messenger (dat).\r\n"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    }
    // The chooser's current data is the letter C, which FillVolumeChooser selects when it is
    // present.
    EXPECT_EQ(Control<QComboBox>(window(), QStringLiteral("Selected Volume"))->currentData(),
              QVariant(QChar(u'C')));
    for (const char* name : {"Scan", "Cancel", "Minimize", "Close"}) {
        EXPECT_TRUE(Control(window(), name) && Control(window(), name)->isVisible()) << name;
    }
    ScanAndWait();
    // "Cancel" is expected on both pages; Control returns the visible one when several share a
    // name.
    for (const char* name : {"ReScan", "Recover", "Search", "Select/Unselect all", "Cancel"}) {
        EXPECT_TRUE(Control(window(), name) && Control(window(), name)->isVisible()) << name;
    }
    EXPECT_TRUE(Folders() && Folders()->isVisible());
    EXPECT_TRUE(Files() && Files()->isVisible());
    ASSERT_EQ(Files()->model()->columnCount(), 5);
    // Pressing Search emits exactly one searchRequested. Its request carries workflow_kind 4 for
    // this window.
    QSignalSpy searches(&window(), &scan::ScanWindow::searchRequested);
    Press(window(), QStringLiteral("Search"));
    ASSERT_EQ(searches.count(), 1);
    EXPECT_EQ(searches[0][0].value<scan::SearchRequest>().workflow_kind, 4);
}

// Each pass reopens the modal start window and clicks one button. Both buttons close it, but only
// "Go Scan" emits goScanClicked.
TEST(EmailStartWindow, GoScanAsksForTheEmailWindowAndCloses) {
    TForm_Tobrin_DFR_EMAIL_Start start;
    EXPECT_EQ(start.windowTitle(), "Tobrin Email For Start");
    EXPECT_EQ(start.size(), QSize(540, 340));
    EXPECT_TRUE(start.isModal());
    for (const char* name : {"Go Scan", "Close"}) {
        start.open();
        auto* button = Control<shell::PictureButton>(start, name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << name;
        QSignalSpy go(&start, &TForm_Tobrin_DFR_EMAIL_Start::goScanClicked);
        button->click();
        EXPECT_FALSE(start.isVisible()) << name;
        EXPECT_EQ(go.count(), std::string(name) == "Go Scan" ? 1 : 0) << name;
    }
    EXPECT_EQ(Control<shell::PictureButton>(start, QStringLiteral("Go Scan"))->cursor().shape(),
              Qt::PointingHandCursor);
}

}  // namespace
}  // namespace tobrin::dfr
