/*
 * Widget tests on an offscreen QApplication that a global test environment owns for the whole run.
 * They cover ProgressSweep stepping a progress bar from the event loop, FileListModel filled from
 * scan lines with check marks, FolderTreeModel mirroring a FolderTree, and tree clicks routed
 * through ShowNodeFiles into the file list. They also cover UiHandOff running a worker thread's
 * updates on the UI thread. Each model under test sits under a QAbstractItemModelTester, which
 * checks the model's consistency as its rows change.
 */
#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTreeView>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "file_list_model.h"
#include "folder_tree_model.h"
#include "progress_sweep.h"
#include "scan_results_view.h"
#include "testing/eventually.h"
#include "ui_hand_off.h"

namespace tobrin::shell {
namespace {

// The application lives from the first test to the end of the run; it must be
// gone before static destruction starts.
class QtEnvironment : public ::testing::Environment {
  public:
    // Chooses the offscreen platform unless the environment already names one, so the run needs no
    // display.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

  private:
    int argc_ = 1;
    // 25 letters plus the terminator make 26; the array must be writable because QApplication
    // takes char**. Because QApplication keeps referring to argc and argv, both are members that
    // live as long as app_.
    char name_[26] = "tobrin_shell_widgets_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// AddGlobalTestEnvironment takes ownership, runs SetUp before the first test and TearDown after
// the last. Registering it from a static initializer needs no custom main.
[[maybe_unused]] auto* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using ShellWidgets = ::testing::Test;

// The size is fixed at 1536 bytes, which the list shows as "1.50 KB" (1536 / 1024 = 1.5).
std::string Line(std::string_view name, std::string_view folder, int index, std::string_view last) {
    return std::string(name) + "|" + std::string(folder) + "|1536|1/2/2020 3:04:05|" +
           std::to_string(index) + "|" + std::string(last);
}

std::vector<std::string_view> Views(const std::vector<std::string>& lines) {
    return {lines.begin(), lines.end()};
}

QString Cell(const QAbstractItemModel& model, int row, int column) {
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

// valueChanged fires once for 5 to 0 on Play, once for each step from 1 to kSteps, and once for
// the final 0: kSteps + 2 signals, with the entry at kSteps holding kSteps.
TEST_F(ShellWidgets, ProgressSweepRunsFromTheEventLoopAndEndsAtZero) {
    QProgressBar bar;
    bar.setValue(5);
    QSignalSpy values(&bar, &QProgressBar::valueChanged);
    ProgressSweep sweep(bar);
    sweep.Play();
    // Play returns at once: the caller never waits for the sweep.
    EXPECT_TRUE(sweep.playing());
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(bar.maximum(), ProgressSweep::kSteps);
    ASSERT_EVENTUALLY(!sweep.playing(), 5000);
    EXPECT_EQ(bar.value(), 0);
    // 0 on Play, every step up to the last, then 0 again.
    ASSERT_EQ(values.count(), ProgressSweep::kSteps + 2);
    EXPECT_EQ(values.at(ProgressSweep::kSteps).at(0).toInt(), ProgressSweep::kSteps);
}

// The spy starts after the first sweep has begun. A second Play drops the bar to 0 and counts one
// full sweep, so a queued sweep would show as extra signals. Stop ends playing at once and leaves
// 0.
TEST_F(ShellWidgets, ProgressSweepPlayedAgainStartsOverInsteadOfQueueing) {
    QProgressBar bar;
    ProgressSweep sweep(bar);
    sweep.Play();
    ASSERT_EVENTUALLY(bar.value() >= 3, 5000);
    QSignalSpy values(&bar, &QProgressBar::valueChanged);
    sweep.Play();
    EXPECT_EQ(bar.value(), 0);
    ASSERT_EVENTUALLY(!sweep.playing(), 5000);
    // One whole sweep from the restart, no second one queued behind it.
    ASSERT_EQ(values.count(), ProgressSweep::kSteps + 2);
    sweep.Play();
    sweep.Stop();
    EXPECT_FALSE(sweep.playing());
    EXPECT_EQ(bar.value(), 0);
}

// The line with an empty name is skipped, leaving 3 rows. The default list has 5 columns, and the
// last one shows the last field as it arrives. In the raw list, the hidden last cell is a deleted
// flag: "0" gives empty text, while "87%" and "1" both give "deleted".
TEST_F(ShellWidgets, FileListShowsTheLineFields) {
    const std::vector<std::string> lines = {
        Line("a.jpg", "C:\\", 7, "87%"),
        "|C:\\|1|t|8|0",
        Line("b.doc", "C:\\", 9, "1"),
        Line("c.txt", "C:\\", 10, "0"),
    };
    FileListModel deleted_file;
    QAbstractItemModelTester deleted_tester(&deleted_file);
    FillFileList(deleted_file, Views(lines));
    ASSERT_EQ(deleted_file.rowCount(), 3);
    ASSERT_EQ(deleted_file.columnCount(), 5);
    const QStringList first = {Cell(deleted_file, 0, 0), Cell(deleted_file, 0, 1),
                               Cell(deleted_file, 0, 2), Cell(deleted_file, 0, 3),
                               Cell(deleted_file, 0, 4)};
    EXPECT_EQ(first, (QStringList{"7", "a.jpg", "1.50 KB", "1/2/2020 3:04:05", "87%"}));
    EXPECT_EQ(deleted_file.headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(),
              "File integrality");

    FileListModel raw({.last_cell = LastCell::kDeletedFlag, .show_last_cell = false});
    QAbstractItemModelTester raw_tester(&raw);
    FillFileList(raw, Views(lines));
    EXPECT_EQ(raw.columnCount(), 4);
    EXPECT_EQ(raw.CellText(0, FileListModel::kLastColumn), "deleted");
    EXPECT_EQ(raw.CellText(1, FileListModel::kLastColumn), "deleted");
    EXPECT_EQ(raw.CellText(2, FileListModel::kLastColumn), "");
}

// All 1200 rows are listed, and the two-field line is skipped. AddFileRow appends a checked row,
// but refuses a five-field line. A later fill replaces every row and drops the check marks.
TEST_F(ShellWidgets, FillFileListListsEveryLineAndAddFileRowItsMark) {
    std::vector<std::string> lines;
    for (int i = 0; i < 1200; ++i) lines.push_back(Line("f", "C:\\", i, "100%"));
    lines.push_back("bad|line");
    FileListModel list;
    QAbstractItemModelTester tester(&list);
    FillFileList(list, Views(lines));
    EXPECT_EQ(list.rowCount(), 1200);
    EXPECT_EQ(Cell(list, 1199, 0), "1199");
    EXPECT_TRUE(AddFileRow(list, Line("g", "C:\\", 4000, "1%"), true));
    EXPECT_FALSE(AddFileRow(list, "g|C:\\|1|t|4001", true));
    EXPECT_EQ(list.rowCount(), 1201);
    EXPECT_EQ(CheckedIndexes(list), std::vector<std::string>{"4000"});
    FillFileList(list, std::span<const std::string_view>(Views(lines)).first(3));
    EXPECT_EQ(list.rowCount(), 3);
    EXPECT_TRUE(CheckedIndexes(list).empty());
}

// Space on the current row toggles its mark through the view. CheckedIndexes gives the index field
// of each checked row in row order, repeats included ("3", "4", "3"). The connected check box
// marks or clears every row.
TEST_F(ShellWidgets, CheckMarksFollowTheViewAndTheBulkOperations) {
    const std::vector<std::string> lines = {Line("a", "C:\\", 3, "1%"), Line("b", "C:\\", 4, "1%"),
                                            Line("c", "C:\\", 3, "1%")};
    FileListModel list;
    QAbstractItemModelTester tester(&list);
    FillFileList(list, Views(lines));
    QTreeView view;
    view.setModel(&list);
    view.show();
    view.setCurrentIndex(list.index(1, 0));
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_EQ(CheckedIndexes(list), std::vector<std::string>{"4"});
    CheckAll(list);
    EXPECT_EQ(CheckedIndexes(list), (std::vector<std::string>{"3", "4", "3"}));
    UncheckAll(list);
    EXPECT_TRUE(CheckedIndexes(list).empty());

    QCheckBox select_all;
    ConnectSelectAll(select_all, list);
    select_all.setChecked(true);
    EXPECT_EQ(CheckedIndexes(list).size(), 3u);
    select_all.setChecked(false);
    EXPECT_TRUE(CheckedIndexes(list).empty());
}

// "c:\\A\\b\\c\\" merges into the existing C:\\a\\b branch, keeping the first spelling, so the top
// level holds just the drive and LostFiles0. NodePath joins names with backslashes without a
// trailing one, and gives "" for an invalid index.
TEST_F(ShellWidgets, FolderTreeModelMirrorsTheTree) {
    FolderTree tree;
    for (const auto* folder : {"C:\\a\\b\\", "C:\\a\\x\\", "LostFiles0", "c:\\A\\b\\c\\"}) {
        AddFolderPath(tree, folder, 0);
    }
    FolderTreeModel model;
    QAbstractItemModelTester tester(&model);
    model.SetTree(std::move(tree));
    ASSERT_EQ(model.rowCount(), 2);
    const auto drive = model.index(0, 0);
    const auto a = model.index(0, 0, drive);
    const auto x = model.index(1, 0, a);
    EXPECT_EQ(model.data(x, Qt::DisplayRole).toString(), "x");
    EXPECT_EQ(model.parent(x), a);
    EXPECT_EQ(NodePath(model, model.index(0, 0, model.index(0, 0, a))), "C:\\a\\b\\c");
    EXPECT_EQ(NodePath(model, model.index(1, 0)), "LostFiles0");
    EXPECT_EQ(NodePath(model, {}), "");
}

// Clicks land on visualRect centres, so the window must be exposed first. Clicking the drive lists
// 601 rows. Clicking it again keeps the list and its marks, since the node is remembered. A new
// node clears the select-all box. C:\\Docs holds the 300 odd indexes, starting at 1, and
// LostFiles0 holds one line.
TEST_F(ShellWidgets, TreeClicksListTheNodeFiles) {
    std::vector<std::string> lines;
    for (int i = 0; i < 600; ++i)
        lines.push_back(Line("f", i % 2 ? "C:\\Docs\\" : "C:\\Docs\\Old\\", i, "1%"));
    lines.push_back(Line("o", "LostFiles0", 600, "1%"));
    const auto matched = Views(lines);
    FolderTree tree;
    for (const auto* folder : {"C:\\Docs\\", "C:\\Docs\\Old\\", "LostFiles0"})
        AddFolderPath(tree, folder, 0);
    FolderTreeModel tree_model;
    tree_model.SetTree(std::move(tree));
    FileListModel list;
    QCheckBox select_all;
    ConnectSelectAll(select_all, list);
    std::string remembered;
    const ScanResultsView results{tree_model, list, select_all, remembered};

    QTreeView tree_view;
    tree_view.setModel(&tree_model);
    tree_view.expandAll();
    tree_view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree_view));
    QObject::connect(&tree_view, &QTreeView::clicked,
                     [&](const QModelIndex& index) { ShowNodeFiles(results, index, matched); });
    auto click = [&](const QModelIndex& index) {
        QTest::mouseClick(tree_view.viewport(), Qt::LeftButton, {},
                          tree_view.visualRect(index).center());
    };

