// The search window and its walk: over crafted lines for every workflow kind, and
// over real scans through the scan window base (the deleted-file window itself,
// and raw and e-mail windows built on the base as their workflows build them).
#include "search_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <memory>
#include <string>
#include <vector>

#include "dfr_window.h"
#include "file_list_model.h"
#include "scan_model.h"
#include "scan_window.h"
#include "scan_workers.h"
#include "shared_functions.h"
#include "skin/picture_button.h"
#include "testing/eventually.h"
#include "testing/line_gate.h"
#include "testing/recording_prompts.h"
#include "tobrin/platform/machine.h"
#include "tobrin/testing/fixtures.h"

namespace tobrin::sf {
namespace {

using shell::FileListModel;
using shell::testing::LineGate;
using shell::testing::PromptKind;
using shell::testing::RecordingPrompts;

constexpr int kWait = 20000;  // ms; a bound on waiting, not a timing check
constexpr int kDeletedFile = 1;
constexpr int kRaw = 2;
constexpr int kEmail = 4;

template <typename Widget = QWidget>
Widget* Named(const QWidget& window, const QString& name) {
    for (Widget* widget : window.findChildren<Widget*>()) {
        if (widget->accessibleName() == name && widget->isVisible()) return widget;
    }
    for (Widget* widget : window.findChildren<Widget*>()) {
        if (widget->accessibleName() == name) return widget;
    }
    return nullptr;
}

// The names of a list's rows, and whether every row is checked.
std::vector<std::string> RowNames(const FileListModel& list) {
    std::vector<std::string> names;
    for (std::size_t row = 0; row < list.size(); ++row) {
        names.push_back(list.CellText(row, FileListModel::kNameColumn));
    }
    return names;
}

bool AllChecked(const FileListModel& list) {
    for (std::size_t row = 0; row < list.size(); ++row) {
        if (!list.IsChecked(row)) return false;
    }
    return true;
}

// Types `text` key by key; QTest's own typing knows only ASCII keys.
void TypeText(QWidget* widget, const QString& text) {
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80) {
            QTest::keyClick(widget, ch.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), {});
        }
    }
}

// The status texts and bar positions of a walk, as each progress hand-over sets
// them (the text first, then the bar).
struct StatusSeen {
    StatusSeen(const QLabel& label, const QProgressBar& bar) {
        QObject::connect(&bar, &QProgressBar::valueChanged, &receiver, [&label, this](int value) {
            if (value > 0) seen.push_back({label.text(), value});
        });
    }
    struct Status {
        QString text;
        int bar;
    };
    std::vector<Status> seen;
    QObject receiver;
};

// What one search asks for.
struct Ask {
    std::string pattern;
    bool case_sensitive = false;
    bool whole_name = false;
};

class SearchWindowTest : public ::testing::Test {
  protected:
    QLineEdit* NameBox() { return Named<QLineEdit>(window_, "File name"); }
    QCheckBox* CaseSensitive() { return Named<QCheckBox>(window_, "Case sensitive"); }
    QCheckBox* WholeName() { return Named<QCheckBox>(window_, "Whole words only"); }
    QPushButton* SearchButton() { return Named<QPushButton>(window_, "Search"); }
    QLabel* Status() {
        return window_.findChild<QLabel*>(QStringLiteral("Label_SearchFiles_State"));
    }
    QProgressBar* Bar() {
        return window_.findChild<QProgressBar*>(QStringLiteral("PBar_Tobrin_SF_Search_Files"));
    }

    // Sets the options, types the pattern and presses Enter, as a person does.
    void Type(const Ask& ask) {
        CaseSensitive()->setChecked(ask.case_sensitive);
        WholeName()->setChecked(ask.whole_name);
        TypeText(NameBox(), QString::fromStdString(ask.pattern));
        QTest::keyClick(NameBox(), Qt::Key_Return);
    }

    void SearchToTheEnd(const Ask& ask) {
        ASSERT_TRUE(window_.isVisible());
        Type(ask);
        ASSERT_EVENTUALLY(!window_.isVisible(), kWait);
    }

    RecordingPrompts prompts_;
    TForm_Tobrin_SF window_;
};

// --- the window ------------------------------------------------------------------

