// The preview window over the preview fixture disk, read through either engine.
#include "view_file_windows.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "file_views.h"
#include "scan_workers.h"
#include "shared_functions.h"
#include "target_names.h"
#include "testing/recording_prompts.h"
#include "tobrin/platform/machine.h"
#include "tobrin/testing/fixtures.h"
#include "tobrin/testing/sha256.h"

namespace tobrin::vf {
namespace {

namespace fs = std::filesystem;
using View = TForm_Tobrin_VF::View;

// Size every work file is left at. The Hex view's row count comes from it: 10,485,760 / 16 bytes
// per row = 655,360 rows.
constexpr std::uint64_t kWorkFileSize = 10'485'760;

// The found files of one engine's scan of the preview disk, by name.
struct Scanned {
    std::shared_ptr<shell::FileSource> source;
    std::map<std::string, std::uint32_t> index_of;
    // Null for the raw engine. The engine label in trace messages is chosen from this.
    std::shared_ptr<scan::ScanSession> session;  // the volume engine's, which holds its source
};

// Keys a found file by field 0 and keeps field 4 as its index. A line that SplitFields rejects is
// skipped, and a repeated name keeps the last index.
void TakeLine(Scanned& scanned, std::string_view line) {
    std::vector<std::string_view> fields;
    if (shell::SplitFields(line, 6, fields))
        scanned.index_of[std::string(fields[0])] = static_cast<std::uint32_t>(std::stoul(std::string(fields[4])));
}

Scanned ScanWithVolumeEngine() {
    Scanned scanned;
    scanned.session = std::make_shared<scan::ScanSession>(
        "C:", scan::ScanOptions{.rename_orphans = true, .all_files = true, .extensions = {}});
    // No-op callbacks. start then Join runs the whole scan before its matched lines are read.
    scan::Thread_Recovery_DFR_Scan worker(scanned.session, {[](auto, auto) {}, [](auto) {}, {}});
    worker.start();
    worker.Join();
    scanned.source = scanned.session->source();
    for (const std::string_view line : scanned.session->model().MatchedLines()) TakeLine(scanned, line);
    return scanned;
}

Scanned ScanWithRawEngine() {
    Scanned scanned;
    std::string error;
    scanned.source = shell::OpenPartition(shell::RawEngine::Start(), 0, error);
    // Non-fatal check, so a failed open returns an empty Scanned, and each later Request fails on
    // its name.
    EXPECT_NE(scanned.source, nullptr) << error;
    if (scanned.source) {
        scanned.source->Scan([&scanned](std::string_view line) {
            TakeLine(scanned, line);
            return 1;
        });
    }
    return scanned;
}

class PreviewWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        platform::DiskSource disk;
        disk.path = tobrin::testing::fixture_path("preview.img").string();
        // use_disks returns an empty list on success. Manifest rows give each fixture file's size
        // and SHA-256 for ExpectWorkFileHolds.
        ASSERT_TRUE(platform::use_disks({disk}).empty());
        for (const auto& row : tobrin::testing::read_manifest("preview"))
            rows_[row.name()] = row;
    }

    void SetUp() override {
        ASSERT_TRUE(cache_.isValid());
        ::setenv("XDG_CACHE_HOME", cache_.path().toLocal8Bit().constData(), 1);
        directory_ = fs::path(cache_.path().toStdString()) / "tobrin" / "preview";
    }
    void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

    static scan::PreviewRequest Request(const Scanned& scanned, const std::string& name,
                                        const QString& shown_name = {}) {
        const auto found = scanned.index_of.find(name);
        // A name missing from the scan is reported, and index 0 is used so the test can go on.
        EXPECT_NE(found, scanned.index_of.end()) << name;
        return {scanned.source, found == scanned.index_of.end() ? 0u : found->second,
                shown_name.isEmpty() ? QString::fromStdString(name) : shown_name};
    }

