// The raw workflow's windows on real fixture disks, through the prompts seam:
// partition tree and information, raw scans of intact and damaged partitions,
// results, stopping and closing mid-scan, and recovery checked against manifests.
#include "raw_windows.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <semaphore>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "file_list_model.h"
#include "init_scan_window.h"
#include "recover_window.h"
#include "scan_model.h"
#include "shared_functions.h"
#include "skin/picture_button.h"
#include "testing/eventually.h"
#include "testing/line_gate.h"
#include "testing/recording_prompts.h"
#include "tobrin/platform/machine.h"
#include "tobrin/testing/fixtures.h"
#include "tobrin/testing/sha256.h"

namespace tobrin::raw {
namespace {

namespace fs = std::filesystem;
using scan::TForm_Tobirn_RAW_Recover;
using shell::FileListModel;
using shell::testing::LineGate;
using shell::testing::PromptKind;
using shell::testing::RecordingPrompts;
using testing::ManifestRow;

constexpr int kWait = 20000;  // ms; a bound on waiting, not a timing check
const QString kPartition0 = QStringLiteral("Partition0 (C:\\)");

// Points the platform layer at fixture images as the program's disks; each disk it cannot use
// fails the test with its message, and the test goes on with the rest.
void UseDisks(const std::vector<std::string>& images) {
    std::vector<platform::DiskSource> disks;
    for (const std::string& image : images) {
        platform::DiskSource disk;
        disk.path = testing::fixture_path(image).string();
        disks.push_back(disk);
    }
    for (const platform::DiskError& error : platform::use_disks(disks)) {
        ADD_FAILURE() << error.message;
    }
}

// The field order is name, folder, size, time, index and deleted flag, as the row added in the
// messages test shows ("big.iso|C:\|11534336|...|99|1").
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    shell::SplitFields(line, shell::kFieldCount, fields);
    return fields;
}

// What the raw engine reports for a partition on a context of its own, with the
// orphans put into lost-files folders as the window's model puts them.
std::vector<std::string> EngineLines(std::uint32_t partition) {
    std::string error;
    // Opens the partition apart from any window, so the expected lines never depend on the window
    // under test.
    const auto source = shell::OpenPartition(partition, error);
    EXPECT_NE(source, nullptr) << error;
    std::vector<std::string> lines;
    if (!source) return lines;
    int orphans = 0;
    source->Scan([&](std::string_view line) {
        std::string renamed(line);
        // Every kOrphansPerGroup renamed orphans share a group number: the first group is 0, the
        // next is 1, and so on. The count rises only when a line was actually renamed.
        if (shell::RenameOrphanLine(renamed, orphans / shell::kOrphansPerGroup)) ++orphans;
        lines.push_back(renamed);
        return 1;
    });
    return lines;
}

// The tree as text, one node a line, indented by depth.
void Dump(const QAbstractItemModel& tree, const QModelIndex& parent, int depth, std::string& out) {
    for (int row = 0; row < tree.rowCount(parent); ++row) {
        const QModelIndex node = tree.index(row, 0, parent);
        out += std::string(2 * static_cast<std::size_t>(depth), ' ') +
               node.data().toString().toStdString() + "\n";
        Dump(tree, node, depth + 1, out);
    }
}

std::string Dump(const QAbstractItemModel& tree) {
    std::string out;
    Dump(tree, {}, 0, out);
    return out;
}

QModelIndex FindNode(const QAbstractItemModel& tree, const QString& text,
                     const QModelIndex& parent = {}) {
    // Depth-first, each node before its children: the first node with that text wins, and an
    // invalid index means none.
    for (int row = 0; row < tree.rowCount(parent); ++row) {
        const QModelIndex node = tree.index(row, 0, parent);
        if (node.data().toString() == text) return node;
        if (const QModelIndex below = FindNode(tree, text, node); below.isValid()) return below;
    }
    return {};
}

QString Cell(const QAbstractItemModel& model, int row, int column) {
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

// Whether the manifest's file is one the raw engine still finds by its name.
bool Findable(const ManifestRow& row) {
    // Files the fixture manifest marks with any of these three flags are expected to be missing
    // from the scan.
    for (const char* lost : {"record-reused", "compressed", "sparse"}) {
        if (row.has(lost)) return false;
    }
    // A file whose attribute list is flagged and whose time is "-" is not expected either.
    return !(row.has("attrlist") && row.time == "-");
}

// And whether its bytes are still all there.
bool Intact(const ManifestRow& row) {
    return Findable(row) && !row.has("clusters-reused") && !row.has("overwritten");
}

// The line listing a manifest row: its folder under "C:\" (an orphan under the
// first lost-files folder) and its name; FAT loses a deleted short name's first byte.
std::string LineOf(const ManifestRow& row, const std::vector<std::string>& lines) {
    // The manifest folder "a/b" becomes "C:\a\b\", and an empty folder leaves "C:\".
    std::string folder = "C:\\" + row.folder();
    std::replace(folder.begin(), folder.end(), '/', '\\');
    if (!row.folder().empty()) folder += '\\';
    // Orphans are looked for only in the first lost-files folder.
    if (row.has("orphan")) folder = "LostFiles0";
    const std::string name = row.name();
    for (const std::string& line : lines) {
        const auto fields = Fields(line);
        const std::string_view found = fields[shell::kFieldName];
        // A deleted "REPORT.DOC" also matches "_EPORT.DOC": same length, a leading underscore, and
        // the rest equal without regard to case.
        const bool same_name =
            found == name || (row.deleted && found.size() == name.size() && found[0] == '_' &&
                              shell::EqualsNoCase(found.substr(1), std::string_view(name).substr(1)));
        // Folders are compared without regard to case too; an empty return means no line listed
        // the file.
        if (same_name && shell::EqualsNoCase(fields[shell::kFieldFolder], folder)) return line;
    }
    return {};
}

fs::path FreshDirectory(const std::string& name) {
    // One directory per name under the test temp dir, emptied first so that an earlier run leaves
    // no files behind.
    const fs::path dir = fs::path(::testing::TempDir()) / ("tobrin_raw_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

class RawWindow : public ::testing::Test {
  protected:
    void Open(const std::vector<std::string>& images) {
        // The earlier window, and with it any worker it still waits for, is destroyed before the
        // disk set changes.
        window_.reset();
        UseDisks(images);
        window_ = std::make_unique<TForm_Tobrin_RAW>();
        window_->show();
    }

    TForm_Tobrin_RAW& window() { return *window_; }

    // A control by accessible name; of several ("Cancel"), the one on the shown page.
    template <typename Widget = QAbstractButton>
    Widget* Control(const QString& name) {
        // If no match is visible, the last hidden one is returned; with no match at all, the
        // result is null.
        Widget* hidden = nullptr;
        for (Widget* widget : window_->findChildren<Widget*>()) {
            if (widget->accessibleName() != name) continue;
            if (widget->isVisible()) return widget;
            hidden = widget;
        }
        return hidden;
    }
    QTreeView* Partitions() { return Control<QTreeView>(QStringLiteral("Partitions")); }
    QPlainTextEdit* Information() {
        return Control<QPlainTextEdit>(QStringLiteral("Partition information"));
    }
    QTreeView* Folders() { return Control<QTreeView>(QStringLiteral("Folders")); }
    QTableView* Files() { return Control<QTableView>(QStringLiteral("Files")); }
    // A reference dynamic_cast, so a model of another type throws std::bad_cast rather than giving
    // null.
    FileListModel& List() { return dynamic_cast<FileListModel&>(*Files()->model()); }
    QLabel* FoundState() {
        return window_->findChild<QLabel*>(QStringLiteral("Label_Tobrin_RAW_FoundStateTip"));
    }

    void Press(const QString& name) {
        auto* button = Control(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        button->click();
    }

    // Clicks the node of that text, in the partition tree or the result tree.
    void Click(QTreeView* tree, const QString& text) {
        const QModelIndex node = FindNode(*tree->model(), text);
        ASSERT_TRUE(node.isValid()) << text.toStdString();
        // Scrolls first so that the node's rectangle lies inside the viewport when it is clicked.
        tree->scrollTo(node);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(node).center());
    }

    void ScanAndWait() {
        // The spy is made before the press, so a scan that finishes during click() still counts
        // and the wait is skipped.
        QSignalSpy finished(window_.get(), &TForm_Tobrin_RAW::scanFinished);
        Press(QStringLiteral("Scan"));
        ASSERT_TRUE(finished.count() > 0 || finished.wait(kWait));
        // SET_C is the results page; a scan that ends anywhere else fails here.
        ASSERT_EQ(window_->page(), TForm_Tobrin_RAW::SET_C);
    }

    void ScanPartition0() {
        Click(Partitions(), kPartition0);
        ScanAndWait();
    }

    std::vector<std::string> Matched() const {
        // Copies the window's matched lines into strings that the test owns.
        const auto lines = window_->matchedLines();
        return {lines.begin(), lines.end()};
    }

    // Records every prompt the windows raise and answers confirmations from confirm_answers. It is
    // declared before window_, so it is destroyed after the window.
    RecordingPrompts prompts_;
    std::unique_ptr<TForm_Tobrin_RAW> window_;
};

// --- the partition choice ------------------------------------------------------

TEST_F(RawWindow, DiskOfPrimaryLogicalAndUnletteredPartitionsGivesItsTreeAndInformation) {
    Open({"disk.img"});
    const QAbstractItemModel& tree = *Partitions()->model();
    EXPECT_EQ(Dump(tree),
              "My Computer\n"
              "  Harddisk0\n"
              "    Partition0 (C:\\)\n"
              "    Partition1 (D:\\)\n"
              "    Partition2 (E:\\)\n"
              "    Partition3 (F:\\)\n"
              "    Partition4 (G:\\)\n"
              "    Partition5 (Unknow_Type)\n");
    // Expanded whole, each level with its own picture.
    for (const char* node : {"My Computer", "Harddisk0", "Partition5 (Unknow_Type)"}) {
        const QModelIndex index = FindNode(tree, QString::fromLatin1(node));
        EXPECT_FALSE(index.data(Qt::DecorationRole).value<QIcon>().isNull()) << node;
        if (tree.rowCount(index) > 0) {
            EXPECT_TRUE(Partitions()->isExpanded(index)) << node;
        }
    }
    // The leading " \n" is the blank paragraph ShowInformation adds, and each "\r\n" of the text
    // reads back as one line break.
    const QString initial =
        " \n\tHard disk\t\t: 0\n\n\tPartition Name\t: ?\n\n\tPartition index\t: 0\n\n"
        "\tPartition Sizes\t: 0\n\n\tPartition Type\t: ?\n\n";
    EXPECT_EQ(Information()->toPlainText(), initial);

    // The unlettered partition (type 135 in the table) and a logical one.
    Click(Partitions(), QStringLiteral("Partition5 (Unknow_Type)"));
    EXPECT_EQ(window().selection(), "Harddisk0 Partition5 (Unknow_Type)");
    const QString unlettered =
        " \n\tHard disk\t\t: 0\n\n\tPartition Name\t: NIL\n\n\tPartition index\t: 5\n\n"
        "\tPartition Sizes\t: 4.00 MB\n\n\tPartition Type\t: Unknow_Type\n\n";
    EXPECT_EQ(Information()->toPlainText(), unlettered);
    Click(Partitions(), QStringLiteral("Partition2 (E:\\)"));
    EXPECT_EQ(Information()->toPlainText(),
              " \n\tHard disk\t\t: 0\n\n\tPartition Name\t: E:\\\n\n\tPartition index\t: 2\n\n"
              "\tPartition Sizes\t: 16.00 MB\n\n\tPartition Type\t: FAT16\n\n");

    // The disk node empties the selection and leaves the information; a scan then
    // finds nothing.
    const QString logical = Information()->toPlainText();
    Click(Partitions(), QStringLiteral("Harddisk0"));
    EXPECT_EQ(window().selection(), "");
    EXPECT_EQ(Information()->toPlainText(), logical);
    // Nothing is chosen at this point, so the scan reads nothing and its status counts no files.
    ScanAndWait();
    EXPECT_TRUE(Matched().empty());
    EXPECT_TRUE(FoundState()->text().endsWith(" search complete, total 0 B in 0 files found."));

    // Showing the window again starts from nothing chosen.
    window().hide();
    window().show();
    EXPECT_EQ(window().page(), TForm_Tobrin_RAW::SET_A);
    EXPECT_EQ(window().selection(), "");
    EXPECT_EQ(Information()->toPlainText(), initial);
}

TEST_F(RawWindow, EachDiskGathersItsPartitionsGptAndMbrAlike) {
    struct Case {
        std::vector<std::string> images;
        const char* tree;
        QString node;
        QString information;
    };
    const std::vector<Case> cases = {
        {{"raw-ntfs.img", "disk.img"},
         "My Computer\n"
         "  Harddisk0\n"
         "    Partition0 (C:\\)\n"
         "  Harddisk1\n"
         "    Partition1 (D:\\)\n"
         "    Partition2 (E:\\)\n"
         "    Partition3 (F:\\)\n"
         "    Partition4 (G:\\)\n"
         "    Partition5 (H:\\)\n"
         "    Partition6 (Unknow_Type)\n",
         "Partition2 (E:\\)",
         " \n\tHard disk\t\t: 1\n\n\tPartition Name\t: E:\\\n\n\tPartition index\t: 2\n\n"
         "\tPartition Sizes\t: 40.00 MB\n\n\tPartition Type\t: FAT32\n\n"},
        {{"gpt.img"},
         "My Computer\n"
         "  Harddisk0\n"
         "    Partition0 (C:\\)\n"
         "    Partition1 (D:\\)\n"
         "    Partition2 (E:\\)\n"
         "    Partition3 (F:\\)\n",
         "Partition3 (F:\\)",
         " \n\tHard disk\t\t: 0\n\n\tPartition Name\t: F:\\\n\n\tPartition index\t: 3\n\n"
         "\tPartition Sizes\t: 4.00 MB\n\n\tPartition Type\t: NTFS\n\n"},
    };
    for (const Case& c : cases) {
        Open(c.images);
        EXPECT_EQ(Dump(*Partitions()->model()), c.tree);
        Click(Partitions(), c.node);
        EXPECT_EQ(Information()->toPlainText(), c.information) << c.node.toStdString();
    }
}

// Disks without a partition the engine lists leave nothing to choose, and the
// information box says so.
TEST_F(RawWindow, ADiskWithoutPartitionsSaysSo) {
    const fs::path blank = fs::path(::testing::TempDir()) / "tobrin_raw_blank.img";
    // One MiB of zero bytes: no partition table and no file system.
    std::ofstream(blank) << std::string(1 << 20, '\0');
    platform::DiskSource disk;
    disk.path = blank.string();
    ASSERT_TRUE(platform::use_disks({disk}).empty());
    // Built directly rather than through Open, since the disk is no fixture.
    window_ = std::make_unique<TForm_Tobrin_RAW>();
    window_->show();
    EXPECT_EQ(Partitions()->model()->rowCount(), 0);
    EXPECT_EQ(Information()->toPlainText(),
              " \nNo partition was found on the disks Tobrin can read: none of them holds a "
              "partition table or a file system Tobrin knows.");
    ScanAndWait();
    EXPECT_TRUE(FoundState()->text().endsWith(" search complete, total 0 B in 0 files found."));
    // The empty tree leaves nothing chosen, so the unread-partition message is the one for no
    // choice.
    EXPECT_EQ(prompts_.Texts(PromptKind::inform),
              std::vector<QString>{
                  "No partition was chosen. Choose one in the left pane, then press Scan."});
}

TEST_F(RawWindow, ThePartitionTreeFollowsTheArrowKeys) {
    Open({"disk.img"});
    QApplication::setActiveWindow(&window());
    QTreeView* tree = Partitions();
    ASSERT_EQ(QApplication::focusWidget(), tree);  // the first page starts there
    const auto key = [tree](Qt::Key key) { QTest::keyClick(tree, key); };
    // Home selects My Computer, and two Downs pass Harddisk0 to reach Partition0.
    key(Qt::Key_Home);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(window().selection(), "Harddisk0 Partition0 (C:\\)");
    EXPECT_TRUE(Information()->toPlainText().contains("Partition Type\t: NTFS"));
    key(Qt::Key_Down);
    EXPECT_EQ(window().selection(), "Harddisk0 Partition1 (D:\\)");
    EXPECT_TRUE(Information()->toPlainText().contains("Partition Type\t: FAT32"));
    // Two Ups land on Harddisk0: the selection empties but the NTFS information stays.
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(window().selection(), "");
    EXPECT_TRUE(Information()->toPlainText().contains("Partition Type\t: NTFS"));
    // A screen reader selecting a row chooses its node as well.
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(tree);
    ASSERT_NE(reader->tableInterface(), nullptr);
    reader->tableInterface()->selectRow(7);  // after My Computer, Harddisk0 and five partitions
    EXPECT_EQ(window().selection(), "Harddisk0 Partition5 (Unknow_Type)");
    EXPECT_TRUE(Information()->toPlainText().contains("Partition Name\t: NIL"));
    // Enter scans the chosen partition.
    key(Qt::Key_Home);
    // Partition0 is chosen again before Return, so the scan reads it.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    QSignalSpy finished(&window(), &TForm_Tobrin_RAW::scanFinished);
    key(Qt::Key_Return);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(kWait));
    // The window's results must equal what an independent engine source lists for partition 0.
    EXPECT_EQ(Matched(), EngineLines(0));
}

// --- scans and results -----------------------------------------------------------

TEST_F(RawWindow, ScansOfIntactAndDamagedPartitionsListWhatTheEngineFinds) {
    // Intact NTFS and FAT32 images and damaged ones of each file system; each is scanned on a
    // window of its own.
    const std::vector<std::string> images = {"raw-ntfs", "raw-ntfs-noboots", "raw-fat32",
                                             "raw-fat32-noboot"};
    // The status opens with a date and time, then captures the total size and the file count.
    const QRegularExpression status(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d search complete, total (.+) in "
                       "(\\d+) files found\\.$"));
    for (const std::string& image : images) {
        SCOPED_TRACE(image);
        Open({image + ".img"});
        ScanPartition0();
        const std::vector<std::string> engine = EngineLines(0);
        ASSERT_FALSE(engine.empty());
        EXPECT_EQ(Matched(), engine);

        std::int64_t size_sum = 0;
        // Field 2 is the size, so the sum must format to the status's total.
        for (const std::string& line : engine) size_sum += std::stoll(std::string(Fields(line)[2]));
        const auto match = status.match(FoundState()->text());
        ASSERT_TRUE(match.hasMatch()) << FoundState()->text().toStdString();
        EXPECT_EQ(match.captured(1).toStdString(), shell::FormatFileSize(size_sum));
        EXPECT_EQ(match.captured(2).toULongLong(), engine.size());

        // Every file the manifest says can still be found is listed, live or deleted.
        for (const ManifestRow& row : testing::read_manifest(image)) {
            if (!Findable(row)) continue;
            const std::string line = LineOf(row, engine);
            ASSERT_FALSE(line.empty()) << row.path;
            // The last field is "1" for a deleted file and "0" for a live one.
            EXPECT_EQ(Fields(line)[shell::kFieldLast], row.deleted ? "1" : "0") << row.path;
        }

        // Every folder is a node of the tree, whose first root is expanded.
        const QAbstractItemModel& tree = *Folders()->model();
        ASSERT_GT(tree.rowCount(), 0);
        EXPECT_TRUE(Folders()->isExpanded(tree.index(0, 0)));
        // Each folder path is walked part by part from the root, and every part must be a node
        // below the one before it.
        for (const std::string_view folder : window().folders()) {
            QModelIndex node;
            std::vector<std::string_view> parts;
            shell::SplitAt('\\', folder, parts);
            for (const std::string_view part : parts) {
                node = FindNode(tree, QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size())),
                                node);
                ASSERT_TRUE(node.isValid()) << folder;
            }
        }

        // The rows the root lists, in order: index, name, size, time, and the
        // hidden deleted cell.
        std::string shown;
        // LinesForNode picks the lines listed under the root folder "C:", in the order the list
        // shows them.
        const auto root_lines = *shell::LinesForNode("C:", shown, window().matchedLines());
        const QAbstractItemModel& list = *Files()->model();
        ASSERT_EQ(list.rowCount(), static_cast<int>(root_lines.size()));
        ASSERT_EQ(list.columnCount(), 4);
        for (int row = 0; row < list.rowCount(); ++row) {
            const auto fields = Fields(root_lines[static_cast<std::size_t>(row)]);
            // The columns show index (field 4), name (0), formatted size (2) and time (3); the
            // hidden last cell reads "deleted" for a deleted flag.
            EXPECT_EQ(Cell(list, row, 0).toStdString(), fields[4]);
            EXPECT_EQ(Cell(list, row, 1).toStdString(), fields[0]);
            EXPECT_EQ(Cell(list, row, 2).toStdString(), shell::FormatFileSize(fields[2]));
            EXPECT_EQ(Cell(list, row, 3).toStdString(), fields[3]);
            EXPECT_EQ(List().CellText(static_cast<std::size_t>(row), FileListModel::kLastColumn),
                      fields[5] == "0" ? "" : "deleted");
        }
    }
}