// A list of crafted lines as a scan window holds it, with the hit handlers a scan
// window hands over (they do nothing once the list's owner is gone).
class CraftedOpener {
  public:
    CraftedOpener(std::vector<std::string> lines, int kind)
        : lines_(std::move(lines)),
          kind_(kind),
          owner_(std::make_unique<QObject>()),
          list_(kind == kRaw ? shell::FileListOptions{shell::LastCell::kDeletedFlag, false, true}
                             : shell::FileListOptions{}) {
        views_.assign(lines_.begin(), lines_.end());
        list_.Fill(views_);  // the rows shown before the search
    }

    scan::SearchRequest Request() {
        QPointer<QObject> owner = owner_.get();
        return {session_, views_, kind_,
                [this, owner] {
                    ++clears;
                    if (owner) list_.Fill({});
                },
                [this, owner](std::string_view line) {
                    ++hits;
                    if (owner) shell::AddFileRow(list_, line, true);
                }};
    }
    // The session the lines belong to, held by whoever reads them.
    std::weak_ptr<const scan::ScanSession> session() const { return session_; }
    void LetGoOfSession() { session_.reset(); }
    void Destroy() { owner_.reset(); }

    const FileListModel& list() const { return list_; }
    int clears = 0;
    int hits = 0;

  private:
    std::vector<std::string> lines_;
    std::vector<std::string_view> views_;
    int kind_;
    std::shared_ptr<const scan::ScanSession> session_ =
        std::make_shared<scan::ScanSession>("C:", scan::ScanOptions{});
    std::unique_ptr<QObject> owner_;
    FileListModel list_;
};

// A found-file line of workflow `kind`: raw lines end in the deleted flag.
std::string Line(const std::string& name, int index, int kind) {
    return name + "|C:\\Pictures\\|1000|3/14/2021 9:26:53|" + std::to_string(index) + "|" +
           (kind == kRaw ? "1" : "87%");
}

std::vector<std::string> CraftedLines(int kind) {
    const std::vector<std::string> names = {
        "Photo1.JPG", "myphoto.png", "photo.jpg",  "photo.jpg.bak", "PHOTO.JPG",
        "",  // a line with an empty name has five fields: no status, never a hit
        "\xC3\x89t\xC3\xA9.txt",  // Été.txt
        "\xC3\xA9t\xC3\xA9.TXT",  // été.TXT
        "  report.doc ", "notes.txt"};
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < names.size(); ++i) {
        lines.push_back(Line(names[i], static_cast<int>(i), kind));
    }
    return lines;
}

TEST_F(SearchWindowTest, ShowsItsTextsAndNamesEveryControl) {
    EXPECT_EQ(window_.windowTitle(), "Tobrin For SearchFile");
    EXPECT_TRUE(window_.isModal());
    bool caption = false;
    for (QLabel* label : window_.findChildren<QLabel*>()) {
        caption = caption || (label->text() == "Search deleted file in scan result:" &&
                              label->buddy() == NameBox());
    }
    EXPECT_TRUE(caption);
    auto* options = window_.findChild<QGroupBox*>();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->title(), "Options");
    EXPECT_EQ(CaseSensitive()->parentWidget(), options);
    EXPECT_EQ(WholeName()->parentWidget(), options);
    EXPECT_EQ(NameBox()->objectName(), "Edit_SF_SearchFileName");
    EXPECT_EQ(CaseSensitive()->objectName(), "CheckBox_SF_CS");
    EXPECT_EQ(WholeName()->objectName(), "CheckBox_SF_WWO");
    EXPECT_FALSE(Bar()->isTextVisible());

    CraftedOpener opener(CraftedLines(kDeletedFile), kDeletedFile);
    window_.Open(opener.Request());
    QApplication::setActiveWindow(&window_);
    EXPECT_EQ(Status()->text(), "Total Files: 0  Remain Files: 0 Current Search:   ");
    // The label's name is its current text, so a screen reader reads the status.
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(Status());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(QAccessible::Name), Status()->text());
    EXPECT_TRUE(SearchButton()->isDefault());
    // Tab walks the text box, the two options, Search, then the title buttons.
    EXPECT_EQ(QApplication::focusWidget(), NameBox());
    std::vector<QString> order;
    for (int step = 0; step < 6; ++step) {
        order.push_back(QApplication::focusWidget()->accessibleName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order, (std::vector<QString>{"File name", "Case sensitive", "Whole words only",
                                           "Search", "Minimize", "Close"}));
    window_.close();
}