    // Opens the preview and waits until the loading is over and a view shows.
    void Open(const scan::PreviewRequest& request) {
        window_.Preview(request);
        ASSERT_TRUE(window_.isVisible());
        // Preview must show both windows at once, before the worker is done.
        ASSERT_TRUE(window_.loadingWindow()->isVisible());
        // view() stays none until the window has shown its first view after loading.
        ASSERT_TRUE(QTest::qWaitFor([this] { return window_.view() != View::none; }, 20'000));
        EXPECT_FALSE(window_.loadingWindow()->isVisible());
        Settle();
    }

    // Presses a view button and waits until its view has all of the file.
    void Press(const QString& name) {
        for (auto* button : window_.findChildren<QAbstractButton*>()) {
            if (button->accessibleName() != name) continue;
            button->click();
            // Only the first button with that accessible name is clicked.
            return Settle();
        }
        ADD_FAILURE() << "no button " << name.toStdString();
    }

    void Settle() {
        auto* text = window_.findChild<TextView*>();
        // Waits on the first TextView found in the window until it has finished filling.
        EXPECT_TRUE(QTest::qWaitFor([text] { return !text->filling(); }, 20'000));
    }

    template <typename Widget>
    Widget* Named(const QString& name) {
        for (auto* widget : window_.findChildren<Widget*>()) {
            if (widget->accessibleName() == name) return widget;
        }
        ADD_FAILURE() << "no view " << name.toStdString();
        return nullptr;
    }

    void Close() {
        window_.closeButton()->click();
        // Clicking close may not hide the window at once, because closing can wait on a held work
        // file.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window_.isVisible(); }, 5000));
    }

    // The names in the preview folder.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        // Directory order is unspecified, but the checks only compare listings of one entry.
        for (const auto& entry : fs::directory_iterator(directory_))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::vector<std::uint8_t> WorkFileBytes() const {
        return tobrin::testing::read_file_bytes(directory_ / "ViewFile.tmp");
    }

    // After closing: one file, "ViewFile.tmp" of the work file's size, holding the
    // file's bytes and zeros after them.
    void ExpectWorkFileHolds(const std::string& name) {
        EXPECT_EQ(Names(), std::vector<std::string>{"ViewFile.tmp"});
        const auto bytes = WorkFileBytes();
        ASSERT_EQ(bytes.size(), kWorkFileSize);
        const auto& row = rows_.at(name);
        // Only bytes up to the work file size can be held. For example, abc.txt hashes 3 bytes,
        // and the other 10,485,757 must be zero.
        const std::size_t size = std::min<std::size_t>(row.size, kWorkFileSize);
        EXPECT_EQ(tobrin::testing::sha256_hex({bytes.data(), size}), row.sha256) << name;
        EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(size), bytes.end(),
                                [](std::uint8_t b) { return b == 0; }));
    }

    // Shared by all tests and filled once in SetUpTestSuite.
    static inline std::map<std::string, tobrin::testing::ManifestRow> rows_;
    QTemporaryDir cache_;
    fs::path directory_;
    shell::testing::RecordingPrompts prompts_;
    // Declared last, so it is destroyed before prompts_ and before cache_ removes the temporary
    // folder.
    TForm_Tobrin_VF window_;
};

TEST_F(PreviewWindow, NamesItsControlsAndTheLoadingWindowItsText) {
    EXPECT_EQ(window_.windowTitle(), QStringLiteral("Tobrin For ViewFile"));
    // Each control name must occur exactly once, so Press and Named cannot pick the wrong widget.
    for (const char* name : {"Text", "Image", "Hex", "Detailed", "Minimize", "Close"}) {
        int found = 0;
        for (auto* button : window_.findChildren<QAbstractButton*>())
            found += button->accessibleName() == QLatin1String(name);
        EXPECT_EQ(found, 1) << name;
    }
    for (const char* name : {"Text view", "Image view", "Hex view", "Detailed view"}) {
        int found = 0;
        for (auto* widget : window_.findChildren<QWidget*>())
            found += widget->accessibleName() == QLatin1String(name);
        EXPECT_EQ(found, 1) << name;
    }
    TForm_Tobirn_Init_ViewFile* loading = window_.loadingWindow();
    EXPECT_EQ(loading->windowTitle(), QStringLiteral("View file loading"));
    bool text_found = false;
    for (auto* label : loading->findChildren<QLabel*>())
        text_found |= label->text() == QStringLiteral("Please wait while the data is being loaded.");
    EXPECT_TRUE(text_found);
    // The progress bar only needs some accessible name; its text is not checked.
    EXPECT_FALSE(loading->progressBar()->accessibleName().isEmpty());
}

struct Case {
    std::string name;
    View first_view;
    std::string current_name;  // of the work file while the first view shows
};

TEST_F(PreviewWindow, EveryKindFromEitherEngineOpensInItsViewAndLeavesItsBytes) {
    const Case kCases[] = {
        {"abc.txt", View::text, "ViewFile.txt"},
        {"photo.JPG", View::image, "photo.JPG"},
        {"sunset.png", View::image, "sunset.png"},
        {"report.pdf", View::text, "ViewFile.txt"},
        {"page.html", View::text, "ViewFile.txt"},
        {"README", View::text, "ViewFile.txt"},
    };
    // The same cases run over both engines' scans, so both read paths are checked to fill the work
    // file alike.
    for (const auto& scan : {ScanWithVolumeEngine, ScanWithRawEngine}) {
        const Scanned scanned = scan();
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name + (scanned.session ? " (volume engine)" : " (raw engine)"));
            Open(Request(scanned, c.name));
            EXPECT_EQ(window_.view(), c.first_view);
            // The work file's name depends on the first view: the shown name for images,
            // ViewFile.txt for text.
            EXPECT_EQ(Names(), std::vector<std::string>{c.current_name});
            if (c.first_view == View::image) {
                EXPECT_TRUE(Named<ImageView>(QStringLiteral("Image view"))->hasPicture());
            } else {
                const QString text = Named<QPlainTextEdit>(QStringLiteral("Text view"))->toPlainText();
                EXPECT_FALSE(text.isEmpty());
                if (c.name == "report.pdf") {
                    EXPECT_TRUE(text.startsWith(QStringLiteral("%PDF-1.4")));
                }
            }
            if (c.name == "page.html") {
                Press(QStringLiteral("Detailed"));
                EXPECT_TRUE(Named<DetailedView>(QStringLiteral("Detailed view"))
                                ->toPlainText()
                                .startsWith(QStringLiteral("Holiday plans")));
            }
            Close();
            ExpectWorkFileHolds(c.name);
        }
    }
    // No case from either engine may raise a prompt.
    EXPECT_TRUE(prompts_.prompts.empty());
}

