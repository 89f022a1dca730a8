/*
 * Drives the deleted-file window end to end on fixture disk images. The tests cover type pages,
 * extension filters, every prompt, scans checked against the engine's own lines and the fixtures'
 * manifests, stopping, cancelling and destroying mid-scan, keyboard and screen-reader use, and
 * recovery into a temporary directory. Most tests use the DfrWindow fixture, which points the
 * machine at an image, shows a window with no file counter, and reaches controls by accessible
 * name. Mid-scan tests hold the worker inside the engine with a LineGate set as the window's line
 * hook, act, then release it. ShapedSourceWindow and RepeatedSource swap in a shaped volume
 * source.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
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

#include "dfr_window.h"
#include "email_windows.h"
#include "file_list_model.h"
#include "init_scan_window.h"
#include "recover_window.h"
#include "scan_model.h"
#include "scan_window_driver.h"
#include "shared_functions.h"
#include "skin/picture_button.h"
#include "testing/eventually.h"
#include "testing/line_gate.h"
#include "testing/recording_prompts.h"
#include "tobrin/platform/machine.h"
#include "tobrin/testing/fixtures.h"
#include "tobrin/testing/sha256.h"
#include "volscan.h"
#include "volume_chooser.h"

namespace tobrin::dfr {
namespace {

using driver::Cell;
using driver::Fields;
using driver::kWait;
using driver::UseDiskAt;
using scan::TForm_Tobirn_DFR_Recover;
using shell::testing::LineGate;
using shell::testing::PromptKind;
using shell::testing::RecordingPrompts;

// Resolves a fixture image name to its full path before handing it to UseDiskAt, so tests name
// images only by file name.
void UseDisk(const std::string& image) {
    UseDiskAt(testing::fixture_path(image).string());
}

// The engine's own lines for a volume: the reference a window's scan must show.
thread_local std::vector<std::string>* t_engine_lines = nullptr;

std::vector<std::string> EngineLines(const std::string& volume) {
    std::vector<std::string> lines;
    // The engine's callback is a plain function pointer, so the lambda below cannot capture. It
    // reaches the vector through this thread-local pointer, which is set only while the scan runs.
    // Returning 1 tells the engine to go on, so every line is collected. A volume that cannot be
    // opened gives an empty list.
    t_engine_lines = &lines;
    if (VolscanContext* context = InitVolumeInfo(volume.c_str())) {
        ScanVolume(context, [](const char* line) -> std::int32_t {
            t_engine_lines->emplace_back(line);
            return 1;
        });
        ReleaseVolumeInfo(context);
    }
    t_engine_lines = nullptr;
    return lines;
}

class DfrWindow : public ::testing::Test {
  protected:
    // Every test starts on the custom page of the NTFS fixture unless it reopens another page or
    // image.
    void SetUp() override { Open("ntfs.img", TForm_Tobrin_DFR::kCustomTypes); }

    void Open(const std::string& image, int type_page) {
        UseDisk(image);
        window_ = std::make_unique<TForm_Tobrin_DFR>();
        // Without a counter the bar shows the sweep; tests that want an estimate set one.
        window_->SetFileCounter(
            [](std::string, std::shared_ptr<std::atomic<std::int32_t>>) { return nullptr; });
        Reopen(type_page);
    }

    void Reopen(int type_page) {
        // The window is hidden and shown again so that it applies the page anew. The tests rely on
        // a new showing forgetting a chosen type group and putting the volume chooser back on C.
        window_->hide();
        window_->SetTypeSelectionPage(type_page);
        window_->show();
    }

    TForm_Tobrin_DFR& window() { return *window_; }

    // A control by accessible name; of several ("Cancel"), the one on the shown page.
    template <typename Widget = QAbstractButton>
    Widget* Control(const QString& name) {
        return driver::Control<Widget>(*window_, name);
    }
    QTableView* Files() { return Control<QTableView>(QStringLiteral("Files")); }
    QTreeView* Folders() { return Control<QTreeView>(QStringLiteral("Folders")); }
    // The results page's status label; a screen reader hears its text as its name.
    QLabel* Status() {
        // The status label is found by object name, not by accessible name, because its accessible
        // name is its changing text.
        return window_->findChild<QLabel*>(QStringLiteral("Label_Tobrin_DFR_FoundStateTip"));
    }

    void Press(const QString& name) { driver::Press(*window_, name); }

    void SetFormats(const QString& text) {
        // The All Files box is set first because checking or unchecking it rewrites the text box.
        // Setting the text afterwards makes the typed formats win.
        Control(QStringLiteral("All Files(.*) Default"))->setChecked(text == ".*");
        Control<QLineEdit>(QStringLiteral("File formats"))->setText(text);
    }

    void ScanAndWait() { driver::ScanAndWait(*window_); }

    std::vector<std::string> Matched() const {
        // The window's lines are copied into owned strings, so comparisons do not depend on the
        // window's own storage.
        const auto lines = window_->matchedLines();
        return {lines.begin(), lines.end()};
    }

    std::set<std::string> MatchedNames() const {
        std::set<std::string> names;
        // Only the name field is kept, in a set, so order and repeated names do not affect
        // comparisons.
        for (const std::string& line : Matched()) names.emplace(Fields(line)[shell::kFieldName]);
        return names;
    }

    RecordingPrompts prompts_;
    std::unique_ptr<TForm_Tobrin_DFR> window_;
};

// --- type selection pages ------------------------------------------------------

TEST_F(DfrWindow, CustomPageOffersTheTextBoxTheAllFilesBoxAndTheDrives) {
    auto* formats = Control<QLineEdit>(QStringLiteral("File formats"));
    auto* all_files = Control(QStringLiteral("All Files(.*) Default"));
    ASSERT_NE(formats, nullptr);
    ASSERT_NE(all_files, nullptr);
    EXPECT_TRUE(formats->isVisible());
    EXPECT_FALSE(Control(QStringLiteral("Pictures"))->isVisible());
    // The custom page opens with ".*" and the All Files box checked. The box drives the text in
    // both directions, as the two toggles below show.
    EXPECT_EQ(formats->text(), ".*");
    EXPECT_TRUE(all_files->isChecked());
    all_files->setChecked(false);
    EXPECT_EQ(formats->text(), "");
    all_files->setChecked(true);
    EXPECT_EQ(formats->text(), ".*");
    // Each letter with what it stands for: file system, size, label and device.
    auto* chooser = Control<QComboBox>(QStringLiteral("Selected Volume"));
    ASSERT_NE(chooser, nullptr);
    // The ntfs fixture holds a single volume, so the chooser has exactly one entry.
    ASSERT_EQ(chooser->count(), 1);
    const QString path = QString::fromStdString(testing::fixture_path("ntfs.img").string());
    EXPECT_TRUE(chooser->currentText().startsWith("C:   NTFS   "))
        << chooser->currentText().toStdString();
    EXPECT_TRUE(chooser->currentText().endsWith("\"TOBRIN\"   (" + path + ")"))
        << chooser->currentText().toStdString();
}

TEST_F(DfrWindow, DefaultPageTypeButtonsShowTheirHoverAndTipTexts) {
    Reopen(TForm_Tobrin_DFR::kDefaultTypes);
    auto* hover = window().findChild<QLabel*>(QStringLiteral("Label_Tobrin_DFR_TipSelScanFileType"));
    auto* tip = window().findChild<QLabel*>(QStringLiteral("typeTip"));
    ASSERT_NE(hover, nullptr);
    ASSERT_NE(tip, nullptr);
    EXPECT_FALSE(Control<QLineEdit>(QStringLiteral("File formats"))->isVisible());
    EXPECT_EQ(tip->text(),
              "Select the file type you want to recover by clicking one of the above icons.");
    // No group is chosen until one of the type buttons is clicked.
    EXPECT_EQ(window().chosenGroup(), TForm_Tobrin_DFR::kNoGroup);
    struct Group {
        const char* button;
        const char* hover;
        const char* tip;
    };
    const std::vector<Group> groups = {
        {"Pictures", "Search for Images.",
         "Supports image files retrieval of JPG, PNG, GIF, BMP, ICO, JPEG and more."},
        {"Documents", "Search for Documents.",
         "Supports document files retrieval of PDF, DOC, DOCX, RTF, TXT and more."},
        {"Archives", "Search for Archives.",
         "Supports compressed files retrieval of RAR, ZIP, CAB, ARJ, LZH, ACE, TAR, GZip, JAR, "
         "ISO and more."},
        {"Audio", "Search for Audio.",
         "Supports audio files retrieval of  MP3, WMA, WAV, AAC, M4A, MP2 and more."},
        {"Video", "Search for Video.",
         "Supports video files retrieval of  AVI, MPEG, WMV, MP4, FLV, MKV, RMVB and more."},
    };
    // The loop index doubles as the group number that chosenGroup reports, so the list runs from
    // Pictures as 0 to Video as 4.
    for (std::size_t group = 0; group < groups.size(); ++group) {
        auto* button = Control<shell::PictureButton>(groups[group].button);
        ASSERT_NE(button, nullptr) << groups[group].button;
        EXPECT_TRUE(button->isVisible());
        // hovered is emitted directly to imitate the pointer entering and leaving. Leaving must
        // clear the hover label.
        emit button->hovered(true);
        EXPECT_EQ(hover->text(), groups[group].hover);
        emit button->hovered(false);
        EXPECT_EQ(hover->text(), "");
        // Clicking, not hovering, is what changes the tip below and the chosen group.
        button->click();
        EXPECT_EQ(tip->text(), groups[group].tip);
        EXPECT_EQ(window().chosenGroup(), static_cast<int>(group));
    }
    // Showing the window again forgets the group.
    Reopen(TForm_Tobrin_DFR::kDefaultTypes);
    EXPECT_EQ(window().chosenGroup(), TForm_Tobrin_DFR::kNoGroup);
}

// --- filtering -------------------------------------------------------------------

TEST_F(DfrWindow, EachTypeGroupKeepsOnlyItsExtensions) {
    // The engine's lines are read once, outside any window, and serve as the reference for every
    // group.
    const std::vector<std::string> engine = EngineLines("C:");
    struct Case {
        const char* button;
        int group;
        std::set<std::string> names;  // what the ntfs fixture holds of the group
    };
    const std::vector<Case> cases = {
        {"Pictures", 0, {"supprimé ü.jpg"}},
        {"Documents", 1, {"draft old.doc", "budget.xls", "lost.txt", "stray.txt",
                          "tiny deleted.txt", "tiny note.txt", "empty deleted.txt",
                          "deleted root.txt", "plan.txt", "notes.txt", "tiny.txt",
                          "Long Document Name.txt"}},
        {"Archives", 2, {}},
        {"Audio", 3, {}},
        {"Video", 4, {}},
    };
    for (const Case& c : cases) {
        // Reopening clears the previous group and results, so each case starts its scan from the
        // choice page.
        Reopen(TForm_Tobrin_DFR::kDefaultTypes);
        Press(c.button);
        ScanAndWait();
        // The same as the model's filter applied to the engine's own lines.
        std::vector<std::string> extensions;
        // The expected names are worked out separately from the group's extension list and also
        // pinned to literal names. A change to either the lists or the fixture therefore fails the
        // test. Archives, Audio and Video find nothing in this fixture, so those cases check that
        // filtering can empty the list.
        ASSERT_TRUE(shell::LoadTypeGroup(c.group, extensions));
        shell::TypeFilter filter;
        filter.SetExtensions(extensions);
        std::set<std::string> expected;
        for (const std::string& line : engine) {
            if (filter.Passes(Fields(line)[shell::kFieldName])) {
                expected.emplace(Fields(line)[shell::kFieldName]);
            }
        }
        EXPECT_EQ(MatchedNames(), expected) << c.button;
        EXPECT_EQ(MatchedNames(), c.names) << c.button;
        // The status label counts every line received, not only those kept.
        EXPECT_TRUE(Status()->text().endsWith(
            QStringLiteral(" in %1 files found.").arg(engine.size())))
            << Status()->text().toStdString();
    }
}

TEST_F(DfrWindow, CustomFormatsFilterByTypedExtensionsIgnoringCase) {
    const std::vector<std::string> engine = EngineLines("C:");
    struct Case {
        QString formats;
        std::set<std::string> names;
    };
    // Case is ignored both ways: ".DOC" finds "draft old.doc" and ".XLS" finds "budget.xls". Empty
    // entries, as between "||" and after a trailing "|", add nothing.
    const std::vector<Case> cases = {
        {".DOC", {"draft old.doc"}},
        {".doc||.XLS|", {"draft old.doc", "budget.xls"}},
    };
    for (const Case& c : cases) {
        SetFormats(c.formats);
        ScanAndWait();
        EXPECT_EQ(MatchedNames(), c.names) << c.formats.toStdString();
        // ReScan must return to the choice page, SET_A, so the next case can type its formats.
        Press(QStringLiteral("ReScan"));
        EXPECT_EQ(window().page(), TForm_Tobrin_DFR::SET_A);
    }
    // With ".*" the filter passes every line, so the matched count equals the engine's.
    SetFormats(QStringLiteral(".*"));
    ScanAndWait();
    EXPECT_EQ(Matched().size(), engine.size());
}

// --- messages --------------------------------------------------------------------

TEST_F(DfrWindow, EveryMessageOnceForItsSituation) {
    // Each situation that needs results first runs a full ".*" scan from a fresh custom page.
    auto results_of_scan = [this] {
        Reopen(TForm_Tobrin_DFR::kCustomTypes);
        SetFormats(".*");
        ScanAndWait();
    };
    struct Situation {
        const char* what;
        std::function<void()> make;
        PromptKind kind;
        QString text;
    };
    const std::vector<Situation> situations = {
        {"custom page, box emptied",
         [&] {
             // An emptied formats box on the custom page is refused with a plain prompt before any
             // scan starts.
             SetFormats("");
             Press("Scan");
         },
         PromptKind::plain, "Custom Error"},
        {"default page, custom box emptied",
         [&] {
             // The emptied custom box is still refused after switching to the default page and
             // choosing a group.
             Reopen(TForm_Tobrin_DFR::kCustomTypes);
             SetFormats("");
             Reopen(TForm_Tobrin_DFR::kDefaultTypes);
             Press("Pictures");
             Press("Scan");
         },
         PromptKind::plain, "Custom Error"},
        {"default page, no group",
         [&] {
             // The box is filled again first, so the missing group is the only fault left.
             Reopen(TForm_Tobrin_DFR::kCustomTypes);
             SetFormats(".*");
             Reopen(TForm_Tobrin_DFR::kDefaultTypes);
             Press("Scan");
         },
         PromptKind::inform, "File type not specified. Please select a file type first."},
        {"stop",
         [&] {
             Reopen(TForm_Tobrin_DFR::kCustomTypes);
             // The gate holds the worker at the second line, so Stop is pressed while the scan is
             // really running.
             LineGate gate(2);
             window().SetLineHook([&gate](std::string_view line) { gate(line); });
             QSignalSpy finished(&window(), &TForm_Tobrin_DFR::scanFinished);
             Press("Scan");
             ASSERT_TRUE(gate.WaitUntilHeld());
             Press("Stop");
             // The worker is released after Stop so the scan can finish. The hook is cleared
             // afterwards so that later situations scan without being held.
             gate.resume.release();
             ASSERT_TRUE(finished.wait(kWait));
             window().SetLineHook({});
         },
         PromptKind::confirm, "Are you sure to stop the scan?"},
        {"preview, no row",
         [&] {
             results_of_scan();
             Press("Preview");
         },
         PromptKind::inform,
         "Deleted file not specified. Please select a file to preview in the list above first."},
        {"preview, too large",
         [&] {
             results_of_scan();
             auto& list = dynamic_cast<shell::FileListModel&>(*Files()->model());
             // A row added by hand stands for a file the window judges too large to preview. Its
             // index field, 99, is what previewSelection must report once the row is clicked.
             ASSERT_TRUE(shell::AddFileRow(list, "big.iso|C:\\|11534336|1/1/2020 1:1:1|99|100%", false));
             // The new row is the last one. Column 1 is the name column, which the click aims at
             // after scrolling it into view.
             const QModelIndex row = list.index(static_cast<int>(list.size()) - 1, 1);
             Files()->scrollTo(row);
             QTest::mouseClick(Files()->viewport(), Qt::LeftButton, {},
                               Files()->visualRect(row).center());
             EXPECT_EQ(window().previewSelection().index, 99);
             Press("Preview");
         },
         PromptKind::inform,
         "The file is too large for preview.\r\nWe suggest you recover it first and then check "
         "whether it is the correct one you wish to recover."},
        {"recover, nothing checked",
         [&] {
             results_of_scan();
             // Recover with no row checked is refused, and the count of checked files appears in
             // the text.
             Press("Recover");
         },
         PromptKind::inform, "0 file checked, please check files which you want to recover first."},
    };
    for (const Situation& situation : situations) {
        prompts_.prompts.clear();
        situation.make();
        ASSERT_EQ(prompts_.prompts.size(), 1u) << situation.what;
        EXPECT_EQ(prompts_.prompts[0].kind, situation.kind) << situation.what;
        EXPECT_EQ(prompts_.prompts[0].text, situation.text) << situation.what;
    }
}

TEST_F(DfrWindow, PreviewOfASmallFileAndSearchAndRecoverHandTheirWindowsOver) {
    ScanAndWait();
    QSignalSpy previews(&window(), &TForm_Tobrin_DFR::previewRequested);
    QSignalSpy searches(&window(), &TForm_Tobrin_DFR::searchRequested);
    // A recovery window owned by the test is handed to the window, so its listBuilt signal can be
    // watched and its lines read.
    TForm_Tobirn_DFR_Recover recovery(&window());
    window().SetRecoveryWindow(&recovery);
    QSignalSpy built(&recovery, &TForm_Tobirn_DFR_Recover::listBuilt);
    // Row 2's name cell is clicked. previewSelection must then carry that line's index field (4)
    // and name field (0) and must not be too large.
    const QModelIndex row = Files()->model()->index(2, 1);
    QTest::mouseClick(Files()->viewport(), Qt::LeftButton, {}, Files()->visualRect(row).center());
    const std::vector<std::string> matched = Matched();
    const auto fields = Fields(matched[2]);
    EXPECT_EQ(window().previewSelection().index, std::stoi(std::string(fields[4])));
    EXPECT_EQ(window().previewSelection().name.toStdString(), fields[0]);
    EXPECT_FALSE(window().previewSelection().too_large);
    // Preview and Search only emit their signals here. Recover, with every row checked, opens the
    // recovery window, and no prompt appears anywhere.
    Press("Preview");
    Press("Search");
    Control(QStringLiteral("Select/Unselect all"))->setChecked(true);
    Press("Recover");
    EXPECT_EQ(previews.count(), 1);
    EXPECT_EQ(searches.count(), 1);
    // Every checked row's line goes to the recovery window, opened modally.
    ASSERT_TRUE(built.count() > 0 || built.wait(kWait));
    EXPECT_TRUE(recovery.isVisible());
    EXPECT_TRUE(recovery.isModal());
    const auto to_recover = recovery.LinesToRecover();
    EXPECT_EQ(std::vector<std::string>(to_recover.begin(), to_recover.end()), Matched());
    EXPECT_TRUE(prompts_.prompts.empty());
    recovery.close();
}

// --- scans of the fixture volumes ----------------------------------------------

// The manifest path a found line names: its folder after the drive, then its name.
std::string ManifestPath(std::string_view line) {
    const auto fields = Fields(line);
    // substr(3) drops the drive and its separator, "C:\". A folder "C:\Old Projects\" with the
    // name plan.txt becomes "Old Projects/plan.txt".
    std::string path(fields[shell::kFieldFolder].substr(3));
    std::replace(path.begin(), path.end(), '\\', '/');
    return path + std::string(fields[shell::kFieldName]);
}

// FAT keeps short names in upper case and loses a deleted short name's first byte.
bool SamePath(const std::string& manifest, const std::string& found, bool fat) {
    // NTFS keeps names as written, so they must match exactly.
    if (!fat) return manifest == found;
    if (shell::EqualsNoCase(manifest, found)) return true;
    // This is the index just past the last slash, where the name starts. When there is no slash,
    // npos plus 1 wraps to 0, the start of the string.
    const auto name = found.rfind('/') + 1;
    // A deleted FAT short name may show '_' in place of its lost first byte. Both paths must have
    // the same length, with '_' at the start of the found name and everything else equal ignoring
    // case. So "dir/NOTES.TXT" matches "dir/_OTES.TXT".
    return found.size() == manifest.size() && found[name] == '_' &&
           shell::EqualsNoCase(manifest.substr(0, name), found.substr(0, name)) &&
           shell::EqualsNoCase(manifest.substr(name + 1), found.substr(name + 1));
}

bool IsOrphan(std::string_view line) {
    // Lines under the lost-files folder have no path in the manifest, so the manifest checks skip
    // them.
    return Fields(line)[shell::kFieldFolder].starts_with(shell::kLostFilesFolder);
}

// The tree node of a folder field, walked component by component.
QModelIndex NodeOf(const QAbstractItemModel& tree, std::string_view folder) {
    // An invalid index stands for the root, so the first part is looked up among the top-level
    // nodes, for example "C:".
    QModelIndex node;
    std::vector<std::string_view> parts;
    shell::SplitAt('\\', folder, parts);
    for (std::string_view part : parts) {
        QModelIndex child;
        for (int row = 0; row < tree.rowCount(node) && !child.isValid(); ++row) {
            const QModelIndex candidate = tree.index(row, 0, node);
            // The first child whose text matches the part, ignoring case, is taken. A part with no
            // match makes the whole walk return an invalid index.
            if (shell::EqualsNoCase(candidate.data().toString().toStdString(), part)) child = candidate;
        }
        if (!child.isValid()) return {};
        node = child;
    }
    return node;
}

TEST_F(DfrWindow, ScanOfEachFixtureVolumeShowsItsDeletedFiles) {
    struct FixtureVolume {
        std::string image;
        char letter;
        std::string manifest;
        bool fat;
    };
    // Each entry names an image, the letter the window gives the volume, the manifest to compare
    // with, and whether FAT name rules apply to the paths.
    const std::vector<FixtureVolume> volumes = {
        {"ntfs.img", 'C', "ntfs", false},
        {"fat32.img", 'C', "fat32", true},
        {"fat16.img", 'C', "fat16", true},
        {"demo.img", 'C', "demo-ntfs", false},
        {"demo.img", 'D', "demo-fat32", true},
        // The same volumes inside a GPT disk give the same files.
        {"gpt.img", 'C', "ntfs", false},
        {"gpt.img", 'D', "fat32", true},
        {"gpt.img", 'E', "fat16", true},
        // exFAT, as a camera card in a GPT disk holds it.
        {"exfat-gpt.img", 'D', "exfat-128k", true},
    };
    const QRegularExpression status(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d search complete, total (.+) in "
                       "(\\d+) files found\\.$"));
    for (const FixtureVolume& v : volumes) {
        SCOPED_TRACE(v.image + " " + v.letter);
        // The previous window is destroyed before Open points the machine at another image and
        // builds a new one.
        window_.reset();
        Open(v.image, TForm_Tobrin_DFR::kCustomTypes);
        auto* chooser = Control<QComboBox>(QStringLiteral("Selected Volume"));
        EXPECT_EQ(chooser->currentData().toString(), "C");  // C whenever the window is shown
        // The chooser keeps each drive letter as item data, so the entry is found by letter rather
        // than by its descriptive text.
        const int choice = chooser->findData(QChar::fromLatin1(v.letter));
        ASSERT_GE(choice, 0);
        chooser->setCurrentIndex(choice);
        // An exFAT volume must be named as such in the chooser's text.
        if (v.manifest.starts_with("exfat")) {
            EXPECT_TRUE(chooser->currentText().contains("exFAT"));
        }
        ScanAndWait();
        const std::string volume{v.letter, ':'};
        const std::vector<std::string> engine = EngineLines(volume);
        ASSERT_FALSE(engine.empty());
        std::int64_t size_sum = 0;
        // Field 2 is the size. The sum over all lines must appear in the status label, formatted
        // the same way.
        for (const std::string& line : engine) size_sum += std::stoll(std::string(Fields(line)[2]));

        // Status label: both numbers cover every line received.
        const auto match = status.match(Status()->text());
        ASSERT_TRUE(match.hasMatch()) << Status()->text().toStdString();
        EXPECT_EQ(match.captured(1).toStdString(), shell::FormatFileSize(size_sum));
        EXPECT_EQ(match.captured(2).toULongLong(), engine.size());

        // Against the manifest: every untagged deleted file is listed, and every
        // listed file outside the orphan folders is a deleted file of the manifest.
        const auto manifest = testing::read_manifest(v.manifest);
        const std::vector<std::string> matched = Matched();
        // The custom page's ".*" keeps every line, so the matched lines must equal the engine's in
        // number.
        ASSERT_EQ(matched.size(), engine.size());
        for (const std::string& line : matched) {
            if (IsOrphan(line)) continue;
            EXPECT_EQ(Fields(line)[shell::kFieldFolder].substr(0, 3), volume + "\\") << line;
            const bool known = std::any_of(manifest.begin(), manifest.end(), [&](const auto& row) {
                return row.deleted && SamePath(row.path, ManifestPath(line), v.fat);
            });
            EXPECT_TRUE(known) << line;
        }
        for (const auto& row : manifest) {
            // Deleted rows with any tag are exempt. Only untagged deleted files must appear in the
            // list.
            if (!row.deleted || !row.tags.empty()) continue;
            const bool listed = std::any_of(matched.begin(), matched.end(), [&](const auto& line) {
                return !IsOrphan(line) && SamePath(row.path, ManifestPath(line), v.fat);
            });
            EXPECT_TRUE(listed) << row.path;
        }

        // Tree: the first root is expanded; every folder of the lines is a node, the
        // drive's under a root of its own.
        const QAbstractItemModel& tree = *Folders()->model();
        ASSERT_GT(tree.rowCount(), 0);
        EXPECT_TRUE(Folders()->isExpanded(tree.index(0, 0)));
        EXPECT_TRUE(NodeOf(tree, volume).isValid());
        for (const std::string& line : matched) {
            EXPECT_TRUE(NodeOf(tree, Fields(line)[shell::kFieldFolder]).isValid()) << line;
        }

        // Rows: every line in order: index, name, size, time, integrality.
        const QAbstractItemModel& list = *Files()->model();
        ASSERT_EQ(list.rowCount(), static_cast<int>(engine.size()));
        for (int row = 0; row < list.rowCount(); ++row) {
            // Rows follow the engine's order, so row n is compared with engine line n. Columns 0
            // to 4 show fields 4, 0, 2 (formatted), 3 and 5.
            const auto fields = Fields(engine[static_cast<std::size_t>(row)]);
            EXPECT_EQ(Cell(list, row, 0).toStdString(), fields[4]);
            // The name cell goes back through the local 8-bit encoding so that it can be compared
            // byte for byte with the engine's field, as for "supprimé ü.jpg".
            EXPECT_EQ(Cell(list, row, 1).toLocal8Bit().toStdString(), fields[0]);
            EXPECT_EQ(Cell(list, row, 2).toStdString(), shell::FormatFileSize(fields[2]));
            EXPECT_EQ(Cell(list, row, 3).toStdString(), fields[3]);
            EXPECT_EQ(Cell(list, row, 4).toStdString(), fields[5]);
        }
    }
}

TEST_F(DfrWindow, ResultListHasItsColumnsAndWidths) {
    ScanAndWait();
    const QAbstractItemModel& list = *Files()->model();
    const std::vector<std::pair<QString, int>> columns = {
        {"Index", 70}, {"File Name", 150}, {"File Size", 70}, {"File Time", 150},
        {"File integrality", 90}};
    ASSERT_EQ(list.columnCount(), static_cast<int>(columns.size()));
    for (int column = 0; column < list.columnCount(); ++column) {
        EXPECT_EQ(list.headerData(column, Qt::Horizontal).toString(),
                  columns[static_cast<std::size_t>(column)].first);
        // The last column also takes the room the list has left.
        const int width = columns[static_cast<std::size_t>(column)].second;
        if (column + 1 < list.columnCount()) {
            EXPECT_EQ(Files()->columnWidth(column), width);
        } else {
            EXPECT_GE(Files()->columnWidth(column), width);
        }
    }
    // The size column and the integrality column are centred. The alignment is read from the first
    // row.
    EXPECT_EQ(list.data(list.index(0, 2), Qt::TextAlignmentRole).toInt(), int{Qt::AlignCenter});
    EXPECT_EQ(list.data(list.index(0, 4), Qt::TextAlignmentRole).toInt(), int{Qt::AlignCenter});
}

TEST_F(DfrWindow, FolderClickListsThatFolderAndTheDriveEveryLine) {
    ScanAndWait();
    const QAbstractItemModel& tree = *Folders()->model();
    // The drive's node is expanded first so that the folder's row has a visual rect to click.
    const QModelIndex drive = NodeOf(tree, "C:");
    const QModelIndex old_projects = NodeOf(tree, "C:\\Old Projects\\");
    ASSERT_TRUE(old_projects.isValid());
    Folders()->expand(drive);
    auto* select_all = Control(QStringLiteral("Select/Unselect all"));
    // Every row is checked first so the test can show that choosing another folder unchecks the
    // box.
    select_all->setChecked(true);
    QTest::mouseClick(Folders()->viewport(), Qt::LeftButton, {},
                      Folders()->visualRect(old_projects).center());
    const QAbstractItemModel& list = *Files()->model();
    std::set<QString> names;
    for (int row = 0; row < list.rowCount(); ++row) names.insert(Cell(list, row, 1));
    EXPECT_EQ(names, (std::set<QString>{"plan.txt", "budget.xls"}));
    EXPECT_FALSE(select_all->isChecked());
    QTest::mouseClick(Folders()->viewport(), Qt::LeftButton, {},
                      Folders()->visualRect(drive).center());
    // Clicking the drive's node lists every matched line again.
    EXPECT_EQ(list.rowCount(), static_cast<int>(Matched().size()));
    // A new scan forgets the node shown before: clicking it again lists it.
    QTest::mouseClick(Folders()->viewport(), Qt::LeftButton, {},
                      Folders()->visualRect(old_projects).center());
    ASSERT_EQ(list.rowCount(), 2);
    Press(QStringLiteral("ReScan"));
    // A new scan rebuilds the tree, so the nodes are looked up again and the drive is expanded
    // anew before the folder is clicked.
    ScanAndWait();
    ASSERT_EQ(Files()->model()->rowCount(), static_cast<int>(Matched().size()));
    const QModelIndex drive_again = NodeOf(*Folders()->model(), "C:");
    Folders()->expand(drive_again);
    QTest::mouseClick(Folders()->viewport(), Qt::LeftButton, {},
                      Folders()->visualRect(NodeOf(*Folders()->model(), "C:\\Old Projects\\")).center());
    EXPECT_EQ(Files()->model()->rowCount(), 2);
}

TEST_F(DfrWindow, EnterPressesScanOnTheChoicePage) {
    QSignalSpy finished(&window(), &TForm_Tobrin_DFR::scanFinished);
    // Return in the formats box acts as Scan: the page leaves SET_A and a scan runs to its end.
    QTest::keyClick(Control<QLineEdit>(QStringLiteral("File formats")), Qt::Key_Return);
    EXPECT_NE(window().page(), TForm_Tobrin_DFR::SET_A);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(kWait));
}

// --- stopping, cancelling, closing mid-scan --------------------------------------

class DfrWindowMidScan : public DfrWindow {
  protected:
    // The gate holds the worker at this line. A Stop confirmed there leaves kHoldAt - 1 lines,
    // which is 4 here.
    static constexpr int kHoldAt = 5;

    // Starts a scan and holds its worker inside the engine at line kHoldAt.
    void ScanUntilHeld(LineGate& gate) {
        window().SetLineHook([&gate](std::string_view line) { gate(line); });
        Press(QStringLiteral("Scan"));
        EXPECT_EQ(window().page(), TForm_Tobrin_DFR::SET_B);
        ASSERT_TRUE(gate.WaitUntilHeld());
        // The first lines' view closes the initialising window.
        ASSERT_EVENTUALLY(!window().initWindow()->isVisible(), kWait);
    }
};

TEST_F(DfrWindowMidScan, StopYesEndsTheScanAtTheNextLineAndShowsWhatWasFound) {
    LineGate gate(kHoldAt);
    ScanUntilHeld(gate);
    // The recorded prompts answer the stop question with Yes.
    prompts_.confirm_answers = {true};
    QSignalSpy finished(&window(), &TForm_Tobrin_DFR::scanFinished);
    Press(QStringLiteral("Stop"));
    ASSERT_EQ(prompts_.Texts(PromptKind::confirm),
              std::vector<QString>{"Are you sure to stop the scan?"});
    // The gate is released only after the answer, so the worker goes on with the stop already
    // requested.
    gate.resume.release();
    ASSERT_TRUE(finished.wait(kWait));
    // The line that met the cleared flag is not taken in, nor any after it: the
    // results are what had been found when Stop was confirmed.
    EXPECT_TRUE(Status()->text().endsWith(QStringLiteral(" in %1 files found.").arg(kHoldAt - 1)))
        << Status()->text().toStdString();
    EXPECT_EQ(Matched().size(), static_cast<std::size_t>(kHoldAt - 1));
}

TEST_F(DfrWindowMidScan, StopNoLetsTheScanRunToItsEnd) {
    // The full count, read before the hold, is what a declined stop must still reach.
    const std::size_t all = EngineLines("C:").size();
    LineGate gate(kHoldAt);
    ScanUntilHeld(gate);
    // No leaves the go-on flag set, so the released worker scans to the end.
    prompts_.confirm_answers = {false};
    QSignalSpy finished(&window(), &TForm_Tobrin_DFR::scanFinished);
    Press(QStringLiteral("Stop"));
    gate.resume.release();
    ASSERT_TRUE(finished.wait(kWait));
    EXPECT_EQ(Matched().size(), all);
}

TEST_F(DfrWindowMidScan, CancelClosesAtOnceAndTheLateCompletionShowsNothing) {
    LineGate gate(kHoldAt);
    ScanUntilHeld(gate);
    QSignalSpy finished(&window(), &TForm_Tobrin_DFR::scanFinished);
    Press(QStringLiteral("Cancel"));
    // Cancel hides the window and empties its results while the worker is still held inside the
    // engine.
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(window().matchedLines().empty());
    gate.resume.release();
    // The worker ends at its next line; its completion belongs to a scan the window let go.
    QTest::qWait(200);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(Files()->model()->rowCount(), 0);
    window_.reset();  // waits for the worker, which may still be leaving the gate
}

TEST_F(DfrWindowMidScan, CancelThenAnImmediateRescanKeepsTheScansApart) {
    LineGate first(kHoldAt);
    ScanUntilHeld(first);
    Press(QStringLiteral("Cancel"));
    // Showing the window again right after Cancel allows a second scan to start at once, while the
    // first worker is still held.
    window().show();
    // The first worker is still inside the engine while the second scan runs.
    window().SetLineHook({});
    // A distinct filter, ".doc", makes any line leaking from the first scan show up among the
    // names.
    SetFormats(QStringLiteral(".doc"));
    QSignalSpy finished(&window(), &TForm_Tobrin_DFR::scanFinished);
    Press(QStringLiteral("Scan"));
    ASSERT_TRUE(finished.wait(kWait));
    first.resume.release();
    QTest::qWait(200);  // time for a late line or completion of the first scan to arrive
    // Only the second scan's completion is counted, and only its single ".doc" match is listed.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(MatchedNames(), std::set<std::string>{"draft old.doc"});
    ASSERT_NE(window().session(), nullptr);
    // The current session still has its source after the first worker is let go.
    EXPECT_NE(window().session()->source(), nullptr);
    window_.reset();  // waits for the first worker, which may still be leaving the gate
}

TEST_F(DfrWindowMidScan, DestroyingTheWindowMidScanWaitsForTheWorkerToLeaveTheEngine) {
    // The gate is shared with the releaser thread so that it stays alive whichever of the two
    // finishes first.
    auto gate = std::make_shared<LineGate>(kHoldAt);
    ScanUntilHeld(*gate);
    const std::size_t all = EngineLines("C:").size();
    // The gate is released from another thread because resetting the window waits for the worker,
    // which can only leave once the gate is open. The release may come before or during the reset.
    std::thread releaser([gate] { gate->resume.release(); });
    window_.reset();
    releaser.join();
    // The worker has ended with the window: no line comes after it.
    const int lines = gate->lines.load();
    EXPECT_LE(lines, static_cast<int>(all));
    QTest::qWait(50);
    EXPECT_EQ(gate->lines.load(), lines);
}

TEST_F(DfrWindowMidScan, AKnownEstimatePositionsTheBarInsteadOfTheSweep) {
    // The counter stores 40 as the expected number of files. The bar takes it as its maximum, and
    // while the worker is held its value must lie between 1 and kHoldAt.
    window().SetFileCounter(
        [](std::string volume, std::shared_ptr<std::atomic<std::int32_t>> estimate) {
            EXPECT_EQ(volume, "C:");
            estimate->store(40);
            return nullptr;
        });
    LineGate gate(kHoldAt);
    ScanUntilHeld(gate);
    auto* bar = window().findChild<QProgressBar*>(QStringLiteral("PBar_Tobrin_DFR_BuildTree"));
    EXPECT_EQ(bar->maximum(), 40);
    EXPECT_GE(bar->value(), 1);
    EXPECT_LE(bar->value(), kHoldAt);
    QSignalSpy finished(&window(), &TForm_Tobrin_DFR::scanFinished);
    gate.resume.release();
    ASSERT_TRUE(finished.wait(kWait));
}

// --- keyboard and accessibility --------------------------------------------------

TEST_F(DfrWindow, EveryControlIsFocusableByItsNameInTabOrder) {
    Reopen(TForm_Tobrin_DFR::kDefaultTypes);
    QApplication::setActiveWindow(&window());
    const std::vector<QString> page_a = {"Selected Volume", "Pictures", "Documents", "Archives",
                                         "Audio", "Video", "Cancel", "Scan"};
    std::vector<QString> order;
    // Sixteen presses, twice the page's eight controls, give room to go round the page more than
    // once from wherever focus starts.
    for (int step = 0; step < 16; ++step) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        const QString name = focus->accessibleName();
        // Each name is recorded only at its first focus, so the order of first visits is what gets
        // compared.
        if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    std::vector<QString> reached;
    // Names outside the first page's list are dropped, so only the relative order of the page's
    // own controls is checked.
    std::copy_if(order.begin(), order.end(), std::back_inserter(reached), [&](const QString& name) {
        return std::find(page_a.begin(), page_a.end(), name) != page_a.end();
    });
    EXPECT_EQ(reached, page_a);

    Reopen(TForm_Tobrin_DFR::kCustomTypes);
    ScanAndWait();
    // On the results page each control is checked for Tab focus directly rather than by walking
    // Tab.
    for (const char* name : {"Folders", "Files", "Preview", "Search", "Select/Unselect all",
                             "Cancel", "ReScan", "Recover"}) {
        QWidget* control = Control<QWidget>(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_TRUE(control->isVisible()) << name;
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << name;
    }
    EXPECT_NE(Status(), nullptr);
}

TEST_F(DfrWindow, SpaceTogglesTheCurrentRowsCheckBox) {
    ScanAndWait();
    QTableView* files = Files();
    files->setFocus();
    // The cursor is put on column 2, not on the name, to show that Space toggles the row's check
    // from any cell.
    files->setCurrentIndex(files->model()->index(1, 2));
    auto& list = dynamic_cast<shell::FileListModel&>(*files->model());
    QTest::keyClick(files, Qt::Key_Space);
    EXPECT_TRUE(list.IsChecked(1));
    const std::vector<std::string> matched = Matched();
    // CheckedIndexes yields the index fields of the checked rows, here row 1's field 4 only.
    EXPECT_EQ(shell::CheckedIndexes(list),
              std::vector<std::string>{std::string(Fields(matched[1])[4])});
    QTest::keyClick(files, Qt::Key_Space);
    EXPECT_FALSE(list.IsChecked(1));
}

TEST_F(DfrWindow, WindowsHaveTheirTitlesAndTexts) {
    EXPECT_EQ(window().windowTitle(), "Deleted File Recovery");
    EXPECT_EQ(window().size(), QSize(800, 534));
    EXPECT_EQ(window().heading(), "Deleted File Recovery");
    EXPECT_EQ(window().description(),
              "The Deleted File Recovery module is designed to recover lost or deleted files "
              "from Windows partition.");
    EXPECT_EQ(window().initWindow()->windowTitle(), "Initializing");
    bool said = false;
    for (QLabel* label : window().initWindow()->findChildren<QLabel*>()) {
        said = said || label->text() == "Partition information for scan is being initialized.";
    }
    EXPECT_TRUE(said);
    // The initialising window blocks the whole application while it shows.
    EXPECT_EQ(window().initWindow()->windowModality(), Qt::ApplicationModal);
    TForm_Tobrin_DFR_EMAIL_Start start;
    TForm_Tobrin_DFR_Email email;
    EXPECT_FALSE(start.windowTitle().isEmpty());
    EXPECT_FALSE(email.windowTitle().isEmpty());
}

// --- the source a test shapes ------------------------------------------------------

// A deleted-file window whose volume a test shapes: opened only once `before_open`
// returns (as a slow disk's is), and handed to `wrap`.
class ShapedSourceWindow final : public TForm_Tobrin_DFR {
  public:
    using Wrap =
        std::function<std::shared_ptr<shell::FileSource>(std::shared_ptr<shell::FileSource>)>;
    // Blocks the worker before the volume is opened, so a test can act while the scan has no
    // source yet.
    std::function<void()> before_open;  // runs on the worker
    // Receives the opened source and returns the one the scan uses. It is not called when opening
    // fails or when it is left empty.
    Wrap wrap;

  protected:
    // Replaces the window's worker with one whose opener runs before_open, opens the session's
    // volume, then applies wrap.
    std::unique_ptr<scan::ScanWorker> MakeScanWorker(std::shared_ptr<scan::ScanSession> session,
                                                     scan::ScanReports reports) override {
        return std::make_unique<scan::ScanWorker>(
            session,
            [this, volume = session->source_name()]() -> std::shared_ptr<shell::FileSource> {
                if (before_open) before_open();
                std::string error;
                std::shared_ptr<shell::FileSource> source = shell::OpenVolume(volume, error);
                return source && wrap ? wrap(std::move(source)) : source;
            },
            std::move(reports));
    }
};

// Every line of a real volume `copies` times, each copy under file indexes of its
// own; a copy's bytes are the real file's.
class RepeatedSource final : public shell::FileSource {
  public:
    // This is the index offset between copies: copy c of index i gets i + c * 100000. index %
    // kStride gives i back as long as the real indexes stay below kStride.
    static constexpr std::uint32_t kStride = 100000;
    RepeatedSource(std::shared_ptr<shell::FileSource> real, std::uint32_t copies)
        : real_(std::move(real)), copies_(copies) {}

    // The real scan runs to its end and collects every line before any copy is handed out.
    // Stopping therefore only cuts the copies short, never the real scan.
    bool Scan(const shell::LineHandler& handler) override {
        std::vector<std::string> lines;
        const bool scanned = real_->Scan([&lines](std::string_view line) {
            lines.emplace_back(line);
            return 1;
        });
        for (std::uint32_t copy = 0; copy < copies_; ++copy) {
            for (const std::string& line : lines) {
                const auto f = Fields(line);
                // Lines without the full field count are dropped rather than renumbered.
                if (f.size() != shell::kFieldCount) continue;
                const std::string renumbered =
                    std::string(f[0]) + "|" + std::string(f[1]) + "|" + std::string(f[2]) + "|" +
                    std::string(f[3]) + "|" +
                    std::to_string(std::stoul(std::string(f[4])) + copy * kStride) + "|" +
                    std::string(f[5]);
                // A handler returning 0 ends every remaining copy at once, but the real scan's
                // result is still returned.
                if (handler(renumbered) == 0) return scanned;
            }
        }
        return scanned;
    }
    std::optional<std::uint64_t> Recover(std::uint32_t index, const std::string& target) override {
        // Every copy maps back to the same real file, so each copy recovers the same bytes.
        return real_->Recover(index % kStride, target);
    }
    std::unique_ptr<shell::EngineBuffer> Read(std::uint32_t index) override {
        return real_->Read(index % kStride);
    }
    std::optional<platform::RecordedTimes> Times(std::uint32_t index,
                                                 std::uint32_t level) override {
        return real_->Times(index % kStride, level);
    }
    formats::PassedOver passed_over() const override { return real_->passed_over(); }
    shell::LineKind kind() const override { return real_->kind(); }
    std::string name() const override { return real_->name(); }
    std::string source_disk() const override { return real_->source_disk(); }

  private:
    std::shared_ptr<shell::FileSource> real_;
    std::uint32_t copies_;
};

// --- every line listed, every checked line handed over ---------------------------

// A scan of far more than 500 files: the drive's node lists every one, "Select/
// Unselect all" checks them all, and Recover writes every one of them, byte-exact.
TEST(DfrWindowOfManyFiles, TheDriveListsEveryLineAndRecoverWritesEveryCheckedOne) {
    // This test does without the fixture, so it points the machine at the image and records
    // prompts itself.
    UseDisk("ntfs.img");
    RecordingPrompts prompts;
    ShapedSourceWindow window;
    window.SetFileCounter(
        [](std::string, std::shared_ptr<std::atomic<std::int32_t>>) { return nullptr; });
    window.wrap = [](std::shared_ptr<shell::FileSource> real) {
        // Forty copies of each line lift this fixture's count well past 500.
        return std::make_shared<RepeatedSource>(std::move(real), 40);
    };
    window.SetTypeSelectionPage(TForm_Tobrin_DFR::kCustomTypes);
    window.show();
    driver::ScanAndWait(window);
    const auto matched_views = window.matchedLines();
    const std::vector<std::string> matched(matched_views.begin(), matched_views.end());
    ASSERT_GT(matched.size(), 500u);
    auto* files = driver::Control<QTableView>(window, QStringLiteral("Files"));
    auto* folders = driver::Control<QTreeView>(window, QStringLiteral("Folders"));
    EXPECT_EQ(files->model()->rowCount(), static_cast<int>(matched.size()));
    // A folder, then the drive again: the drive's node lists every line too.
    const QAbstractItemModel& tree = *folders->model();
    const QModelIndex drive = NodeOf(tree, "C:");
    const QModelIndex folder = NodeOf(tree, "C:\\Old Projects\\");
    folders->expand(drive);
    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {},
                      folders->visualRect(folder).center());
    // The folder holds two files on the real volume, so 40 copies give 80 rows.
    EXPECT_EQ(files->model()->rowCount(), 2 * 40);
    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {}, folders->visualRect(drive).center());
    EXPECT_EQ(files->model()->rowCount(), static_cast<int>(matched.size()));

    TForm_Tobirn_DFR_Recover recovery(&window);
    recovery.SetSameDiskQuery([](const std::string&, const std::string&) { return false; });
    window.SetRecoveryWindow(&recovery);
    QSignalSpy built(&recovery, &TForm_Tobirn_DFR_Recover::listBuilt);
    driver::Control(window, QStringLiteral("Select/Unselect all"))->setChecked(true);
    driver::Press(window, QStringLiteral("Recover"));
    ASSERT_TRUE(built.count() > 0 || built.wait(kWait));
    const auto to_recover = recovery.LinesToRecover();
    EXPECT_EQ(std::vector<std::string>(to_recover.begin(), to_recover.end()), matched);
    const std::filesystem::path target =
        std::filesystem::path(::testing::TempDir()) / "tobrin_dfr_every_line";
    // The directory is emptied first, because a leftover file of the same name would be left alone
    // and counted as a failure.
    std::filesystem::remove_all(target);
    std::filesystem::create_directories(target);
    driver::Control<QLineEdit>(recovery, QStringLiteral("Target directory"))
        ->setText(QString::fromStdString(target.string()));
    QSignalSpy finished(&recovery, &TForm_Tobirn_DFR_Recover::recoveryFinished);
    driver::Press(recovery, QStringLiteral("Recover Now"));
    ASSERT_TRUE(finished.wait(kWait));
    std::map<std::string, std::string> sha_by_name;
    for (const auto& row : testing::read_manifest("ntfs")) {
        if (row.deleted && row.tags.empty()) sha_by_name[row.name()] = row.sha256;
    }
    std::size_t compared = 0;
    for (const std::string& line : matched) {
        const auto fields = Fields(line);
        const std::string name(fields[shell::kFieldName]);
        // Targets are named as index, underscore, name. Each copy's own index keeps the 40 files
        // of one name apart.
        const auto file = target / (std::string(fields[shell::kFieldIndex]) + "_" + name);
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        // Only untagged deleted files of the manifest have a known hash. Every other line is
        // checked only for existence.
        if (!sha_by_name.contains(name)) continue;
        EXPECT_EQ(testing::sha256_hex(testing::read_file_bytes(file)), sha_by_name.at(name))
            << file;
        ++compared;
    }
    // At least three hashed files times 40 copies must match, byte for byte.
    EXPECT_GE(compared, 3u * 40);
}

// --- stopping before the first line ------------------------------------------------

// Stopped before the engine's first line came in: nothing is listed and the status
// counts nothing; the line that met the stop tells the engine to end.
TEST_F(DfrWindow, StopBeforeTheFirstLineListsAndCountsNothing) {
    // Holding at the first line keeps the initialising window up, because no view of the scan has
    // gone out yet.
    LineGate gate(1);
    window().SetLineHook([&gate](std::string_view line) { gate(line); });
    prompts_.confirm_answers = {true};
    QSignalSpy finished(&window(), &TForm_Tobrin_DFR::scanFinished);
    Press(QStringLiteral("Scan"));
    ASSERT_TRUE(gate.WaitUntilHeld());
    EXPECT_TRUE(window().initWindow()->isVisible());
    Press(QStringLiteral("Stop"));
    gate.resume.release();
    ASSERT_TRUE(finished.wait(kWait));
    EXPECT_TRUE(
        Status()->text().endsWith(QStringLiteral(" search complete, total 0 B in 0 files "
                                                 "found.")))
        << Status()->text().toStdString();
    EXPECT_TRUE(Matched().empty());
    EXPECT_EQ(Files()->model()->rowCount(), 0);
    // The hook ran exactly once: after the line that met the stop, the engine sent no more.
    EXPECT_EQ(gate.lines.load(), 1);
}

// Stop while the volume is still being opened, as on a slow disk: the engine is not
// asked for a single line.
TEST(DfrWindowOpeningSlowly, StopWhileTheVolumeOpensScansNothing) {
    UseDisk("ntfs.img");
    RecordingPrompts prompts;
    prompts.confirm_answers = {true};
    ShapedSourceWindow window;
    // The worker waits on this semaphore before opening, so Stop arrives while the volume is still
    // being opened.
    std::binary_semaphore may_open{0};
    window.before_open = [&may_open] { may_open.acquire(); };
    window.SetFileCounter(
        [](std::string, std::shared_ptr<std::atomic<std::int32_t>>) { return nullptr; });
    window.SetTypeSelectionPage(TForm_Tobrin_DFR::kCustomTypes);
    window.show();
    std::atomic<int> lines{0};
    window.SetLineHook([&lines](std::string_view) { ++lines; });
    QSignalSpy finished(&window, &TForm_Tobrin_DFR::scanFinished);
    driver::Press(window, QStringLiteral("Scan"));
    EXPECT_TRUE(window.initWindow()->isVisible());
    driver::Press(window, QStringLiteral("Stop"));
    may_open.release();
    ASSERT_TRUE(finished.wait(kWait));
    // The hook never ran, so not one line reached the window.
    EXPECT_EQ(lines.load(), 0);
    const QString status =
        window.findChild<QLabel*>(QStringLiteral("Label_Tobrin_DFR_FoundStateTip"))->text();
    EXPECT_TRUE(status.endsWith(QStringLiteral(" in 0 files found."))) << status.toStdString();
}

// --- keyboard ----------------------------------------------------------------------

// The folder under the keyboard's cursor is the one listed, and Return in the tree
// opens nothing.
TEST_F(DfrWindow, TheFoldersTreeFollowsTheArrowKeysAndReturnOpensNothing) {
    ScanAndWait();
    TForm_Tobirn_DFR_Recover recovery(&window());
    window().SetRecoveryWindow(&recovery);
    QApplication::setActiveWindow(&window());
    QTreeView* tree = Folders();
    tree->setFocus();
    // The drive's node is current: it lists what the list shows, every line.
    EXPECT_EQ(tree->currentIndex().data().toString(), "C:");
    EXPECT_EQ(Files()->model()->rowCount(), static_cast<int>(Matched().size()));
    // Down moves through the expanded tree one node at a time. Forty steps bound the search in
    // case the folder never comes.
    for (int step = 0; step < 40 && tree->currentIndex().data().toString() != "Old Projects";
         ++step) {
        QTest::keyClick(tree, Qt::Key_Down);
    }
    ASSERT_EQ(tree->currentIndex().data().toString(), "Old Projects");
    std::set<QString> names;
    for (int row = 0; row < Files()->model()->rowCount(); ++row) {
        names.insert(Cell(*Files()->model(), row, 1));
    }
    EXPECT_EQ(names, (std::set<QString>{"plan.txt", "budget.xls"}));
    // Every row is checked first, so a Recover started by Return would have rows to hand over and
    // would show its window.
    Control(QStringLiteral("Select/Unselect all"))->setChecked(true);
    QTest::keyClick(tree, Qt::Key_Return);
    QTest::keyClick(tree, Qt::Key_Enter);
    EXPECT_FALSE(recovery.isVisible());
    EXPECT_TRUE(prompts_.prompts.empty());
    EXPECT_EQ(Files()->model()->rowCount(), 2);
}

// A scan started from the keyboard leaves the keyboard on the results, in the active
// window, once the initialising window has come and gone.
TEST_F(DfrWindow, AScanStartedWithSpaceLeavesTheFocusOnTheResults) {
    window().activateWindow();
    QApplication::setActiveWindow(&window());
    QAbstractButton* scan = Control(QStringLiteral("Scan"));
    scan->setFocus();
    QSignalSpy finished(&window(), &TForm_Tobrin_DFR::scanFinished);
    QTest::keyClick(scan, Qt::Key_Space);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(kWait));
    // The initialising window may hold activation for a while, so the test polls until the main
    // window has it back.
    ASSERT_EVENTUALLY_EQ(QApplication::activeWindow(), &window(), kWait);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus, Folders()) << focus->accessibleName().toStdString();
}

// --- screen readers -------------------------------------------------------------------

TEST_F(DfrWindow, TheTypeButtonsSayWhichOneIsChosen) {
    Reopen(TForm_Tobrin_DFR::kDefaultTypes);
    const std::vector<QString> types = {"Pictures", "Documents", "Archives", "Audio", "Video"};
    auto checked = [this](const QString& name) {
        // The state is read through the accessibility interface, as a screen reader gets it, and
        // each button must be checkable.
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(Control(name));
        EXPECT_TRUE(button->state().checkable) << name.toStdString();
        return bool(button->state().checked);
    };
    for (const QString& type : types) EXPECT_FALSE(checked(type)) << type.toStdString();
    Press(QStringLiteral("Audio"));
    // Pressing Documents after Audio leaves only Documents checked, so the buttons act as one
    // exclusive set.
    Press(QStringLiteral("Documents"));
    for (const QString& type : types) {
        EXPECT_EQ(checked(type), type == "Documents") << type.toStdString();
    }
    Reopen(TForm_Tobrin_DFR::kDefaultTypes);  // a new showing has no type chosen
    for (const QString& type : types) EXPECT_FALSE(checked(type)) << type.toStdString();
}

// Every label that tells something is heard with its current text.
TEST_F(DfrWindowMidScan, InformationLabelsAreHeardWithTheirCurrentText) {
    LineGate gate(kHoldAt);
    ScanUntilHeld(gate);
    auto* info =
        window().findChild<QPlainTextEdit*>(QStringLiteral("Memo_Tobirn_DFR_ScanningInfo"));
    ASSERT_NE(info, nullptr);
    // The memo is filled by the first progress view, so the test polls until its scanning text
    // appears.
    ASSERT_EVENTUALLY(info->toPlainText().contains("Scaned Files"), kWait);
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(info)->textInterface();
    ASSERT_NE(text, nullptr);
    // The text interface must hand out the memo's whole current text, from the first character to
    // the last.
    EXPECT_EQ(text->text(0, text->characterCount()), info->toPlainText());
    QSignalSpy finished(&window(), &TForm_Tobrin_DFR::scanFinished);
    gate.resume.release();
    ASSERT_TRUE(finished.wait(kWait));
    ASSERT_FALSE(Status()->text().isEmpty());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Status())->text(QAccessible::Name),
              Status()->text());
    for (QLabel* label : window().initWindow()->findChildren<QLabel*>()) {
        EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name),
                  label->text());
    }
}

// --- the smaller faults ----------------------------------------------------------------

// A disk with no volume the engine reads: the chooser is empty and Scan says why.
TEST(DfrWindowWithoutVolumes, ScanSaysThatNoVolumeTobrinReadsWasFound) {
    // One mebibyte (1 << 20) of generated bytes gives the machine a disk on which no volume is
    // found.
    const std::filesystem::path image =
        std::filesystem::path(::testing::TempDir()) / "tobrin_random_bytes.img";
    {
        std::ofstream out(image, std::ios::binary);
        std::uint32_t state = 2463534242u;  // xorshift: bytes no tool wrote
        for (int i = 0; i < 1 << 20; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            out.put(static_cast<char>(state));
        }
    }
    UseDiskAt(image.string());
    RecordingPrompts prompts;
    TForm_Tobrin_DFR window;
    window.SetTypeSelectionPage(TForm_Tobrin_DFR::kCustomTypes);
    window.show();
    EXPECT_EQ(driver::Control<QComboBox>(window, QStringLiteral("Selected Volume"))->count(), 0);
    driver::Press(window, QStringLiteral("Scan"));
    // Scan stays on the choice page and informs once, and the message names the image path.
    EXPECT_EQ(window.page(), TForm_Tobrin_DFR::SET_A);
    ASSERT_EQ(prompts.prompts.size(), 1u);
    EXPECT_EQ(prompts.prompts[0].kind, PromptKind::inform);
    EXPECT_EQ(prompts.prompts[0].text, NoVolumeText());
    EXPECT_TRUE(prompts.prompts[0].text.contains(QString::fromStdString(image.string())));
}

// Extensions typed without their "." or with a "*" in front are taken as meant.
TEST_F(DfrWindow, CustomFormatsTakeBareAndStarredExtensions) {
    const std::size_t all = EngineLines("C:").size();
    struct Case {
        QString formats;
        std::set<std::string> names;
    };
    // A bare "jpg", a starred "*.jpg", bare names in mixed case, and entries padded with spaces
    // all come down to the same extensions.
    const std::vector<Case> cases = {
        {"jpg", {"supprimé ü.jpg"}},
        {"*.jpg", {"supprimé ü.jpg"}},
        {"doc|XLS", {"draft old.doc", "budget.xls"}},
        {" *.doc | .xls ", {"draft old.doc", "budget.xls"}},
    };
    for (const Case& c : cases) {
        SetFormats(c.formats);
        ScanAndWait();
        EXPECT_EQ(MatchedNames(), c.names) << c.formats.toStdString();
        Press(QStringLiteral("ReScan"));
    }
    // "*.*", "*", and any list that contains "*.*" keep every line.
    for (const QString& every :
         {QStringLiteral("*.*"), QStringLiteral("*"), QStringLiteral(".doc|*.*")}) {
        SetFormats(every);
        ScanAndWait();
        EXPECT_EQ(Matched().size(), all) << every.toStdString();
        Press(QStringLiteral("ReScan"));
    }
}

// After a recovery of every checked file, no row and not the box stay checked.
TEST_F(DfrWindow, ARecoveryUnchecksTheRowsAndTheSelectAllBox) {
    ScanAndWait();
    TForm_Tobirn_DFR_Recover recovery(&window());
    recovery.SetSameDiskQuery([](const std::string&, const std::string&) { return false; });
    window().SetRecoveryWindow(&recovery);
    auto* select_all = Control(QStringLiteral("Select/Unselect all"));
    // The box is checked before the folder is picked. Since the folder click unchecks it, it is
    // checked again afterwards, so only that folder's rows are handed over.
    select_all->setChecked(true);
    // The files of one folder, which all come back whole.
    const QAbstractItemModel& tree = *Folders()->model();
    Folders()->expand(NodeOf(tree, "C:"));
    QTest::mouseClick(Folders()->viewport(), Qt::LeftButton, {},
                      Folders()->visualRect(NodeOf(tree, "C:\\Old Projects\\")).center());
    select_all->setChecked(true);
    QSignalSpy built(&recovery, &TForm_Tobirn_DFR_Recover::listBuilt);
    Press(QStringLiteral("Recover"));
    ASSERT_TRUE(built.count() > 0 || built.wait(kWait));
    const std::filesystem::path target =
        std::filesystem::path(::testing::TempDir()) / "tobrin_dfr_unchecked";
    std::filesystem::remove_all(target);
    std::filesystem::create_directories(target);
    driver::Control<QLineEdit>(recovery, QStringLiteral("Target directory"))
        ->setText(QString::fromStdString(target.string()));
    QSignalSpy finished(&recovery, &TForm_Tobirn_DFR_Recover::recoveryFinished);
    driver::Press(recovery, QStringLiteral("Recover Now"));
    ASSERT_TRUE(finished.wait(kWait));
    ASSERT_EQ(prompts_.Texts(PromptKind::inform),
              std::vector<QString>{"Selected files has been recovered successfully."});
    // After a full success, the list has no checked index and the box is off.
    EXPECT_TRUE(
        shell::CheckedIndexes(dynamic_cast<shell::FileListModel&>(*Files()->model())).empty());
    EXPECT_FALSE(select_all->isChecked());
}

// "Are you sure to stop the scan?" goes away by itself when the scan ends first,
// and a late Yes stops nothing.
TEST_F(DfrWindowMidScan, TheStopQuestionClosesWhenTheScanEndsMeanwhile) {
    const std::size_t all = EngineLines("C:").size();
    LineGate gate(kHoldAt);
    ScanUntilHeld(gate);
    QSignalSpy finished(&window(), &TForm_Tobrin_DFR::scanFinished);
    prompts_.confirm_answers = {true};
    // This runs while the stop question is open: releasing the gate lets the scan end first, and
    // the wait delivers scanFinished meanwhile.
    prompts_.while_open = [&](const shell::testing::RecordedPrompt&) {
        gate.resume.release();
        EXPECT_TRUE(finished.wait(kWait));
    };
    Press(QStringLiteral("Stop"));
    // The window dismissed the question itself, so the queued Yes was never used. Every line stays
    // and the results page, SET_C, shows.
    EXPECT_EQ(prompts_.dismissed, std::vector<QString>{"Are you sure to stop the scan?"});
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(Matched().size(), all);
    EXPECT_EQ(window().page(), TForm_Tobrin_DFR::SET_C);
}

// Escape on the results page asks before the scan's results are thrown away.
TEST_F(DfrWindow, EscapeOnTheResultsAsksFirst) {
    ScanAndWait();
    // The first answer, No, keeps the results. The second, Yes, discards them and closes the
    // window.
    prompts_.confirm_answers = {false, true};
    QTest::keyClick(Files(), Qt::Key_Escape);
    ASSERT_EQ(prompts_.Texts(PromptKind::confirm), std::vector<QString>{scan::kDiscardResultsText});
    // No is the default button, so a stray Enter keeps the results.
    EXPECT_FALSE(prompts_.prompts[0].yes_is_default);
    EXPECT_TRUE(window().isVisible());
    EXPECT_FALSE(Matched().empty());
    QTest::keyClick(Files(), Qt::Key_Escape);
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(Matched().empty());
    // Escape on the first page closes without a question.
    prompts_.prompts.clear();
    Reopen(TForm_Tobrin_DFR::kCustomTypes);
    QTest::keyClick(Control<QLineEdit>(QStringLiteral("File formats")), Qt::Key_Escape);
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(prompts_.prompts.empty());
}

}  // namespace
}  // namespace tobrin::dfr
