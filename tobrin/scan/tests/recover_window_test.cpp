// The recovery window on real fixture volumes, through the prompts seam.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QAccessible>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>

#include "file_list_model.h"
#include "recover_window.h"
#include "recovery_run.h"
#include "scan_workers.h"
#include "shared_functions.h"
#include "testing/eventually.h"
#include "testing/recording_prompts.h"
#include "tobrin/platform/machine.h"
#include "tobrin/testing/fixtures.h"
#include "tobrin/testing/sha256.h"

namespace tobrin::scan {
namespace {

namespace fs = std::filesystem;
using shell::FileListModel;
using shell::testing::PromptKind;
using shell::testing::RecordingPrompts;

// A fresh directory under the test's temporary folder.
fs::path FreshDirectory(const std::string& name) {
    // The folder is removed before it is made, so each call starts from an empty directory even
    // when an earlier run left files there. Tests that count the entries of a target folder rely
    // on this.
    const fs::path dir = fs::path(::testing::TempDir()) / ("tobrin_recover_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Runs a whole scan of the current machine's C: on its worker, as a scan window does.
std::shared_ptr<ScanSession> ScanVolumeC() {
    // Join blocks until the scan ends, so the session that is returned already holds every matched
    // line. The worker is given do-nothing callbacks, so nothing is reported while it runs. The
    // volume is "C:" as the session sees it; which disk that means is set beforehand through
    // platform::use_disks.
    auto session = std::make_shared<ScanSession>(
        "C:", ScanOptions{.rename_orphans = true, .all_files = true, .extensions = {}});
    Thread_Recovery_DFR_Scan worker(session, {[](auto, auto) {}, [](auto) {}, {}});
    worker.start();
    worker.Join();
    return session;
}

// The index of the line of that file name.
std::string IndexOf(std::span<const std::string_view> lines, std::string_view name) {
    // Each line is split into 6 '|'-separated fields: field 0 is the file name and field 4 the
    // index. For example, the line "f7.txt|C:\|10|1/2/2020 3:4:5|7|100%" yields "7" for "f7.txt".
    // The first matching line wins. With no match the call records a non-fatal failure and returns
    // an empty string, so the test goes on with paths that will not be found.
    std::vector<std::string_view> fields;
    for (const std::string_view line : lines) {
        if (shell::SplitFields(line, 6, fields) && fields[0] == name) return std::string(fields[4]);
    }
    ADD_FAILURE() << "no line for " << name;
    return {};
}

// A fixture volume scanned once, its lines kept as a scan window keeps them.
class ScannedVolume {
  public:
    // The fixture `image`, or a copy of it at `copy`.
    explicit ScannedVolume(const std::string& image, const fs::path& copy = {}) {
        // use_disks must run before ScanVolumeC, because the scan of "C:" reads whatever disk is
        // set here. An empty result from use_disks is what the test expects for a usable image.
        // The manifest is always read for `image` even when `copy` is scanned, so the hashes
        // describe the untouched fixture.
        platform::DiskSource disk;
        disk.path =
            copy.empty() ? tobrin::testing::fixture_path(image + ".img").string() : copy.string();
        EXPECT_TRUE(platform::use_disks({disk}).empty());
        session_ = ScanVolumeC();
        EXPECT_NE(session_->source(), nullptr);
        for (const auto& row : tobrin::testing::read_manifest(image))
            sha_by_name_[row.name()] = row.sha256;
    }

    const std::shared_ptr<ScanSession>& session() const { return session_; }
    // The span views lines owned by the session's model, so it is only usable while the session is
    // alive.
    std::span<const std::string_view> lines() const { return session_->model().MatchedLines(); }
    // The index of the line of that file name.
    std::string IndexOf(std::string_view name) const {
        // Same lookup as the free IndexOf above, over this volume's matched lines: field 0 is
        // matched against the name and field 4 is returned. A missing name records a failure and
        // gives an empty string.
        std::vector<std::string_view> fields;
        for (const std::string_view line : lines()) {
            if (shell::SplitFields(line, 6, fields) && fields[0] == name)
                return std::string(fields[4]);
        }
        ADD_FAILURE() << "no line for " << name;
        return {};
    }
    // map::at throws std::out_of_range for a name missing from the manifest, which ends the test.
    std::string Sha(const std::string& name) const { return sha_by_name_.at(name); }

  private:
    std::shared_ptr<ScanSession> session_;
    std::map<std::string, std::string> sha_by_name_;
};

// Returns the first child of type Widget whose accessible name matches. When none matches it
// records a failure and returns nullptr; the frame test checks the returned pointers with
// ASSERT_TRUE before using them.
template <typename Widget>
Widget* Named(QWidget& window, const QString& accessible_name) {
    for (Widget* w : window.findChildren<Widget*>()) {
        if (w->accessibleName() == accessible_name) return w;
    }
    ADD_FAILURE() << "no control named " << accessible_name.toStdString();
    return nullptr;
}

// The volume's source, which records the progress label as each file starts
// and can be told to fail some files or to hold the first one until released.
class WatchedSource final : public shell::FileSource {
  public:
    // Every call except Recover goes straight to the wrapped source. Recover records the label,
    // counts the file, and can fail it or hold it, so tests can see the writer from the inside.
    WatchedSource(std::shared_ptr<shell::FileSource> real, const QLabel& label)
        : real_(std::move(real)), label_(label) {}
    bool Scan(const shell::LineHandler& handler) override { return real_->Scan(handler); }
    // Runs on the writer, once for each file, before the real copy. The label text is pushed
    // first. Because of that, labels.size() == 1 is true only during the first call, so only the
    // first file waits on `hold`. Indexes in `failing` return nullopt without touching the real
    // source; the window reports that as "the engine could not copy it".
    std::optional<std::uint64_t> Recover(std::uint32_t index, const std::string& target) override {
        // The window applied the progress report before the writer went on.
        labels.push_back(label_.text());
        ++entered;
        if (hold.valid() && labels.size() == 1) hold.wait();
        if (failing.contains(index)) return std::nullopt;
        return real_->Recover(index, target);
    }
    std::unique_ptr<shell::EngineBuffer> Read(std::uint32_t index) override {
        return real_->Read(index);
    }
    std::optional<platform::RecordedTimes> Times(std::uint32_t index,
                                                 std::uint32_t level) override {
        return real_->Times(index, level);
    }
    formats::PassedOver passed_over() const override { return real_->passed_over(); }
    shell::LineKind kind() const override { return real_->kind(); }
    std::string name() const override { return real_->name(); }
    std::string source_disk() const override { return real_->source_disk(); }

    // The label text seen as each file began, in order. Tests read it only after recoveryFinished.
    std::vector<QString> labels;
    // Atomic because the test thread polls it while the writer increments it.
    std::atomic<std::size_t> entered{0};  // files the writer has begun
    // Filled before Open; it is read by the writer.
    std::set<std::uint32_t> failing;
    // A default shared_future is not valid, so without a promise no file waits.
    std::shared_future<void> hold;

  private:
    std::shared_ptr<shell::FileSource> real_;
    // A reference to the window's own label, so the window must outlive every Recover call.
    const QLabel& label_;
};

// prompts_ is declared before window_, so it is built before the window and destroyed after it.
// The window's messages reach it without being passed in: the tests read prompts_ directly.
class RecoverWindow : public ::testing::Test {
  protected:
    // Checks the rows of `names` in the source list and opens the window on them.
    void Open(const ScannedVolume& volume, const std::vector<std::string>& names) {
        // Rows are matched on the index column, not the name, using the index found in the scan
        // lines. Only rows whose index equals that value get checked.
        shell::FillFileList(source_, volume.lines());
        for (const std::string& name : names) {
            const std::string index = volume.IndexOf(name);
            for (std::size_t row = 0; row < source_.size(); ++row) {
                if (source_.CellText(row, FileListModel::kIndexColumn) == index) {
                    source_.setData(source_.index(static_cast<int>(row), 0), Qt::Checked,
                                    Qt::CheckStateRole);
                }
            }
        }
        // The window's completion callback. It clears the source list's checks and counts calls,
        // so completions_ tells a fully successful run (1) from one with failures or a stop (0).
        auto uncheck = [this] {
            shell::UncheckAll(source_);
            ++completions_;
        };
        // PrepareRecovery comes before StartListBuilder. The spy is created before the builder
        // starts, so a listBuilt emitted at once is not missed.
        window_.PrepareRecovery(volume.session(), uncheck);
        QSignalSpy built(&window_, &TForm_Tobirn_DFR_Recover::listBuilt);
        window_.StartListBuilder(shell::CheckedIndexes(source_));
        window_.show();
        ASSERT_TRUE(built.wait(10000));
        // One listed line per requested name; this also fails if a name matched no row or several.
        ASSERT_EQ(window_.LinesToRecover().size(), names.size());
    }

    // Presses Recover Now with `directory` in the box; true when a writer ran.
    bool RecoverInto(const QString& directory) {
        // IsWriting is checked right after the click. A rejected directory, or a No to the
        // same-disk question, leaves no writer running, so the helper returns false without
        // waiting for a signal that would never come. Otherwise it waits up to 20 s for
        // recoveryFinished.
        Named<QLineEdit>(window_, "Target directory")->setText(directory);
        QSignalSpy finished(&window_, &TForm_Tobirn_DFR_Recover::recoveryFinished);
        Named<QPushButton>(window_, "Recover Now")->click();
        if (!window_.IsWriting()) return false;
        return finished.wait(20000);
    }

    // Found by object name and dereferenced at once, so the window must have a label with that
    // name.
    QLabel& ProgressLabel() { return *window_.findChild<QLabel*>("Label_RecoverFiles_State"); }
    // Counts the rows of source_ still checked, which tells whether the completion callback
    // cleared them.
    std::size_t CheckedSourceRows() const { return shell::CheckedIndexes(source_).size(); }

    RecordingPrompts prompts_;
    FileListModel source_;
    TForm_Tobirn_DFR_Recover window_;
    int completions_ = 0;
};

// Runs on both fixture file systems. Each file must be written as "<index>_<name>" and be
// byte-equal to the manifest by sha256.
TEST_F(RecoverWindow, WritesCheckedFilesByteEqualUnderIndexAndName) {
    for (const std::string image : {"ntfs", "fat32"}) {
        SCOPED_TRACE(image);
        ScannedVolume volume(image);
        const std::vector<std::string> names = {"draft old.doc", "deleted root.txt"};
        Open(volume, names);
        const fs::path dir = FreshDirectory(image);
        // The fixture's counters and prompt records persist across loop turns, so they are reset
        // here. Otherwise the fat32 turn would see the ntfs turn's prompt and folder.
        completions_ = 0;
        prompts_.prompts.clear();
        prompts_.opened_folders.clear();
        ASSERT_TRUE(RecoverInto(QString::fromStdString(dir.string())));

        for (const std::string& name : names) {
            // The target name joins the index, an underscore and the name. An index of 12 with
            // "plan.txt" gives "12_plan.txt".
            const fs::path file = dir / (volume.IndexOf(name) + "_" + name);
            ASSERT_TRUE(fs::exists(file)) << file;
            EXPECT_EQ(tobrin::testing::sha256_hex(tobrin::testing::read_file_bytes(file)),
                      volume.Sha(name));
        }
        // On full success: one "Tip" message, the callback called once, no checks left, and the
        // target folder opened once with the path as typed.
        ASSERT_EQ(prompts_.prompts.size(), 1u);
        EXPECT_EQ(prompts_.prompts[0].text, "Selected files has been recovered successfully.");
        EXPECT_EQ(prompts_.prompts[0].caption, "Tip");
        EXPECT_EQ(completions_, 1);
        EXPECT_EQ(CheckedSourceRows(), 0u);
        EXPECT_EQ(prompts_.opened_folders,
                  std::vector<QString>{QString::fromStdString(dir.string())});
        // The window closed and was emptied for its next opening.
        EXPECT_FALSE(window_.isVisible());
        EXPECT_TRUE(window_.LinesToRecover().empty());
        // The emptied label shows zero totals and a blank current file.
        EXPECT_EQ(ProgressLabel().text(), "Total Files: 0  Remain Files: 0 Current Recover: ");
        EXPECT_EQ(window_.findChild<QTableView*>()->model()->rowCount(), 0);
    }
}

TEST_F(RecoverWindow, LabelCountsDownAndAFailedFileIsReported) {
    ScannedVolume volume("ntfs");
    // The watcher wraps the scanned source after the scan and before Open, so only the recovery
    // goes through it. It reads the window's label from the writer.
    auto engine = std::make_shared<WatchedSource>(volume.session()->source(), ProgressLabel());
    volume.session()->set_source(engine);
    const std::vector<std::string> names = {"plan.txt", "budget.xls", "notes.txt"};
    // The index field is parsed with stoul and narrowed to the uint32 that Recover receives.
    engine->failing.insert(static_cast<std::uint32_t>(std::stoul(volume.IndexOf("budget.xls"))));
    Open(volume, names);
    const fs::path dir = FreshDirectory("label");
    // The directory is given with a trailing "/". The expected paths below carry no doubled
    // separator, so both spellings must lead to the same files.
    ASSERT_TRUE(RecoverInto(QString::fromStdString(dir.string() + "/")));

    // The remaining count excludes the file being started. Of 3 files, the first sees 2 remaining,
    // the second 1, the third 0. The failing file's label is still recorded, because Recover
    // pushes it before returning nullopt.
    EXPECT_EQ(engine->labels,
              (std::vector<QString>{"Total Files: 3  Remain Files: 2 Current Recover: ",
                                    "Total Files: 3  Remain Files: 1 Current Recover: ",
                                    "Total Files: 3  Remain Files: 0 Current Recover: "}));
    ASSERT_EQ(prompts_.prompts.size(), 1u);
    EXPECT_EQ(prompts_.prompts[0].text.toStdString(),
              "1 of 3 files could not be recovered:\n" + volume.IndexOf("budget.xls") +
                  "_budget.xls: the engine could not copy it");
    EXPECT_TRUE(fs::exists(dir / (volume.IndexOf("plan.txt") + "_plan.txt")));
    // The user keeps the check marks to try the failed file again.
    EXPECT_EQ(completions_, 0);
    // The folder is opened even though one file failed, because two came back.
    EXPECT_EQ(CheckedSourceRows(), 3u);
    EXPECT_EQ(prompts_.opened_folders.size(), 1u);
}

TEST_F(RecoverWindow, DirectoryMustExistAndIsNeverCreated) {
    ScannedVolume volume("ntfs");
    const fs::path parent = FreshDirectory("parent");
    // A regular file named "a file" gives a path that exists but is not a directory.
    std::ofstream(parent / "a file") << "x";
    // The cases are: an empty box, an absent absolute path, an absent child of a real folder, and
    // an existing file.
    const std::vector<std::pair<const char*, QString>> cases = {
        {"empty", ""},
        {"missing", "/no/such/directory"},
        {"missing, parent exists", QString::fromStdString((parent / "child").string())},
        {"a file", QString::fromStdString((parent / "a file").string())},
    };
    for (const auto& [what, directory] : cases) {
        // Open runs for each case because the reject() at the end of each turn closes the window.
        Open(volume, {"plan.txt"});
        prompts_.prompts.clear();
        EXPECT_FALSE(RecoverInto(directory)) << what;
        ASSERT_EQ(prompts_.prompts.size(), 1u) << what;
        EXPECT_EQ(prompts_.prompts[0].kind, PromptKind::inform);
        EXPECT_EQ(prompts_.prompts[0].text,
                  "Please select a valid directory to save the recovered files before recovering.");
        // After a rejected directory the window stays open with its list, so the user can correct
        // the box.
        EXPECT_TRUE(window_.isVisible()) << what;
        window_.reject();
    }
    // The "missing, parent exists" case must not have created the child folder.
    EXPECT_FALSE(fs::exists(parent / "child"));
    EXPECT_EQ(completions_, 0);
}

TEST_F(RecoverWindow, ExistingFileIsLeftAsItWasAndReported) {
    ScannedVolume volume("ntfs");
    Open(volume, {"plan.txt"});
    const fs::path dir = FreshDirectory("existing");
    const fs::path taken = dir / (volume.IndexOf("plan.txt") + "_plan.txt");
    // Four bytes written beforehand. The size check below shows they were neither overwritten nor
    // appended to.
    std::ofstream(taken) << "mine";
    ASSERT_TRUE(RecoverInto(QString::fromStdString(dir.string())));
    EXPECT_EQ(tobrin::testing::read_file_bytes(taken).size(), 4u);
    ASSERT_EQ(prompts_.prompts.size(), 1u);
    EXPECT_EQ(prompts_.prompts[0].text.toStdString(),
              "1 of 1 file could not be recovered:\n" + taken.filename().string() +
                  ": a file of that name is already there; it was left as it was");
    // No folder is opened when nothing at all was recovered.
    EXPECT_TRUE(prompts_.opened_folders.empty());
}

// A copy of an image cut short after its scan, as a failing disk leaves it: the
// files whose clusters lay past the cut are written whole, zeros in place of what
// could not be read, and called incomplete, not recovered.
TEST_F(RecoverWindow, FilesPastTheEndOfATruncatedImageAreIncomplete) {
    // The scan reads the full copy. The copy is then cut to 64 * 1024 = 65536 bytes, so the
    // recovery reads clusters the scan saw but which no longer exist.
    const fs::path copy = FreshDirectory("truncated-source") / "ntfs.img";
    fs::copy_file(tobrin::testing::fixture_path("ntfs.img"), copy);
    ScannedVolume volume("ntfs", copy);
    fs::resize_file(copy, 64 * 1024);
    // The expected sizes are those of the whole files. Each file is written at full length,
    // entirely zeros.
    const std::vector<std::pair<std::string, std::size_t>> files = {{"draft old.doc", 12000},
                                                                    {"deleted root.txt", 7000}};
    Open(volume, {files[0].first, files[1].first});
    const fs::path dir = FreshDirectory("truncated");
    ASSERT_TRUE(RecoverInto(QString::fromStdString(dir.string())));

    ASSERT_EQ(prompts_.prompts.size(), 1u);
    const std::string text = prompts_.prompts[0].text.toStdString();
    EXPECT_TRUE(
        text.starts_with("2 of 2 files are incomplete (unreadable stretches written as zeros):"))
        << text;
    for (const auto& [name, size] : files) {
        const std::string target = volume.IndexOf(name) + "_" + name;
        // One line per file, for example "<index>_draft old.doc: incomplete: 12000 of its 12000
        // bytes could not be read and are zeros".
        EXPECT_NE(text.find("\n" + target + ": incomplete: " + std::to_string(size) + " of its " +
                            std::to_string(size) + " bytes could not be read and are zeros"),
                  std::string::npos)
            << text;
        const auto bytes = tobrin::testing::read_file_bytes(dir / target);
        EXPECT_EQ(bytes.size(), size) << name;
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](auto byte) { return byte == 0; }))
            << name;
    }
    // The check marks stay for another try from a better copy.
    EXPECT_EQ(completions_, 0);
    EXPECT_EQ(CheckedSourceRows(), 2u);
}

// Every file of a scan recovered from a copy cut short after the scan: no file the
// cut left as zeros passes for recovered; the message counts them all.
TEST_F(RecoverWindow, EveryFileOfATruncatedCopyThatCameBackAsZerosIsCounted) {
    // Every line of the scan is checked and the completion callback does nothing, so this checks
    // only the message against the files on disk.
    const fs::path copy = FreshDirectory("truncated-all-source") / "ntfs.img";
    fs::copy_file(tobrin::testing::fixture_path("ntfs.img"), copy);
    ScannedVolume volume("ntfs", copy);
    fs::resize_file(copy, 64 * 1024);
    shell::FillFileList(source_, volume.lines());
    source_.SetAllChecked(true);
    window_.PrepareRecovery(volume.session(), [] {});
    QSignalSpy built(&window_, &TForm_Tobirn_DFR_Recover::listBuilt);
    window_.StartListBuilder(shell::CheckedIndexes(source_));
    window_.show();
    ASSERT_TRUE(built.wait(10000));
    const fs::path dir = FreshDirectory("truncated-all");
    ASSERT_TRUE(RecoverInto(QString::fromStdString(dir.string())));

    // Counts written files that are non-empty and all zeros; empty files do not count. At least 6
    // are required so the comparison below covers a real number of files.
    std::size_t zeros = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const auto bytes = tobrin::testing::read_file_bytes(entry.path());
        zeros += !bytes.empty() &&
                 std::all_of(bytes.begin(), bytes.end(), [](auto byte) { return byte == 0; });
    }
    ASSERT_GT(zeros, 5u);
    ASSERT_EQ(prompts_.prompts.size(), 1u);
    const std::string text = prompts_.prompts[0].text.toStdString();
    // The headline is the text up to the first ':'. If there is no colon, find gives npos and
    // substr keeps the whole text.
    const std::string headline = text.substr(0, text.find(':'));
    // " of N files" must name the full line count N, so the headline covers every file of the
    // scan.
    const std::size_t of_files =
        headline.find(" of " + std::to_string(volume.lines().size()) + " files");
    ASSERT_NE(of_files, std::string::npos) << text;
    // stoul reads the leading number and stops at the first non-digit. A second count after " and
    // " is added, so "3 of 40 files ... and 7 ..." gives 10.
    std::size_t counted = std::stoul(headline);  // not recovered, or incomplete
    const std::size_t and_at = headline.find(" and ");
    if (and_at != std::string::npos) counted += std::stoul(headline.substr(and_at + 5));
    EXPECT_GE(counted, zeros) << text;
}