TEST_F(SearchWindowTest, AnEmptyNameWarnsAndSearchesNothing) {
    CraftedOpener opener(CraftedLines(kDeletedFile), kDeletedFile);
    window_.Open(opener.Request());
    QTest::keyClick(NameBox(), Qt::Key_Return);
    ASSERT_EQ(prompts_.prompts.size(), 1u);
    EXPECT_EQ(prompts_.prompts[0].kind, PromptKind::warn);
    EXPECT_EQ(prompts_.prompts[0].text,
              "Please enter the file name first before starting to search.");
    QTest::qWait(50);
    EXPECT_TRUE(window_.isVisible());
    EXPECT_TRUE(SearchButton()->isEnabled());
    EXPECT_EQ(opener.clears, 0);
    EXPECT_EQ(opener.list().size(), 9u);
    window_.close();
}

struct CraftedCase {
    Ask ask;
    std::vector<std::string> hits;
};

// The name rules of every mode, for every workflow kind: each hit lands checked in
// the opener's list, in line order, and nothing else stays there.
TEST_F(SearchWindowTest, FindsByTheModesRulesForEveryWorkflowKind) {
    const std::string ete_lower = "\xC3\xA9t\xC3\xA9.TXT";
    const std::vector<CraftedCase> cases = {
        {{"photo"}, {"Photo1.JPG", "myphoto.png", "photo.jpg", "photo.jpg.bak", "PHOTO.JPG"}},
        {{"photo", true}, {"myphoto.png", "photo.jpg", "photo.jpg.bak"}},
        {{"PHOTO.JPG", false, true}, {"photo.jpg", "PHOTO.JPG"}},
        {{"PHOTO.JPG", true, true}, {"PHOTO.JPG"}},
        // Blanks around the pattern, and around a name, do not count.
        {{" photo.jpg ", true, true}, {"photo.jpg"}},
        {{"report.doc", true, true}, {"  report.doc "}},
        // Only A to Z fold: "É" never finds "é".
        {{"\xC3\xA9t\xC3\xA9.txt"}, {ete_lower}},
        {{"\xC3\x89T\xC3\x89"}, {}},
        {{"zzz"}, {}},
        {{"   "}, {}},
    };
    for (const int kind : {kDeletedFile, kRaw, kEmail}) {
        for (const CraftedCase& c : cases) {
            const std::string what = "kind " + std::to_string(kind) + ", \"" + c.ask.pattern +
                                     "\" " + std::to_string(c.ask.case_sensitive) +
                                     std::to_string(c.ask.whole_name);
            CraftedOpener opener(CraftedLines(kind), kind);
            window_.Open(opener.Request());
            // Each showing starts empty and idle, with the options as they were left.
            EXPECT_TRUE(NameBox()->text().isEmpty()) << what;
            EXPECT_EQ(Status()->text(), kIdleStatusText) << what;
            EXPECT_EQ(Bar()->value(), 0) << what;
            SearchToTheEnd(c.ask);
            EXPECT_EQ(RowNames(opener.list()), c.hits) << what;
            EXPECT_TRUE(AllChecked(opener.list())) << what;
            EXPECT_EQ(opener.clears, 1) << what;
            // Ten lines, nine usable: the bar ends one short of its maximum.
            EXPECT_EQ(Status()->text(), "Total Files: 10  Remain Files: 0 Current Search: ")
                << what;
            EXPECT_EQ(Bar()->maximum(), 10) << what;
            EXPECT_EQ(Bar()->value(), 9) << what;
            EXPECT_EQ(CaseSensitive()->isChecked(), c.ask.case_sensitive) << what;
            EXPECT_EQ(WholeName()->isChecked(), c.ask.whole_name) << what;
        }
    }
    EXPECT_TRUE(prompts_.prompts.empty());
}