TEST_F(RawWindow, ResultsPageHasTheRawColumnsAndFolderClicksListTheirFiles) {
    Open({"raw-ntfs.img"});
    ScanPartition0();
    const QAbstractItemModel& list = *Files()->model();
    const std::vector<std::pair<QString, int>> columns = {
        {"Index", 70}, {"File Name", 150}, {"File Size", 70}, {"File Time", 130}};
    ASSERT_EQ(list.columnCount(), 4);
    for (int column = 0; column < 4; ++column) {
        const auto& [caption, width] = columns[static_cast<std::size_t>(column)];
        EXPECT_EQ(list.headerData(column, Qt::Horizontal).toString(), caption);
        // The last column also takes the room the list has left.
        if (column < 3) {
            EXPECT_EQ(Files()->columnWidth(column), width) << caption.toStdString();
        } else {
            EXPECT_GE(Files()->columnWidth(column), width);
        }
    }
    // The size column is centred.
    EXPECT_EQ(list.data(list.index(0, 2), Qt::TextAlignmentRole).toInt(), int{Qt::AlignCenter});

    const QAbstractItemModel& tree = *Folders()->model();
    Folders()->expandAll();
    auto* select_all = Control(QStringLiteral("Select/Unselect all"));
    // Checking select-all and then changing folder leaves the box unchecked and no row checked in
    // the new list.
    select_all->setChecked(true);
    Click(Folders(), QStringLiteral("Old Projects"));
    std::set<QString> names;
    for (int row = 0; row < list.rowCount(); ++row) names.insert(Cell(list, row, 1));
    EXPECT_EQ(names, (std::set<QString>{"plan.txt", "budget.xls"}));
    EXPECT_FALSE(select_all->isChecked());
    EXPECT_TRUE(shell::CheckedIndexes(List()).empty());
    Click(Folders(), QStringLiteral("LostFiles0"));
    names.clear();
    for (int row = 0; row < list.rowCount(); ++row) names.insert(Cell(list, row, 1));
    // The orphans were put into the first lost-files folder during the scan.
    EXPECT_EQ(names, (std::set<QString>{"lost.txt", "stray.txt"}));
    Click(Folders(), QStringLiteral("C:"));
    std::string shown;
    EXPECT_EQ(list.rowCount(),
              static_cast<int>(shell::LinesForNode("C:", shown, window().matchedLines())->size()));
    // A folder with a non-ASCII name is a node of the tree too.
    EXPECT_TRUE(FindNode(tree, QStringLiteral("日本")).isValid());

    // Re-scan: the first page with the tree and the choice as they were.
    Press(QStringLiteral("Re-scan"));
    // Re-scan goes back to the first page without a new showing, so the earlier choice and its
    // information remain.
    EXPECT_EQ(window().page(), TForm_Tobrin_RAW::SET_A);
    EXPECT_EQ(window().selection(), "Harddisk0 Partition0 (C:\\)");
    EXPECT_TRUE(FindNode(*Partitions()->model(), kPartition0).isValid());
    EXPECT_TRUE(Information()->toPlainText().contains("Partition Type\t: NTFS"));
}