// A small file system of its own as the target: full after the first file, or
// mounted read-only. Needs the right to mount.
class MountedTarget {
  public:
    // A tmpfs is mounted over a fresh folder with the given size option and mount flags. Failure
    // only clears mounted_, so the test can skip instead of failing.
    MountedTarget(const std::string& name, const char* options, unsigned long flags)
        : dir_(FreshDirectory(name)) {
        mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", flags, options) == 0;
    }
    ~MountedTarget() {
        // The destructor unmounts only what this object mounted.
        if (mounted_) ::umount(dir_.c_str());
    }
    bool mounted() const { return mounted_; }
    QString path() const { return QString::fromStdString(dir_.string()); }
    const fs::path& dir() const { return dir_; }

  private:
    fs::path dir_;
    bool mounted_ = false;
};

// Five files are written onto a tmpfs of 16 KiB (room for one file) or onto one mounted read-only
// (room for none).
TEST_F(RecoverWindow, FullOrRefusingTargetStopsTheWriterAndSaysSo) {
    ScannedVolume volume("ntfs");
    const std::vector<std::string> names = {"draft old.doc", "budget.xls", "supprimé ü.jpg",
                                            "deleted root.txt", "plan.txt"};
    struct Case {
        const char* what;
        const char* options;
        unsigned long flags;
        const char* opening;
        std::size_t recovered;
    };
    // `recovered` is how many files end up whole. The message must then say 4 of 5 for the full
    // target and 5 of 5 for the read-only one.
    const std::vector<Case> cases = {
        {"full", "size=16k", 0,
         "The target directory ran out of space, so the recovery stopped early.", 1},
        {"read-only", "size=1m", MS_RDONLY,
         "The target directory refuses new files, so the recovery stopped early.", 0},
    };
    for (const Case& c : cases) {
        // Each turn mounts its own target and unmounts it when `target` goes out of scope at the
        // end of the turn. GTEST_SKIP inside the loop ends the whole test.
        MountedTarget target(c.what, c.options, c.flags);
        if (!target.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
        Open(volume, names);
        prompts_.prompts.clear();
        ASSERT_TRUE(RecoverInto(target.path())) << c.what;
        ASSERT_EQ(prompts_.prompts.size(), 1u);
        const std::string text = prompts_.prompts[0].text.toStdString();
        EXPECT_TRUE(text.starts_with(c.opening)) << text;
        EXPECT_NE(text.find(std::to_string(names.size() - c.recovered) +
                            " of 5 files could not be recovered:"),
                  std::string::npos)
            << text;
        // Stopped at the first file that did not fit: the later ones were not tried.
        std::size_t present = 0;
        for (const auto& entry : fs::directory_iterator(target.dir()))
            present += entry.is_regular_file();
        // At most one file beyond those recovered may be present, so no file after the first one
        // that failed was started.
        EXPECT_LE(present, c.recovered + 1) << c.what;
        EXPECT_EQ(completions_, 0);
    }
}

TEST_F(RecoverWindow, AsksBeforeWritingOntoTheDiskBeingRecovered) {
    ScannedVolume volume("ntfs");
    std::vector<std::pair<std::string, std::string>> asked;
    // The query answers true for every path, so each target counts as on the recovered disk. It
    // also records what it was asked.
    window_.SetSameDiskQuery([&](const std::string& disk, const std::string& directory) {
        asked.emplace_back(disk, directory);
        return true;
    });
    const fs::path dir = FreshDirectory("same-disk");
    Open(volume, {"plan.txt"});
    // No confirm answer is queued, so the question is answered No and no writer starts.
    EXPECT_FALSE(RecoverInto(QString::fromStdString(dir.string())));  // answered No
    ASSERT_EQ(prompts_.prompts.size(), 1u);
    EXPECT_EQ(prompts_.prompts[0].kind, PromptKind::confirm);
    // No is the default button, so pressing Return keeps the disk untouched.
    EXPECT_FALSE(prompts_.prompts[0].yes_is_default);
    EXPECT_EQ(prompts_.prompts[0].text,
              "The target directory is on the disk being recovered. Writing there can overwrite "
              "the files you want back. Recover there anyway?");
    EXPECT_TRUE(fs::is_empty(dir));
    ASSERT_EQ(asked.size(), 1u);
    // The disk passed is the image path set through use_disks. The directory is the box text as
    // typed.
    EXPECT_EQ(asked[0].first, tobrin::testing::fixture_path("ntfs.img").string());
    EXPECT_EQ(asked[0].second, dir.string());

    // With a Yes queued, the same target is written.
    prompts_.confirm_answers.push_back(true);
    EXPECT_TRUE(RecoverInto(QString::fromStdString(dir.string())));
    EXPECT_TRUE(fs::exists(dir / (volume.IndexOf("plan.txt") + "_plan.txt")));
}

// A disk-image path is never on the same disk as the folder holding it. An empty disk never
// matches "/" either.
TEST(TargetOnSourceDisk, AnImageIsNeverTheTargetsDisk) {
    EXPECT_FALSE(
        TargetOnSourceDisk(tobrin::testing::fixture_path("ntfs.img").string(),
                           tobrin::testing::fixture_path("ntfs.img").parent_path().string()));
    EXPECT_FALSE(TargetOnSourceDisk("", "/"));
}

TEST_F(RecoverWindow, OneWriterAtATimeAndTheListStaysPut) {
    ScannedVolume volume("ntfs");
    auto engine = std::make_shared<WatchedSource>(volume.session()->source(), ProgressLabel());
    volume.session()->set_source(engine);
    // The promise holds the writer inside the first file until the test releases it.
    std::promise<void> release;
    engine->hold = release.get_future().share();
    Open(volume, {"plan.txt", "notes.txt"});
    const fs::path dir = FreshDirectory("one-writer");
    Named<QLineEdit>(window_, "Target directory")->setText(QString::fromStdString(dir.string()));
    QSignalSpy finished(&window_, &TForm_Tobirn_DFR_Recover::recoveryFinished);
    auto* recover_now = Named<QPushButton>(window_, "Recover Now");
    recover_now->click();
    ASSERT_TRUE(window_.IsWriting());
    EXPECT_FALSE(recover_now->isEnabled());
    EXPECT_FALSE(Named<QPushButton>(window_, "Browse")->isEnabled());
    // A second click, Return on the default button, and reject() all come while the first writer
    // runs. The counts after release show that none of them started another writer.
    recover_now->click();
    QTest::keyClick(&window_, Qt::Key_Return);
    // Escape on a writing window asks to stop. No answer is queued, so the question is answered
    // No.
    window_.reject();  // Escape asks whether to stop; answered No, the window stays
    EXPECT_TRUE(window_.isVisible());
    EXPECT_EQ(window_.LinesToRecover().size(), 2u);
    release.set_value();
    ASSERT_TRUE(finished.wait(20000));
    // Two labels mean one writer went through the two files once. One confirm is the stop
    // question; one inform is the completion message.
    EXPECT_EQ(engine->labels.size(), 2u);
    EXPECT_EQ(prompts_.Texts(PromptKind::confirm).size(), 1u);
    EXPECT_EQ(prompts_.Texts(PromptKind::inform).size(), 1u);
    EXPECT_TRUE(recover_now->isEnabled());
}

// Takes lines in without watching them.
class QuietObserver final : public shell::ScanObserver {
  public:
    // Both notifications are ignored; TakeInLine only needs an observer to report to.
    void FolderAdded(const shell::ScanModel&) override {}
    void LineCounted(const shell::ScanModel&) override {}
};

// Closed while its list is still being built, the window lets go of the opener's
// scan at once: a new scan may drop it right after.
TEST_F(RecoverWindow, ClosingWhileTheListIsBuiltLetsGoOfTheLines) {
    auto session = std::make_shared<ScanSession>(
        "C:", ScanOptions{.rename_orphans = true, .all_files = true, .extensions = {}});
    QuietObserver quiet;
    std::vector<std::string> checked;
    // 200000 lines whose index field is i, so the checked indexes are "0" to "199999". This many
    // makes the build take long enough for reject() to arrive while it runs.
    for (int i = 0; i < 200000; ++i) {
        shell::TakeInLine(
            session->model(),
            "f" + std::to_string(i) + ".txt|C:\\|10|1/2/2020 3:4:5|" + std::to_string(i) + "|100%",
            quiet);
        checked.push_back(std::to_string(i));
    }
    window_.PrepareRecovery(session, [] {});
    window_.StartListBuilder(std::move(checked));
    window_.show();
    window_.reject();
    EXPECT_FALSE(window_.isVisible());
    // With the test's own reference dropped, the session must be freed. That shows neither the
    // closed window nor its builder still holds it.
    const std::weak_ptr<ScanSession> held = session;
    session.reset();
    EXPECT_TRUE(held.expired());
    // Pending events are delivered. Any result the builder posted before stopping must not refill
    // the list.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window_.LinesToRecover().empty());
    EXPECT_EQ(window_.findChild<QTableView*>()->model()->rowCount(), 0);
}

TEST_F(RecoverWindow, BrowseAsksTheFolderChooser) {
    ScannedVolume volume("ntfs");
    Open(volume, {"plan.txt"});
    auto* box = Named<QLineEdit>(window_, "Target directory");
    // The box text is the folder the chooser starts from.
    box->setText("/start");
    // One answer is queued. The second click finds none, which counts as a cancel and leaves the
    // box unchanged.
    prompts_.directory_answers.push_back("/chosen/folder");
    Named<QPushButton>(window_, "Browse")->click();
    EXPECT_EQ(box->text(), "/chosen/folder");
    Named<QPushButton>(window_, "Browse")->click();  // cancelled: nothing changes
    EXPECT_EQ(box->text(), "/chosen/folder");
    // Each chooser call is recorded with its starting folder: first the typed one, then the one
    // just chosen.
    const auto starts = prompts_.Texts(PromptKind::choose_directory);
    EXPECT_EQ(starts, (std::vector<QString>{"/start", "/chosen/folder"}));
}

// Checked on the window as built, without Open.
TEST_F(RecoverWindow, FrameColumnsNamesAndKeyboard) {
    EXPECT_EQ(window_.windowTitle(), "Recover Files");
    EXPECT_EQ(window_.size(), QSize(600, 420));
    auto* list = Named<QTableView>(window_, "Selected files");
    ASSERT_TRUE(list);
    const QAbstractItemModel& model = *list->model();
    ASSERT_EQ(model.columnCount(), 4);
    const std::vector<QString> headers = {"Index", "File Name", "File Size", "File Time"};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal, Qt::DisplayRole), headers[c]);
    EXPECT_EQ(list->columnWidth(1), 150);
    EXPECT_EQ(list->columnWidth(2), 70);
    // The last column stretches, so only a lower bound holds.
    EXPECT_GE(list->columnWidth(3), 150);  // the last column stretches
    EXPECT_FALSE(list->isSortingEnabled());
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    auto* recover_now = Named<QPushButton>(window_, "Recover Now");
    auto* browse = Named<QPushButton>(window_, "Browse");
    auto* box = Named<QLineEdit>(window_, "Target directory");
    ASSERT_TRUE(recover_now && browse && box);
    EXPECT_TRUE(recover_now->isDefault());
    EXPECT_EQ(ProgressLabel().text(), "Total Files: 0  Remain Files: 0 Current Recover: ");
    // Tab walks list, directory, Browse, Recover Now.
    std::vector<QWidget*> order;
    // The walk starts at the list and keeps only widgets that take Tab focus, until four are
    // found. It follows nextInFocusChain, so the order is the focus chain's.
    for (QWidget* w = list; order.size() < 4; w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus) order.push_back(w);
    }
    EXPECT_EQ(order, (std::vector<QWidget*>{list, box, browse, recover_now}));
}