// Status texts go out in batches: each one shown has the form of the line-by-line
// walk, with the total each time, the remaining count falling and the bar rising
// with it, and the last one at 0, for ten lines as for many.
TEST_F(SearchWindowTest, StatusTextsCountDownInBatchesToTheLastLine) {
    for (const int total : {10, 200'000}) {
        std::vector<std::string> lines;
        for (int i = 0; i < total; ++i) {
            lines.push_back(Line("file" + std::to_string(i) + ".txt", i, kDeletedFile));
        }
        CraftedOpener opener(lines, kDeletedFile);
        window_.Open(opener.Request());
        StatusSeen heard(*Status(), *Bar());
        SearchToTheEnd({"7.txt"});
        const QRegularExpression form(
            QStringLiteral("^Total Files: %1  Remain Files: (\\d+) Current Search: $").arg(total));
        ASSERT_FALSE(heard.seen.empty()) << total;
        long long last_remaining = total;
        int last_bar = 0;
        for (const auto& [text, bar] : heard.seen) {
            const auto match = form.match(text);
            ASSERT_TRUE(match.hasMatch()) << text.toStdString();
            const long long remaining = match.captured(1).toLongLong();
            EXPECT_LT(remaining, last_remaining) << text.toStdString();
            EXPECT_GT(bar, last_bar) << text.toStdString();
            // One usable line per line here: the bar counts the lines walked.
            EXPECT_EQ(bar, total - remaining) << text.toStdString();
            last_remaining = remaining;
            last_bar = bar;
        }
        EXPECT_EQ(last_remaining, 0) << total;
        // Far fewer than one per line: the walk does not wait for each.
        EXPECT_LT(heard.seen.size(), 1000u) << total;
        EXPECT_EQ(Bar()->value(), total);
        EXPECT_EQ(opener.list().size(), static_cast<std::size_t>(total / 10));
        EXPECT_TRUE(AllChecked(opener.list()));
        std::size_t row = 0;
        for (int i = 7; i < total; i += 10) {
            ASSERT_EQ(opener.list().CellText(row++, FileListModel::kNameColumn),
                      "file" + std::to_string(i) + ".txt");
        }
    }
}

// --- closing during a walk ----------------------------------------------------------

std::vector<std::string> ManyLines(int count) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) lines.push_back(Line("IMG_" + std::to_string(i) + ".jpg", i, 1));
    return lines;
}