// Nothing to read: empty results, and a word on why, so that they are not taken
// for an empty partition.
TEST_F(RawWindow, WithoutAPreparablePartitionTheScanShowsNothingFoundAndSaysWhy) {
    const QString nothing_chosen =
        QStringLiteral("No partition was chosen. Choose one in the left pane, then press Scan.");
    struct Case {
        const char* what;
        QString node;  // empty: nothing chosen since the window showed
        QString why;
    };
    const std::vector<Case> cases = {
        {"nothing chosen", {}, nothing_chosen},
        {"a disk node", QStringLiteral("Harddisk0"), nothing_chosen},
        {"a partition of type 0", QStringLiteral("Partition5 (Unknow_Type)"),
         QStringLiteral("Partition5 (Unknow_Type) could not be scanned: Tobrin rebuilds NTFS and "
                        "FAT32 partitions, and found neither on it.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open({"disk.img"});
        if (!c.node.isEmpty()) Click(Partitions(), c.node);
        // Drops the prompts of earlier cases so that only this scan's message is compared.
        prompts_.prompts.clear();
        ScanAndWait();
        EXPECT_TRUE(FoundState()->text().endsWith(" search complete, total 0 B in 0 files found."))
            << FoundState()->text().toStdString();
        EXPECT_EQ(Folders()->model()->rowCount(), 0);
        EXPECT_EQ(Files()->model()->rowCount(), 0);
        // Waits for the initialising window to close before the prompts are read.
        ASSERT_EVENTUALLY(!window().initWindow()->isVisible(), kWait);
        EXPECT_EQ(prompts_.Texts(PromptKind::inform), std::vector<QString>{c.why});
    }
}

// The scan worker hands its views over without waiting, so it runs to its end
// while the UI thread serves nothing.
TEST_F(RawWindow, TheScanRunsToItsEndWhileTheUiThreadIsBusy) {
    Open({"raw-ntfs.img"});
    Click(Partitions(), kPartition0);
    const std::size_t all = EngineLines(0).size();
    std::atomic<std::size_t> lines{0};
    // The hook runs on the worker thread, hence the atomic counter.
    window().SetLineHook([&lines](std::string_view) { ++lines; });
    QSignalSpy finished(&window(), &TForm_Tobrin_RAW::scanFinished);
    Press(QStringLiteral("Scan"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
    // Sleeps without serving events, so every line counted here came through without help from the
    // UI thread.
    while (lines.load() < all && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(lines.load(), all);
    // Only now is the event loop run, letting the queued finish signal arrive.
    ASSERT_TRUE(finished.wait(kWait));
    EXPECT_EQ(Matched().size(), all);
}

// --- stopping, cancelling, closing mid-scan --------------------------------------

class RawWindowMidScan : public RawWindow {
  protected:
    // The gate holds the worker on the fifth line, so four lines have been taken in by then.
    static constexpr int kHoldAt = 5;

    // Starts a scan of `node` and holds its worker inside the engine at line kHoldAt.
    void ScanUntilHeld(LineGate& gate, const QString& node = kPartition0) {
        Click(Partitions(), node);
        window().SetLineHook([&gate](std::string_view line) { gate(line); });
        Press(QStringLiteral("Scan"));
        // SET_B is the scanning page, shown as soon as Scan is pressed.
        EXPECT_EQ(window().page(), TForm_Tobrin_RAW::SET_B);
        ASSERT_TRUE(gate.WaitUntilHeld());
        // The first lines' view closes the initialising window.
        ASSERT_EVENTUALLY(!window().initWindow()->isVisible(), kWait);
    }
};

TEST_F(RawWindowMidScan, StopYesEndsTheScanAtTheNextLineAndShowsWhatWasFound) {
    Open({"raw-ntfs.img"});
    LineGate gate(kHoldAt);
    ScanUntilHeld(gate);
    // New folders play the raw window's short sweep, and the scanning box reads
    // out the last line.
    EXPECT_EQ(window().findChild<QProgressBar*>(QStringLiteral("PBar_Tobrin_RAW_BuildTree"))->maximum(),
              10);
    auto* scanning = Control<QPlainTextEdit>(QStringLiteral("Scanning files/folders status"));
    ASSERT_NE(scanning, nullptr);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(scanning);
    ASSERT_NE(reader->textInterface(), nullptr);
    // A screen reader gets the scanning box's text, which opens with the "File Name" label.
    EXPECT_TRUE(reader->textInterface()->text(0, reader->textInterface()->characterCount())
                    .startsWith("File Name\t\t:\t"));

    // Stop is answered Yes.
    prompts_.confirm_answers = {true};
    QSignalSpy finished(&window(), &TForm_Tobrin_RAW::scanFinished);
    Press(QStringLiteral("Stop"));
    ASSERT_EQ(prompts_.Texts(PromptKind::confirm),
              std::vector<QString>{"Are you sure to stop the scan?"});
    // Releasing the gate lets the held line meet the cleared flag.
    gate.resume.release();
    ASSERT_TRUE(finished.wait(kWait));
    // What had been found when Stop was answered: the held line met the cleared
    // flag and is not taken in, nor any after it.
    EXPECT_TRUE(
        FoundState()->text().endsWith(QStringLiteral(" in %1 files found.").arg(kHoldAt - 1)))
        << FoundState()->text().toStdString();
    // kHoldAt - 1 = 4 lines: the ones before the held line.
    EXPECT_EQ(Matched().size(), static_cast<std::size_t>(kHoldAt - 1));
}

TEST_F(RawWindowMidScan, StopNoLetsTheScanRunToItsEnd) {
    Open({"raw-ntfs.img"});
    const std::vector<std::string> all = EngineLines(0);
    LineGate gate(kHoldAt);
    ScanUntilHeld(gate);
    // Stop is answered No, so the scan keeps going after the gate is released.
    prompts_.confirm_answers = {false};
    QSignalSpy finished(&window(), &TForm_Tobrin_RAW::scanFinished);
    Press(QStringLiteral("Stop"));
    gate.resume.release();
    ASSERT_TRUE(finished.wait(kWait));
    EXPECT_EQ(Matched(), all);
}

// Cancel and the close button close at once; the engine context stays while the
// worker is inside the engine and goes as it leaves.
TEST_F(RawWindowMidScan, CancelOrCloseKeepsTheContextUntilTheWorkerLeavesTheEngine) {
    for (const char* how : {"Cancel", "Close"}) {
        SCOPED_TRACE(how);
        Open({"raw-ntfs.img"});
        // The weak pointer watches the context's life without holding it.
        const std::weak_ptr<shell::RawEngine> engine = window().engine();
        ASSERT_FALSE(engine.expired());
        LineGate gate(kHoldAt);
        ScanUntilHeld(gate);
        QSignalSpy finished(&window(), &TForm_Tobrin_RAW::scanFinished);
        Press(QString::fromLatin1(how));
        EXPECT_FALSE(window().isVisible());
        // Closing drops the window's own hold on the context and empties its results at once.
        EXPECT_EQ(window().engine(), nullptr);
        EXPECT_TRUE(window().matchedLines().empty());
        EXPECT_FALSE(engine.expired());  // the worker is still inside
        gate.resume.release();
        ASSERT_EVENTUALLY(engine.expired(), kWait);
        // A cancelled scan never reports a finish, even after its worker leaves the engine.
        EXPECT_EQ(finished.count(), 0);
        EXPECT_EQ(Files()->model()->rowCount(), 0);
        window_.reset();
    }
}

TEST_F(RawWindowMidScan, CancelThenANewScanKeepsTheScansApart) {
    Open({"disk.img"});
    LineGate first(kHoldAt);
    // Partition0 of disk.img, held mid-scan.
    ScanUntilHeld(first);  // the NTFS partition
    Press(QStringLiteral("Cancel"));
    window().show();
    // The new scan runs without the gate hook, so it is never held.
    window().SetLineHook({});
    Click(Partitions(), QStringLiteral("Partition4 (G:\\)"));  // a FAT32 one
    ScanAndWait();
    first.resume.release();
    // The first worker is released only after the second scan has ended; anything it still sent
    // must not reach the results.
    QTest::qWait(200);  // time for a late line or completion of the first scan to arrive
    EXPECT_EQ(Matched(), EngineLines(4));
    EXPECT_EQ(window().page(), TForm_Tobrin_RAW::SET_C);
    window_.reset();  // waits for the first worker, which may still be leaving the gate
}

TEST_F(RawWindowMidScan, DestroyingTheWindowMidScanWaitsForTheWorkerToLeaveTheEngine) {
    Open({"raw-ntfs.img"});
    // Shared so that the releaser thread holds the gate for as long as it runs.
    auto gate = std::make_shared<LineGate>(kHoldAt);
    ScanUntilHeld(*gate);
    const std::weak_ptr<shell::RawEngine> engine = window().engine();
    // The release runs on another thread because the reset below blocks until the worker leaves
    // the gate.
    std::thread releaser([gate] { gate->resume.release(); });
    window_.reset();
    releaser.join();
    // The worker has ended with the window and the context with it.
    EXPECT_TRUE(engine.expired());
    const int lines = gate->lines.load();
    QTest::qWait(50);
    // No line reached the hook in the 50 ms after the window went, so no worker is left running.
    EXPECT_EQ(gate->lines.load(), lines);
}

// --- recovery --------------------------------------------------------------------

class RawRecovery : public RawWindow {
  protected:
    // Scans partition 0 of `image` and opens the recovery window on every line.
    void ScanAndRecoverAll(const std::string& image) {
        Open({image + ".img"});
        recovery_ = std::make_unique<TForm_Tobirn_RAW_Recover>();
        // The recovery window is handed over before the scan.
        window().SetRecoveryWindow(recovery_.get());
        ScanPartition0();
        CheckAllAndOpenRecovery();
    }

    void CheckAllAndOpenRecovery() {
        // Spying before the press catches a list built during the click itself.
        QSignalSpy built(recovery_.get(), &TForm_Tobirn_RAW_Recover::listBuilt);
        shell::CheckAll(List());
        Press(QStringLiteral("Recover"));
        ASSERT_TRUE(recovery_->isVisible());
        ASSERT_TRUE(built.count() > 0 || built.wait(kWait));
    }

    // Recover Now into `dir`; true when the writer ran and the window closed.
    bool RecoverInto(const fs::path& dir) {
        SetDirectory(dir);
        QSignalSpy finished(recovery_.get(), &TForm_Tobirn_RAW_Recover::recoveryFinished);
        PressRecoverNow();
        // False when Recover Now started no writer, for example after a refused directory or a No
        // answer.
        if (!recovery_->IsWriting()) return false;
        return finished.count() > 0 || finished.wait(kWait);
    }

    void SetDirectory(const fs::path& dir) {
        // The recovery window's controls are found by accessible name.
        for (auto* box : recovery_->findChildren<QLineEdit*>()) {
            if (box->accessibleName() == "Target directory")
                box->setText(QString::fromStdString(dir.string()));
        }
    }
    void PressRecoverNow() {
        for (auto* button : recovery_->findChildren<QAbstractButton*>()) {
            if (button->accessibleName() == "Recover Now") button->click();
        }
    }

    std::unique_ptr<TForm_Tobirn_RAW_Recover> recovery_;
};

// Bytes and modification time together, so a rewrite with the same bytes still shows as a change.
struct FileState {
    std::vector<std::uint8_t> bytes;
    std::int64_t modified_ns = 0;
    bool operator==(const FileState&) const = default;
};

std::map<std::string, FileState> StateOf(const fs::path& dir) {
    std::map<std::string, FileState> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // Zero-initialised, so a failed stat leaves a time of 0.
        struct stat info {};
        ::stat(entry.path().c_str(), &info);
        files[entry.path().filename().string()] = {
            testing::read_file_bytes(entry.path()),
            std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
    }
    return files;
}

// Both damaged partitions: every file written flat as INDEX_NAME, the intact ones
// byte-equal to the manifest, the raw list unchecked afterwards. A second run into
// the same directory leaves the first run's files as they were and names the
// refusals.
TEST_F(RawRecovery, DamagedPartitionsRecoverByteEqualAndASecondRunReportsTheRefusals) {
    for (const std::string image : {"raw-ntfs-noboots", "raw-fat32-noboot"}) {
        SCOPED_TRACE(image);
        ScanAndRecoverAll(image);
        const std::vector<std::string> matched = Matched();
        // Every matched line is to be recovered, since all rows were checked.
        EXPECT_EQ(recovery_->LinesToRecover().size(), matched.size());
        const fs::path dir = FreshDirectory(image);
        prompts_.prompts.clear();
        prompts_.opened_folders.clear();
        ASSERT_TRUE(RecoverInto(dir));
        // Exactly one prompt, the success box, and the target folder opened once.
        ASSERT_EQ(prompts_.prompts.size(), 1u);
        EXPECT_EQ(prompts_.prompts[0].text, "Selected files has been recovered successfully.");
        EXPECT_EQ(prompts_.prompts[0].caption, "Tip");
        EXPECT_TRUE(shell::CheckedIndexes(List()).empty());
        EXPECT_EQ(prompts_.opened_folders,
                  std::vector<QString>{QString::fromStdString(dir.string())});

        int compared = 0;
        for (const ManifestRow& row : testing::read_manifest(image)) {
            if (!Intact(row)) continue;
            const std::string line = LineOf(row, matched);
            const auto fields = Fields(line);
            ASSERT_EQ(fields.size(), 6u) << row.path;
            // Files are written flat as INDEX_NAME, e.g. index 12 and name "a.txt" give
            // "12_a.txt".
            const fs::path file =
                dir / (std::string(fields[shell::kFieldIndex]) + "_" + std::string(fields[0]));
            EXPECT_EQ(testing::sha256_hex(testing::read_file_bytes(file)), row.sha256) << file;
            ++compared;
        }
        // More than 20 comparisons, so the check cannot pass by matching almost nothing.
        EXPECT_GT(compared, 20);
        const auto first_run = StateOf(dir);
        // One file per matched line and nothing else.
        EXPECT_EQ(first_run.size(), matched.size());

        CheckAllAndOpenRecovery();
        prompts_.prompts.clear();
        ASSERT_TRUE(RecoverInto(dir));
        // The second run changed neither the bytes nor the times of the first run's files.
        EXPECT_EQ(StateOf(dir), first_run);
        ASSERT_EQ(prompts_.prompts.size(), 1u);
        const std::string text = prompts_.prompts[0].text.toStdString();
        const auto first = Fields(matched[0]);
        // All N of N files are refused, and the report lists the first line's INDEX_NAME with its
        // reason.
        EXPECT_TRUE(text.starts_with(std::to_string(matched.size()) + " of " +
                                     std::to_string(matched.size()) +
                                     " files could not be recovered:\n" +
                                     std::string(first[4]) + "_" + std::string(first[0]) +
                                     ": a file of that name is already there; it was left as "
                                     "it was\n"))
            << text;
        // The rows stay checked for another try.
        EXPECT_EQ(shell::CheckedIndexes(List()).size(), List().size());
    }
}

// Recover Now pressed before the list builder has listed a row: the writer waits
// for the whole list, and a second press starts no second writer.
TEST_F(RawRecovery, RecoverNowWaitsForTheListBuilderAndStartsOneWriter) {
    Open({"raw-fat32.img"});
    recovery_ = std::make_unique<TForm_Tobirn_RAW_Recover>();
    window().SetRecoveryWindow(recovery_.get());
    ScanPartition0();
    shell::CheckAll(List());
    const fs::path dir = FreshDirectory("early");
    QSignalSpy finished(recovery_.get(), &TForm_Tobirn_RAW_Recover::recoveryFinished);
    Press(QStringLiteral("Recover"));
    SetDirectory(dir);
    // The press comes right after Recover, before the list builder has listed a row; the second
    // press must start no second writer.
    PressRecoverNow();
    PressRecoverNow();
    ASSERT_TRUE(finished.wait(kWait));
    // A second writer would finish within this wait and raise the count to 2.
    QTest::qWait(100);  // time for a second writer's end, were there one
    EXPECT_EQ(finished.count(), 1);
    // The one writer wrote every matched line, so it waited for the whole list.
    EXPECT_EQ(StateOf(dir).size(), Matched().size());
    ASSERT_EQ(prompts_.prompts.size(), 1u);
    EXPECT_EQ(prompts_.prompts[0].text, "Selected files has been recovered successfully.");
}

// A small file system of its own as the target: full after a file or two, or
// mounted read-only. Needs the right to mount.
TEST_F(RawRecovery, AFullOrReadOnlyTargetStopsTheRawWriterAndSaysSo) {
    struct Case {
        const char* what;
        const char* options;
        unsigned long flags;
        const char* opening;
    };
    const std::vector<Case> cases = {
        {"full", "size=16k", 0,
         "The target directory ran out of space, so the recovery stopped early."},
        {"read-only", "size=1m", MS_RDONLY,
         "The target directory refuses new files, so the recovery stopped early."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = FreshDirectory(std::string("target-") + c.what);
        // Mounting a tmpfs needs privilege; without it the test is skipped.
        if (::mount("tmpfs", dir.c_str(), "tmpfs", c.flags, c.options) != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here";
        }
        ScanAndRecoverAll("raw-fat32");
        prompts_.prompts.clear();
        const bool ran = RecoverInto(dir);
        const std::size_t present = StateOf(dir).size();
        ::umount(dir.c_str());
        ASSERT_TRUE(ran);
        ASSERT_EQ(prompts_.prompts.size(), 1u);
        EXPECT_TRUE(prompts_.prompts[0].text.startsWith(c.opening))
            << prompts_.prompts[0].text.toStdString();
        // Fewer files than matched lines: the writer stopped early.
        EXPECT_LT(present, Matched().size());
        // Every row stays checked after the failed run.
        EXPECT_EQ(shell::CheckedIndexes(List()).size(), List().size());
    }
}

// --- messages ---------------------------------------------------------------------

TEST_F(RawRecovery, EveryMessageOnceForItsSituation) {
    const fs::path missing = FreshDirectory("messages") / "missing";
    std::vector<std::string> asked_disks;
    struct Situation {
        const char* what;
        std::function<void()> make;
        PromptKind kind;
        QString text;
        QString caption;  // of an information box
    };
    // Reaches the results page with the recovery window opened and closed again.
    const auto results = [this] {
        ScanAndRecoverAll("raw-fat32");
        recovery_->close();
    };
    const std::vector<Situation> situations = {
        {"stop",
         [this] {
             Open({"raw-fat32.img"});
             // The gate holds the worker on the second line, so Stop is pressed mid-scan.
             LineGate gate(2);
             window().SetLineHook([&gate](std::string_view line) { gate(line); });
             Click(Partitions(), kPartition0);
             QSignalSpy finished(&window(), &TForm_Tobrin_RAW::scanFinished);
             Press(QStringLiteral("Scan"));
             ASSERT_TRUE(gate.WaitUntilHeld());
             Press(QStringLiteral("Stop"));
             gate.resume.release();
             ASSERT_TRUE(finished.wait(kWait));
         },
         PromptKind::confirm, "Are you sure to stop the scan?", {}},
        {"scan, no partition chosen",
         [this] {
             Open({"raw-fat32.img"});
             ScanAndWait();
         },
         PromptKind::inform, "No partition was chosen. Choose one in the left pane, then press Scan.",
         "Tobrin For RAW"},
        {"scan, a partition with no NTFS or FAT32 on it",
         [this] {
             Open({"disk.img"});
             Click(Partitions(), QStringLiteral("Partition2 (E:\\)"));  // FAT16
             ScanAndWait();
         },
         PromptKind::inform,
         "Partition2 (E:\\) could not be scanned: Tobrin rebuilds NTFS and FAT32 partitions, and "
         "found neither on it.",
         "Tobrin For RAW"},
        {"preview, no row",
         [&] {
             results();
             Press(QStringLiteral("Preview"));
         },
         PromptKind::inform,
         "Deleted file not specified. Please select a file to preview in the list above first.",
         "Tobrin For RAW"},
        {"preview, too large",
         [&] {
             results();
             // An 11 MiB deleted row with index 99 is added so that Preview meets a file too large
             // to show.
             ASSERT_TRUE(shell::AddFileRow(List(), "big.iso|C:\\|11534336|1/1/2020 1:1:1|99|1", false));
             const QModelIndex row = List().index(static_cast<int>(List().size()) - 1, 1);
             Files()->scrollTo(row);
             QTest::mouseClick(Files()->viewport(), Qt::LeftButton, {},
                               Files()->visualRect(row).center());
             // Clicking the row makes it the preview selection, index 99.
             EXPECT_EQ(window().previewSelection().index, 99);
             Press(QStringLiteral("Preview"));
         },
         PromptKind::inform,
         "The file is too large for preview.\r\nWe suggest you recover it first and then check "
         "whether it is the correct one you wish to recover.",
         "Tobrin For RAW"},
        {"recover, nothing checked",
         [&] {
             results();
             shell::UncheckAll(List());
             Press(QStringLiteral("Recover"));
         },
         PromptKind::inform, "0 file checked, please check files which you want to recover first.",
         "Tobrin For RAW"},
        {"recover now, no such directory",
         [&] {
             ScanAndRecoverAll("raw-fat32");
             // The directory does not exist, so no writer starts.
             EXPECT_FALSE(RecoverInto(missing));
             recovery_->close();
         },
         PromptKind::inform,
         "Please select a valid directory to save the recovered files before recovering.", "Tip"},
        {"recover now, onto the disk being scanned",
         [&] {
             ScanAndRecoverAll("raw-fat32");
             // The query answers that the target is on the scanned disk, which brings the
             // confirmation.
             recovery_->SetSameDiskQuery([&](const std::string& disk, const std::string&) {
                 asked_disks.push_back(disk);
                 return true;
             });
             EXPECT_FALSE(RecoverInto(FreshDirectory("same-disk")));  // answered No
             recovery_->close();
         },
         PromptKind::confirm,
         "The target directory is on the disk being recovered. Writing there can overwrite the "
         "files you want back. Recover there anyway?",
         {}},
        {"recover now, done",
         [&] {
             ScanAndRecoverAll("raw-fat32");
             EXPECT_TRUE(RecoverInto(FreshDirectory("done")));
         },
         PromptKind::inform, "Selected files has been recovered successfully.", "Tip"},
    };
    for (const Situation& situation : situations) {
        prompts_.prompts.clear();
        situation.make();
        // Each situation raises exactly one prompt, and only information boxes are checked for a
        // caption.
        ASSERT_EQ(prompts_.prompts.size(), 1u) << situation.what;
        EXPECT_EQ(prompts_.prompts[0].kind, situation.kind) << situation.what;
        EXPECT_EQ(prompts_.prompts[0].text, situation.text) << situation.what;
        if (situation.kind == PromptKind::inform) {
            EXPECT_EQ(prompts_.prompts[0].caption, situation.caption) << situation.what;
        }
    }
    // Only the same-disk situation asked, and it named the fixture image as the scanned disk.
    EXPECT_EQ(asked_disks, std::vector<std::string>{testing::fixture_path("raw-fat32.img").string()});
}

// --- hand-overs, keyboard, screen readers, texts -----------------------------------

TEST_F(RawWindow, PreviewAndSearchHandTheRawSourceAndLinesOver) {
    Open({"raw-fat32.img"});
    ScanPartition0();
    QSignalSpy previews(&window(), &TForm_Tobrin_RAW::previewRequested);
    QSignalSpy searches(&window(), &TForm_Tobrin_RAW::searchRequested);
    // Row 3 of the name column is clicked to choose the file to preview.
    const QModelIndex row = Files()->model()->index(3, 1);
    QTest::mouseClick(Files()->viewport(), Qt::LeftButton, {}, Files()->visualRect(row).center());
    const std::vector<std::string> matched = Matched();
    const auto fields = Fields(matched[3]);
    Press(QStringLiteral("Preview"));
    Press(QStringLiteral("Search"));
    ASSERT_EQ(previews.count(), 1);
    const auto preview = previews[0][0].value<scan::PreviewRequest>();
    ASSERT_NE(preview.source, nullptr);
    EXPECT_EQ(preview.source->kind(), shell::LineKind::kRaw);
    // The preview carries the raw source, the row's index (field 4) and its name (field 0).
    EXPECT_EQ(std::to_string(preview.index), fields[4]);
    EXPECT_EQ(preview.name.toStdString(), fields[0]);
    ASSERT_EQ(searches.count(), 1);
    const auto search = searches[0][0].value<scan::SearchRequest>();
    // The search carries workflow kind 2 and every matched line.
    EXPECT_EQ(search.workflow_kind, 2);
    EXPECT_EQ(std::vector<std::string>(search.lines.begin(), search.lines.end()), matched);
    // Neither request raised a prompt.
    EXPECT_TRUE(prompts_.prompts.empty());
}

TEST_F(RawWindow, EveryControlIsFocusableAndEveryLabelReadsItsText) {
    Open({"raw-fat32.img"});
    QApplication::setActiveWindow(&window());
    std::vector<QString> order;
    // Eight Tab presses cover the six controls of the first page and wrap round to the first two.
    for (int step = 0; step < 8; ++step) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        order.push_back(focus->accessibleName());
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(order, (std::vector<QString>{"Partitions", "Partition information", "Cancel", "Scan",
                                           "Minimize", "Close", "Partitions",
                                           "Partition information"}));
    QAccessibleInterface* information = QAccessible::queryAccessibleInterface(Information());
    EXPECT_EQ(information->text(QAccessible::Name), "Partition information");
    ASSERT_NE(information->textInterface(), nullptr);
    // A screen reader reads the whole information text.
    EXPECT_EQ(information->textInterface()->text(0, information->textInterface()->characterCount()),
              Information()->toPlainText());

    ScanPartition0();
    for (const char* name : {"Folders", "Files", "Preview", "Search", "Select/Unselect all",
                             "Cancel", "Re-scan", "Recover", "Minimize", "Close"}) {
        QWidget* control = Control<QWidget>(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_TRUE(control->isVisible()) << name;
        // Every control on the results page must take focus from Tab.
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << name;
    }
    QAccessibleInterface* found_state = QAccessible::queryAccessibleInterface(FoundState());
    EXPECT_FALSE(FoundState()->text().isEmpty());
    EXPECT_EQ(found_state->text(QAccessible::Name), FoundState()->text());
}

TEST_F(RawWindow, WindowsHaveTheirTitlesTextsAndNames) {
    Open({"raw-fat32.img"});
    EXPECT_EQ(window().windowTitle(), "Tobrin For RAW");
    EXPECT_EQ(window().size(), QSize(800, 534));
    EXPECT_EQ(window().heading(), "Ultimate Recovery");
    EXPECT_EQ(window().description(),
              "The Ultimate Recovery module is designed to recover all files from severely "
              "corrupted partitions.");
    // The widgets keep these object names.
    for (const char* name :
         {"Notebook_Tobrin_RAW", "TreeView_Recovery_RAW_Volume", "Memo_Tobrin_RAW_PartitionInfo",
          "Memo_Tobirn_RAW_ScanningInfo", "PBar_Tobrin_RAW_BuildTree",
          "TreeView_Tobirn_RAW_ScanedFilesList", "ListView_Tobrin_RAW_ScanedFiles",
          "Label_Tobrin_RAW_FoundStateTip", "CheckBox_Tobrin_RAW_SelAll"}) {
        EXPECT_NE(window().findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    }
    std::set<QString> texts;
    for (QLabel* label : window().findChildren<QLabel*>()) texts.insert(label->text());
    for (const char* text : {"Selected Volume Information:", "Tip:",
                             "1. Select a damaged partition in the left pane.",
                             "2. Click [Scan] to start finding all files and folders on the "
                             "partition.",
                             "Scanning files/folders status", "Building files/folders tree..."}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    }
}

TEST(RawStartWindow, BothGoScanControlsAskForTheRawWindowAndCloseClosesOnly) {
    struct Case {
        const char* control;
        int asks;
    };
    // Go Scan and the disk picture each ask once; Close asks nothing, and all three close the
    // window.
    for (const Case c : {Case{"Go Scan", 1}, Case{"Go Scan disk", 1}, Case{"Close", 0}}) {
        TForm_Tobrin_RAW_Start start;
        EXPECT_EQ(start.windowTitle(), "Tobrin RAW For Start");
        EXPECT_TRUE(start.isModal());
        QSignalSpy asked(&start, &TForm_Tobrin_RAW_Start::goScanClicked);
        start.show();
        std::vector<QString> names;
        for (auto* button : start.findChildren<shell::PictureButton*>())
            names.push_back(button->accessibleName());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<QString>{"Close", "Go Scan", "Go Scan disk"}));
        for (auto* button : start.findChildren<shell::PictureButton*>()) {
            if (button->accessibleName() == c.control) button->click();
        }
        EXPECT_EQ(asked.count(), c.asks) << c.control;
        EXPECT_FALSE(start.isVisible()) << c.control;
    }
}

}  // namespace
}  // namespace tobrin::raw