// The raw workflow's kind of the window: the same recovery over the raw engine. It
// holds the scan, and so the engine's one context, while it is open, after the raw
// window and its scan let go, and lets go as it closes.
TEST(RawRecoverWindow, WritesARawScansFilesByteEqualAndHoldsTheEngineWhileOpen) {
    platform::DiskSource disk;
    disk.path = tobrin::testing::fixture_path("raw-fat32.img").string();
    // The raw fixture image becomes the disk, as in ScannedVolume.
    ASSERT_TRUE(platform::use_disks({disk}).empty());
    auto engine = shell::RawEngine::Start();
    ASSERT_NE(engine, nullptr);
    // The weak_ptr shows when the last owner of the engine is gone.
    const std::weak_ptr<shell::RawEngine> held = engine;
    auto session = std::make_shared<ScanSession>(
        "Harddisk0 Partition0 (C:\\)",
        ScanOptions{.rename_orphans = true, .all_files = true, .extensions = {}});
    // The raw scan is given both the session and the engine. After the join the test drops its own
    // engine pointer, so what keeps the engine alive from here on is the session and, later, the
    // window.
    Thread_Recovery_RAW_Scan scan(session, engine, {[](auto, auto) {}, [](auto) {}, {}});
    scan.start();
    scan.Join();
    engine.reset();

    RecordingPrompts prompts;
    TForm_Tobirn_RAW_Recover window;
    std::vector<std::string> asked;
    // The query answers false, so no confirm appears. It records the source disk it was asked
    // about.
    window.SetSameDiskQuery([&asked](const std::string& source_disk, const std::string&) {
        asked.push_back(source_disk);
        return false;
    });
    const std::vector<std::string> names = {"Tom's photo.jpg", "draft old.doc"};
    window.PrepareRecovery(session, [] {});
    QSignalSpy built(&window, &TForm_Tobirn_RAW_Recover::listBuilt);
    // The indexes are looked up in the matched lines with the free IndexOf, then handed to the
    // builder in this order.
    window.StartListBuilder({IndexOf(session->model().MatchedLines(), names[0]),
                             IndexOf(session->model().MatchedLines(), names[1])});
    window.show();
    ASSERT_TRUE(built.wait(10000));

    auto* list = window.findChild<QTableView*>(QStringLiteral("ListView_Tobrin_RAW_RecoverFiles"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(window.windowTitle(), "Recover Files");
    ASSERT_EQ(list->model()->columnCount(), 4);
    EXPECT_EQ(list->columnWidth(1), 150);
    EXPECT_EQ(list->columnWidth(2), 70);
    EXPECT_GE(list->columnWidth(3), 150);
    // The File Size column is centered.
    EXPECT_EQ(list->model()->data(list->model()->index(0, 2), Qt::TextAlignmentRole).toInt(),
              int{Qt::AlignCenter});
    // dynamic_cast on a reference throws std::bad_cast if the view's model is not a FileListModel.
    const auto& rows = dynamic_cast<const FileListModel&>(*list->model());
    ASSERT_EQ(rows.size(), 2u);
    // The first file's last column is empty and the second's reads "deleted".
    EXPECT_EQ(rows.CellText(0, FileListModel::kLastColumn), "");
    EXPECT_EQ(rows.CellText(1, FileListModel::kLastColumn), "deleted");

    // Computed while the test still holds the session, since the reset below drops it.
    const std::vector<std::string> indexes = {IndexOf(session->model().MatchedLines(), names[0]),
                                              IndexOf(session->model().MatchedLines(), names[1])};
    session.reset();  // the raw window has moved on
    // The window still holds the session, and through it the engine, after the test lets go.
    EXPECT_FALSE(held.expired());
    const fs::path dir = FreshDirectory("raw");
    Named<QLineEdit>(window, "Target directory")->setText(QString::fromStdString(dir.string()));
    QSignalSpy finished(&window, &TForm_Tobirn_RAW_Recover::recoveryFinished);
    Named<QPushButton>(window, "Recover Now")->click();
    ASSERT_TRUE(finished.wait(20000));

    ASSERT_EQ(prompts.prompts.size(), 1u);
    EXPECT_EQ(prompts.prompts[0].text, "Selected files has been recovered successfully.");
    std::map<std::string, std::string> sha_by_name;
    for (const auto& row : tobrin::testing::read_manifest("raw-fat32"))
        sha_by_name[row.name()] = row.sha256;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const fs::path file = dir / (indexes[i] + "_" + names[i]);
        EXPECT_EQ(tobrin::testing::sha256_hex(tobrin::testing::read_file_bytes(file)),
                  sha_by_name.at(names[i]))
            << file;
    }
    // The same-disk question was asked once, with the raw image path.
    EXPECT_EQ(asked, std::vector<std::string>{disk.path});
    // The window object still exists here; only its closing let go of the engine.
    EXPECT_TRUE(held.expired());  // closed: the context went with its last holder
}

TEST(CompletionText, SaysWhatBecameOfTheFiles) {
    // Two files, both recovered, give the plain success text.
    RecoveryTally all{2, 2, 0, {}, TargetTrouble::none};
    EXPECT_EQ(CompletionText(all), "Selected files has been recovered successfully.");
    RecoveryTally many{9, 2, 0, {}, TargetTrouble::none};
    // Seven failures out of nine files. Only the first five are listed, then "and 2 more" for the
    // rest.
    for (int i = 0; i < 7; ++i) many.failures.push_back({std::to_string(i) + "_a", "why"});
    EXPECT_EQ(CompletionText(many),
              "7 of 9 files could not be recovered:\n0_a: why\n1_a: why\n2_a: why\n3_a: why\n"
              "4_a: why\nand 2 more");
    // A separator is added only when missing, so both spellings give "/tmp/rescue/".
    EXPECT_EQ(WithTrailingSeparator("/tmp/rescue"), "/tmp/rescue/");
    EXPECT_EQ(WithTrailingSeparator("/tmp/rescue/"), "/tmp/rescue/");
}

// Stop while the writer runs: the file being written is finished, no later one is
// started, and the message says what came back and that the rest was not written.
TEST_F(RecoverWindow, StopWhileWritingKeepsTheFilesWrittenAndSaysSo) {
    ScannedVolume volume("ntfs");
    auto engine = std::make_shared<WatchedSource>(volume.session()->source(), ProgressLabel());
    volume.session()->set_source(engine);
    std::promise<void> release;
    engine->hold = release.get_future().share();
    const std::vector<std::string> names = {"plan.txt", "notes.txt", "budget.xls"};
    Open(volume, names);
    auto* stop = Named<QPushButton>(window_, "Stop");
    ASSERT_NE(stop, nullptr);
    // Stop is disabled until a writer runs, and again once it has finished.
    EXPECT_FALSE(stop->isEnabled());  // nothing to stop yet
    const fs::path dir = FreshDirectory("stopped");
    Named<QLineEdit>(window_, "Target directory")->setText(QString::fromStdString(dir.string()));
    QSignalSpy finished(&window_, &TForm_Tobirn_DFR_Recover::recoveryFinished);
    Named<QPushButton>(window_, "Recover Now")->click();
    ASSERT_TRUE(window_.IsWriting());
    EXPECT_TRUE(stop->isEnabled());
    // Waits until the writer is inside the held first file, so the Stop below lands mid-file.
    ASSERT_EVENTUALLY_EQ(engine->entered.load(), 1u, 20000);
    stop->click();
    // Released after Stop. The first file is still written whole, and its hash is checked below.
    release.set_value();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(engine->labels.size(), 1u);
    const std::string first = volume.IndexOf("plan.txt") + "_plan.txt";
    EXPECT_EQ(tobrin::testing::sha256_hex(tobrin::testing::read_file_bytes(dir / first)),
              volume.Sha("plan.txt"));
    std::size_t present = 0;
    for (const auto& entry : fs::directory_iterator(dir)) present += entry.is_regular_file();
    // Only the first file exists, so no later file was created.
    EXPECT_EQ(present, 1u);
    ASSERT_EQ(prompts_.prompts.size(), 1u);
    EXPECT_EQ(prompts_.prompts[0].text.toStdString(),
              "The recovery was stopped. 1 of 3 files was recovered; the other 2 were not "
              "written.");
    // The check marks stay for recovering the rest; the folder opens on what came back.
    EXPECT_EQ(completions_, 0);
    // The completion callback did not run: all three checks remain, though one file came back and
    // its folder was opened.
    EXPECT_EQ(CheckedSourceRows(), 3u);
    EXPECT_EQ(prompts_.opened_folders.size(), 1u);
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_FALSE(window_.isVisible());
}

// Closing the window or Escape while it writes asks whether to stop; Yes stops as
// Stop does, No writes on.
TEST_F(RecoverWindow, ClosingWhileWritingAsksWhetherToStop) {
    ScannedVolume volume("ntfs");
    for (const bool yes : {false, true}) {
        auto engine = std::make_shared<WatchedSource>(volume.session()->source(), ProgressLabel());
        // The real source is kept and put back at the end of each turn. Otherwise the Yes turn's
        // watcher would wrap the No turn's watcher.
        const auto real = volume.session()->source();
        volume.session()->set_source(engine);
        std::promise<void> release;
        engine->hold = release.get_future().share();
        Open(volume, {"plan.txt", "notes.txt"});
        const fs::path dir = FreshDirectory(yes ? "close-yes" : "close-no");
        Named<QLineEdit>(window_, "Target directory")
            ->setText(QString::fromStdString(dir.string()));
        QSignalSpy finished(&window_, &TForm_Tobirn_DFR_Recover::recoveryFinished);
        prompts_.prompts.clear();
        // One answer is queued for the stop question: No on the first turn, Yes on the second.
        prompts_.confirm_answers = {yes};
        Named<QPushButton>(window_, "Recover Now")->click();
        ASSERT_TRUE(window_.IsWriting());
        ASSERT_EVENTUALLY_EQ(engine->entered.load(), 1u, 20000);
        // close() while writing asks instead of closing, and the window stays visible until the
        // writer ends.
        window_.close();
        ASSERT_EQ(prompts_.Texts(PromptKind::confirm),
                  std::vector<QString>{QString::fromUtf8(kStopRecoveryText.data())});
        EXPECT_FALSE(prompts_.prompts[0].yes_is_default);
        EXPECT_TRUE(window_.isVisible());
        release.set_value();
        ASSERT_TRUE(finished.wait(20000));
        // Yes stops after the held first file, so one label. No writes on through both files, so
        // two.
        EXPECT_EQ(engine->labels.size(), yes ? 1u : 2u);
        volume.session()->set_source(real);
    }
}

// The writer ends while "Stop the recovery?" is open: the question goes, and a late
// Yes stops nothing; the window reports and closes as after any recovery.
TEST_F(RecoverWindow, TheStopQuestionGoesWhenTheWriterEndsMeanwhile) {
    ScannedVolume volume("ntfs");
    auto engine = std::make_shared<WatchedSource>(volume.session()->source(), ProgressLabel());
    volume.session()->set_source(engine);
    std::promise<void> release;
    engine->hold = release.get_future().share();
    Open(volume, {"plan.txt", "notes.txt"});
    const fs::path dir = FreshDirectory("question-goes");
    Named<QLineEdit>(window_, "Target directory")->setText(QString::fromStdString(dir.string()));
    QSignalSpy finished(&window_, &TForm_Tobirn_DFR_Recover::recoveryFinished);
    // A Yes is queued, but the hook below runs while the question is open. It releases the writer
    // and waits for recoveryFinished, all before any answer is taken.
    prompts_.confirm_answers = {true};
    prompts_.while_open = [&](const shell::testing::RecordedPrompt& prompt) {
        if (prompt.kind != PromptKind::confirm) return;
        release.set_value();
        EXPECT_TRUE(finished.wait(20000));
    };
    Named<QPushButton>(window_, "Recover Now")->click();
    ASSERT_EVENTUALLY_EQ(engine->entered.load(), 1u, 20000);
    window_.close();
    // The stop question is recorded as dismissed, not answered. Both files were written, and the
    // only inform is the success message.
    EXPECT_EQ(prompts_.dismissed,
              std::vector<QString>{QString::fromUtf8(kStopRecoveryText.data())});
    EXPECT_EQ(engine->labels.size(), 2u);
    EXPECT_EQ(prompts_.Texts(PromptKind::inform),
              std::vector<QString>{"Selected files has been recovered successfully."});
    EXPECT_FALSE(window_.isVisible());
}

// A file that did not fit on the target is not left there cut short: what Tobrin
// created and could not finish is removed, and the message says so.
TEST_F(RecoverWindow, AFileThatDidNotFitIsNotLeftBehindCutShort) {
    // A 16 KiB target fits "plan.txt" but not "frag b.bin", which is written second.
    MountedTarget target("cut-short", "size=16k", 0);
    if (!target.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    ScannedVolume volume("ntfs");
    Open(volume, {"plan.txt", "frag b.bin"});
    ASSERT_TRUE(RecoverInto(target.path()));
    ASSERT_EQ(prompts_.prompts.size(), 1u);
    const std::string text = prompts_.prompts[0].text.toStdString();
    EXPECT_TRUE(text.starts_with("The target directory ran out of space")) << text;
    EXPECT_NE(text.find(volume.IndexOf("frag b.bin") +
                        "_frag b.bin: the target directory is full; what was written of it "
                        "was removed"),
              std::string::npos)
        << text;
    std::vector<std::string> present;
    for (const auto& entry : fs::directory_iterator(target.dir())) {
        present.push_back(entry.path().filename().string());
    }
    // Only the first file is left. The partly written second file was removed, not kept at a cut
    // length.
    EXPECT_EQ(present, std::vector<std::string>{volume.IndexOf("plan.txt") + "_plan.txt"});
}

// The recovery status label is heard with its current text.
TEST_F(RecoverWindow, TheProgressLabelIsHeardWithItsText) {
    ScannedVolume volume("ntfs");
    auto engine = std::make_shared<WatchedSource>(volume.session()->source(), ProgressLabel());
    volume.session()->set_source(engine);
    std::promise<void> release;
    engine->hold = release.get_future().share();
    Open(volume, {"plan.txt", "notes.txt"});
    const fs::path dir = FreshDirectory("heard");
    Named<QLineEdit>(window_, "Target directory")->setText(QString::fromStdString(dir.string()));
    QSignalSpy finished(&window_, &TForm_Tobirn_DFR_Recover::recoveryFinished);
    Named<QPushButton>(window_, "Recover Now")->click();
    ASSERT_EVENTUALLY_EQ(engine->entered.load(), 1u, 20000);
    // The label's accessible name equals its visible text while the first of two files is held, so
    // it shows one remaining.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&ProgressLabel())->text(QAccessible::Name),
              "Total Files: 2  Remain Files: 1 Current Recover: ");
    release.set_value();
    ASSERT_TRUE(finished.wait(20000));
}

// The window may go while its completion message is still open (its owner is torn
// down meanwhile); nothing of it is touched afterwards.
TEST(RecoverWindowLifetime, GoingWhileTheCompletionMessageIsOpenIsSafe) {
    ScannedVolume volume("ntfs");
    RecordingPrompts prompts;
    // The window is owned by a unique_ptr so the test can destroy it while its own completion
    // message is open.
    auto window = std::make_unique<TForm_Tobirn_DFR_Recover>();
    // A query answering false keeps the same-disk confirm away, so the one prompt is the
    // completion message.
    window->SetSameDiskQuery([](const std::string&, const std::string&) { return false; });
    window->PrepareRecovery(volume.session(), [] {});
    QSignalSpy built(window.get(), &TForm_Tobirn_DFR_Recover::listBuilt);
    window->StartListBuilder({volume.IndexOf("plan.txt")});
    window->show();
    ASSERT_TRUE(built.wait(10000));
    const fs::path dir = FreshDirectory("going");
    Named<QLineEdit>(*window, "Target directory")->setText(QString::fromStdString(dir.string()));
    // The hook runs while the completion message is open and destroys the window from inside it.
    prompts.while_open = [&window](const shell::testing::RecordedPrompt&) { window.reset(); };
    Named<QPushButton>(*window, "Recover Now")->click();
    ASSERT_EVENTUALLY(window == nullptr, 20000);
    // Lets events queued before the deletion run. None of them may reach the destroyed window.
    QTest::qWait(50);
    EXPECT_EQ(prompts.prompts.size(), 1u);
    // No folder is opened once the window is gone during its message.
    EXPECT_TRUE(prompts.opened_folders.empty());
}

}  // namespace
}  // namespace tobrin::scan