// The Search button is off while a walk runs, so Enter cannot start a second one;
// the next showing turns it on.
TEST_F(SearchWindowTest, SearchIsOffWhileAWalkRuns) {
    CraftedOpener opener(ManyLines(300'000), kDeletedFile);
    window_.Open(opener.Request());
    QTest::keyClicks(NameBox(), QStringLiteral("99.jpg"));
    QTest::keyClick(NameBox(), Qt::Key_Return);
    EXPECT_FALSE(SearchButton()->isEnabled());
    QTest::keyClick(NameBox(), Qt::Key_Return);
    ASSERT_EVENTUALLY(!window_.isVisible(), kWait);
    EXPECT_EQ(opener.clears, 1);
    EXPECT_EQ(opener.list().size(), 3000u);
    window_.Open(opener.Request());
    EXPECT_TRUE(SearchButton()->isEnabled());
    window_.close();
}

// Closed half-way through a large list: nothing more reaches the opener or the
// window, the walk ends by itself (nobody joins it) and lets go of the session,
// and the opener can go.
TEST_F(SearchWindowTest, ClosingMidWalkStopsItAndTheOpenerCanGo) {
    CraftedOpener opener(ManyLines(400'000), kDeletedFile);
    LineGate gate(200'000);
    window_.SetLineHook([&gate](std::string_view line) { gate(line); });
    window_.Open(opener.Request());
    Type({"9.jpg"});
    ASSERT_TRUE(gate.WaitUntilHeld());
    window_.close();
    const int hits = opener.hits;
    const QString status = Status()->text();
    EXPECT_GT(hits, 0);
    EXPECT_NE(status, kIdleStatusText);
    const auto session = opener.session();
    opener.LetGoOfSession();
    gate.resume.release();
    ASSERT_EVENTUALLY(session.expired(), kWait);
    opener.Destroy();
    QTest::qWait(50);
    EXPECT_EQ(opener.hits, hits);
    EXPECT_EQ(opener.clears, 1);
    EXPECT_EQ(Status()->text(), status);
    window_.SetLineHook({});
}

// Closed before the walk's first hand-over: not even the clear action runs.
TEST_F(SearchWindowTest, ClosingAsTheWalkStartsLeavesTheOpenersListAsItWas) {
    CraftedOpener opener(ManyLines(300'000), kDeletedFile);
    window_.Open(opener.Request());
    Type({"jpg"});
    window_.close();
    const auto session = opener.session();
    opener.LetGoOfSession();
    ASSERT_EVENTUALLY(session.expired(), kWait);
    EXPECT_EQ(opener.clears, 0);
    EXPECT_EQ(opener.hits, 0);
    EXPECT_EQ(opener.list().size(), 300'000u);
    EXPECT_EQ(Status()->text(), kIdleStatusText);
}

// --- real scans through the scan window base ----------------------------------------

void UseDisk(const std::string& image) {
    platform::DiskSource source;
    source.path = testing::fixture_path(image).string();
    ASSERT_TRUE(platform::use_disks({source}).empty()) << image;
}

// A scan window of the raw or e-mail workflow as the seam builds one: its look,
// its worker, and a Scan that starts a scan of `source` with `options`.
class WorkflowWindow : public scan::ScanWindow {
  public:
    using MakeWorker = std::function<std::unique_ptr<scan::ScanWorker>(
        std::shared_ptr<scan::ScanSession>, scan::ScanReports)>;

    WorkflowWindow(const scan::ScanWindowLook& look, MakeWorker make, std::string source,
                   scan::ScanOptions options)
        : ScanWindow(look, nullptr),
          make_(std::move(make)),
          source_(std::move(source)),
          options_(std::move(options)) {
        auto* page = new QWidget;
        auto* scan = new QPushButton(QStringLiteral("Scan"), page);
        scan->setAccessibleName(QStringLiteral("Scan"));
        connect(scan, &QPushButton::clicked, this, [this] { StartScan(source_, options_); });
        SetFirstPage(page, scan, scan);
    }

  protected:
    std::unique_ptr<scan::ScanWorker> MakeScanWorker(std::shared_ptr<scan::ScanSession> session,
                                                     scan::ScanReports reports) override {
        return make_(std::move(session), std::move(reports));
    }

  private:
    MakeWorker make_;
    std::string source_;
    scan::ScanOptions options_;
};

std::unique_ptr<scan::ScanWindow> RawWindow() {
    auto engine = shell::RawEngine::Start();
    scan::ScanWindowLook look{
        .frame = {QStringLiteral("Tobrin For RAW"), {800, 534}, QStringLiteral("RAW"), {}},
        .mode = QStringLiteral("RAW"),
        .rescan_caption = QStringLiteral("Re-scan"),
        .offers_preview = true,
        .search_kind = kRaw,
        .counts_files = false,
        .list = {shell::LastCell::kDeletedFlag, false, true},
        .column_widths = {70, 150, 70, 130}};
    return std::make_unique<WorkflowWindow>(
        look,
        [engine](auto session, auto reports) {
            return std::make_unique<scan::Thread_Recovery_RAW_Scan>(std::move(session), engine,
                                                                     std::move(reports));
        },
        "Harddisk0 Partition0 (C:\\)", scan::ScanOptions{true, true, {}});
}

std::unique_ptr<scan::ScanWindow> EmailWindow() {
    scan::ScanWindowLook look{
        .frame = {QStringLiteral("E-mail Recovery"), {800, 534}, QStringLiteral("E-mail"), {}},
        .mode = QStringLiteral("DFR"),
        .rescan_caption = QStringLiteral("ReScan"),
        .offers_preview = false,
        .search_kind = kEmail,
        .counts_files = false,
        .list = {},
        .column_widths = {70, 150, 70, 130}};
    return std::make_unique<WorkflowWindow>(
        look,
        [](auto session, auto reports) {
            return std::make_unique<scan::Thread_Recovery_DFR_Scan>(std::move(session),
                                                                     std::move(reports));
        },
        "C:", scan::ScanOptions{false, false, {".txt"}});
}

std::unique_ptr<scan::ScanWindow> DeletedFileWindow() {
    auto window = std::make_unique<dfr::TForm_Tobrin_DFR>();
    window->SetFileCounter([](auto, auto) { return nullptr; });
    window->SetTypeSelectionPage(dfr::TForm_Tobrin_DFR::kCustomTypes);
    return window;
}

struct RealCase {
    Ask ask;
    std::vector<std::string> hits;
};

struct Workflow {
    const char* image;
    std::function<std::unique_ptr<scan::ScanWindow>()> make;
    int kind;
    std::vector<RealCase> cases;
};

class SearchOfARealScan : public SearchWindowTest {
  protected:
    void ScanAndWire(const Workflow& workflow) {
        UseDisk(workflow.image);
        opener_ = workflow.make();
        // As the composition root wires every scan window.
        QObject::connect(opener_.get(), &scan::ScanWindow::searchRequested, &window_,
                         &TForm_Tobrin_SF::Open);
        opener_->show();
        QSignalSpy finished(opener_.get(), &scan::ScanWindow::scanFinished);
        Named<QAbstractButton>(*opener_, "Scan")->click();
        ASSERT_TRUE(finished.count() > 0 || finished.wait(kWait)) << workflow.image;
    }

    const FileListModel& Files() {
        return dynamic_cast<const FileListModel&>(*Named<QTableView>(*opener_, "Files")->model());
    }
    int FolderRows() { return Named<QTreeView>(*opener_, "Folders")->model()->rowCount(); }
    void PressSearch() { Named<QAbstractButton>(*opener_, "Search")->click(); }

    std::unique_ptr<scan::ScanWindow> opener_;
};

TEST_F(SearchOfARealScan, HitsLandCheckedInTheOpenersListForEveryWorkflowKind) {
    const std::vector<Workflow> workflows = {
        {"ntfs.img",
         DeletedFileWindow,
         kDeletedFile,
         {{{"TINY"}, {"tiny deleted.txt", "tiny note.txt", "tiny.txt"}},
          {{"tiny.txt", false, true}, {"tiny.txt"}},
          {{"Tiny.txt", true, true}, {}},
          {{" deleted ", true}, {"tiny deleted.txt", "empty deleted.txt", "deleted root.txt"}},
          {{"SUPPRIM\xC3\xA9 \xC3\x9C.JPG", false, true}, {}},
          {{"SUPPRIM\xC3\xA9 \xC3\xBC.JPG", false, true}, {"supprim\xC3\xA9 \xC3\xBC.jpg"}}}},
        {"raw-fat32.img",
         RawWindow,
         kRaw,
         {{{"caf\xC3\xA9"}, {"CAF\xC3\xA9.TXT"}},
          {{"CAF\xC3\x89"}, {}},
          {{"photo", true}, {"Tom's photo.jpg"}},
          {{" OLD "}, {"old summary.txt", "draft old.doc"}}}},
        {"ntfs.img",
         EmailWindow,
         kEmail,
         {{{"TINY"}, {"tiny deleted.txt", "tiny note.txt", "tiny.txt"}},
          {{"LOST.TXT", false, true}, {"lost.txt"}},
          {{"Lost.txt", true, true}, {}}}},
    };
    for (const Workflow& workflow : workflows) {
        ScanAndWire(workflow);
        const int folders = FolderRows();
        for (const RealCase& c : workflow.cases) {
            const std::string what = std::to_string(workflow.kind) + " \"" + c.ask.pattern + "\"";
            PressSearch();
            ASSERT_TRUE(window_.isVisible()) << what;
            EXPECT_TRUE(window_.isModal()) << what;
            SearchToTheEnd(c.ask);
            EXPECT_EQ(RowNames(Files()), c.hits) << what;
            EXPECT_TRUE(AllChecked(Files())) << what;
            const std::size_t total = opener_->matchedLines().size();
            EXPECT_EQ(Status()->text(), QStringLiteral("Total Files: %1  Remain Files: 0 Current "
                                                       "Search: ")
                                            .arg(total))
                << what;
            EXPECT_EQ(Bar()->value(), static_cast<int>(total)) << what;
            // The tree stays as the scan left it.
            EXPECT_EQ(FolderRows(), folders) << what;
        }
        opener_.reset();
    }
    EXPECT_TRUE(prompts_.prompts.empty());
}

// The opener's own hit handler closes the search window at the first hit: the
// rest of that batch and the end step never run, and the opener can be destroyed
// while the stopped walk is still leaving.
TEST_F(SearchOfARealScan, ClosingDuringAWalkStopsItAndTheOpenerCanGo) {
    ScanAndWire({"ntfs.img", DeletedFileWindow, kDeletedFile, {}});
    PressSearch();
    const FileListModel& files = Files();
    QObject::connect(&files, &QAbstractItemModel::rowsInserted, &window_, &QWidget::close);
    Type({"deleted"});
    ASSERT_EVENTUALLY(!window_.isVisible(), kWait);
    EXPECT_EQ(RowNames(files), std::vector<std::string>{"tiny deleted.txt"});
    opener_.reset();
    QTest::qWait(50);
    EXPECT_FALSE(window_.isVisible());
}

}  // namespace
}  // namespace tobrin::sf