TEST_F(PreviewWindow, ThreeBytesShowAsTextAndAsHexBeforeZeros) {
    Open(Request(ScanWithVolumeEngine(), "abc.txt"));
    EXPECT_EQ(Named<QPlainTextEdit>(QStringLiteral("Text view"))->toPlainText(), QStringLiteral("abc"));
    Press(QStringLiteral("Hex"));
    EXPECT_EQ(window_.view(), View::hex);
    auto* hex = Named<HexView>(QStringLiteral("Hex view"));
    // One row per 16 bytes of the whole work file, zeros included: 10,485,760 / 16 = 655,360.
    EXPECT_EQ(hex->rowCount(), 655'360);
    Close();
    const auto work = WorkFileBytes();
    // Row 0 of the first 32 bytes shows 16 bytes: 61 62 63 for "abc", then zeros shown as dots.
    EXPECT_EQ(HexView::RowText(QByteArray(reinterpret_cast<const char*>(work.data()), 32), 0),
              QStringLiteral("0x00000000  6162 6300 0000 0000 0000 0000 0000 0000  abc............."));
}

TEST_F(PreviewWindow, SwitchingViewsRenamesTheOneWorkFile) {
    const Scanned scanned = ScanWithRawEngine();
    Open(Request(scanned, "photo.JPG"));
    // Each step names the button and the one name the work file must then have. Detailed followed
    // by Text keeps ViewFile.txt.
    const std::pair<const char*, const char*> kSteps[] = {
        {"Text", "ViewFile.txt"},     {"Image", "photo.JPG"}, {"Hex", "ViewFile.tmp"},
        {"Detailed", "ViewFile.txt"}, {"Text", "ViewFile.txt"},
    };
    for (const auto& [button, name] : kSteps) {
        Press(QString::fromLatin1(button));
        EXPECT_EQ(Names(), std::vector<std::string>{name}) << button;
        EXPECT_EQ(window_.workFile().current_name(), name);
    }
    Close();
    ExpectWorkFileHolds("photo.JPG");

    // Not a picture: Image does nothing.
    Open(Request(scanned, "report.pdf"));
    Press(QStringLiteral("Image"));
    // The file is judged by its shown name, so report.pdf stays in the Text view under
    // ViewFile.txt.
    EXPECT_EQ(window_.view(), View::text);
    EXPECT_EQ(Names(), std::vector<std::string>{"ViewFile.txt"});
    Close();
}

TEST_F(PreviewWindow, AFileTheEngineCannotReadLeavesZeros) {
    const Scanned scanned = ScanWithVolumeEngine();
    // Fills the work file with README's bytes first, so the next preview must leave no trace of
    // them.
    Open(Request(scanned, "README"));
    Close();
    // Index 1,000,000 is used as one the engine cannot read. The work file must then be all zeros
    // and no prompt is shown.
    Open({scanned.source, 1'000'000, QStringLiteral("gone.txt")});
    EXPECT_EQ(Named<QPlainTextEdit>(QStringLiteral("Text view"))->toPlainText(), QString());
    Close();
    const auto bytes = WorkFileBytes();
    EXPECT_EQ(bytes.size(), kWorkFileSize);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(prompts_.prompts.empty());
}

TEST_F(PreviewWindow, ANameFromTheDiskStaysInThePreviewFolder) {
    const Scanned scanned = ScanWithVolumeEngine();
    // Shown names with path parts, an absolute path and "..". The work file must stay in the
    // preview folder under SafeComponent's form of each name.
    for (const char* name : {"../../escaped.jpg", "/tmp/escaped.jpg", "tobrin.png", ".."}) {
        SCOPED_TRACE(name);
        Open(Request(scanned, "photo.JPG", QString::fromUtf8(name)));
        Press(QStringLiteral("Image"));
        const auto names = Names();
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0], shell::SafeComponent(name));
        Close();
        // Closing restores the base name even after an Image rename to a cleaned name.
        EXPECT_EQ(Names(), std::vector<std::string>{"ViewFile.tmp"});
    }
    EXPECT_FALSE(fs::exists(directory_.parent_path().parent_path() / "escaped.jpg"));
    EXPECT_FALSE(fs::exists("/tmp/escaped.jpg"));
    // The preview folder must be open to its owner only.
    EXPECT_EQ(fs::status(directory_).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(PreviewWindow, ClosingWaitsAWhileForAHeldWorkFileThenLeavesIt) {
    const Scanned scanned = ScanWithVolumeEngine();
    Open(Request(scanned, "abc.txt"));
    const std::string held = (directory_ / "ViewFile.txt").string();
    const int holder = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // An exclusive lock held from outside makes the window count the work file as in use.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    window_.closeButton()->click();
    // Right after the click the window is still showing, because the close waits for the file.
    EXPECT_TRUE(window_.isVisible());  // waiting, with the event loop running
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window_.isVisible(); }, 10'000));
    // After the wait the held file is left under ViewFile.txt.
    EXPECT_EQ(Names(), std::vector<std::string>{"ViewFile.txt"});
    ::close(holder);

    // The next preview finds its work file under that name again.
    Open(Request(scanned, "abc.txt"));
    Close();
    ExpectWorkFileHolds("abc.txt");
}