    const auto drive = tree_model.index(0, 0);
    click(drive);
    EXPECT_EQ(list.rowCount(), 601);
    select_all.setChecked(true);
    click(drive);  // the node already shown keeps its list and marks
    EXPECT_EQ(CheckedIndexes(list).size(), 601u);
    EXPECT_TRUE(select_all.isChecked());

    click(tree_model.index(0, 0, drive));
    EXPECT_EQ(list.rowCount(), 300);
    EXPECT_EQ(Cell(list, 0, 0), "1");
    EXPECT_FALSE(select_all.isChecked());
    click(tree_model.index(1, 0));
    EXPECT_EQ(list.rowCount(), 1);
    EXPECT_EQ(remembered, "LostFiles0");
}

// Apply from the worker returns only after its update ran on the UI thread, which pumps events
// until done. The worker reads applied right after each call, so a count other than i + 1 shows
// that Apply returned early.
TEST_F(ShellWidgets, HandOffAppliesEachUpdateOnTheUiThreadBeforeReturning) {
    UiHandOff hand_off;
    constexpr int kUpdates = 20'000;
    int applied = 0;  // touched by the UI thread only, read by the worker after each hand-off
    std::atomic<int> out_of_order{0};
    std::atomic<bool> done{false};
    QThread* const ui_thread = QThread::currentThread();
    std::thread worker([&] {
        for (int i = 0; i < kUpdates; ++i) {
            hand_off.Apply([&] {
                if (QThread::currentThread() != ui_thread) ++out_of_order;
                ++applied;
            });
            if (applied != i + 1) ++out_of_order;
            // Now and then pause so that the UI thread goes back to its event loop.
            if (i % 5000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(applied, kUpdates);
    EXPECT_EQ(out_of_order, 0);
    // Called on the UI thread itself, Apply runs the update before returning, without waiting on
    // the event loop.
    hand_off.Apply([&] { ++applied; });
    EXPECT_EQ(applied, kUpdates + 1);
}

}  // namespace
}  // namespace tobrin::shell