TEST_F(PreviewWindow, ClosingTheLoadingWindowGivesThePreviewUp) {
    const Scanned scanned = ScanWithRawEngine();
    // A file large enough that loading is still going on when the loading window is dismissed.
    window_.Preview(Request(scanned, "ten MiB.txt"));
    ASSERT_TRUE(window_.loadingWindow()->isVisible());
    window_.loadingWindow()->reject();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window_.isVisible(); }, 5000));
    // Giving up before loading ends means no view was ever shown.
    EXPECT_EQ(window_.view(), View::none);
    // The next preview waits for the worker left behind, then reads its own file.
    Open(Request(scanned, "abc.txt"));
    Close();
    ExpectWorkFileHolds("abc.txt");
}

TEST_F(PreviewWindow, AWorkFileThatCannotBeMadeIsNamedAndNothingShows) {
    const Scanned scanned = ScanWithVolumeEngine();
    // The preview folder cannot be made: the window does not open.
    std::ofstream(fs::path(cache_.path().toStdString()) / "tobrin") << "a file in the way";
    window_.Preview(Request(scanned, "abc.txt"));
    EXPECT_FALSE(window_.isVisible());
    ASSERT_EQ(prompts_.prompts.size(), 1u);
    EXPECT_TRUE(prompts_.prompts[0].text.startsWith(QStringLiteral("The file cannot be previewed")));
    // The work file cannot be made in it: the window says so and shows nothing.
    fs::remove(fs::path(cache_.path().toStdString()) / "tobrin");
    // A directory in place of ViewFile.tmp keeps the work file from being made, even though the
    // folder exists.
    fs::create_directories(directory_ / "ViewFile.tmp");
    Open(Request(scanned, "abc.txt"));
    ASSERT_EQ(prompts_.prompts.size(), 2u);
    // The second prompt names the preview folder's path.
    EXPECT_TRUE(prompts_.prompts[1].text.contains(QString::fromStdString(directory_.string())));
    EXPECT_EQ(Named<QPlainTextEdit>(QStringLiteral("Text view"))->toPlainText(), QString());
    Close();
}

}  // namespace
}  // namespace tobrin::vf
