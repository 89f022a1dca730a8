// Times the search window's walk over the line benchmark input:
//   search_bench [--runs N] [--pattern TEXT]
// A run is the real search window over 1,000,000 found-file lines, opened as a
// scan window opens it, its hits going into a file list shown in a table as a
// scan window's results page holds it: the pattern typed, Search pressed, until
// the window closes at the walk's end. While it runs, a 5 ms timer measures how
// long the event loop went unserved; the same timer over an idle event loop for
// as long gives the machine's own share of that (a loaded machine's scheduler
// stalls an idle loop too). The default pattern, "99.jpg", finds 10,000 files.
// The last line sums the runs up.
#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "event_loop_timing.h"
#include "file_list_model.h"
#include "found_lines.h"
#include "search_window.h"
#include "skin/skin.h"

namespace {

using tobrin::bench::Clock;
using tobrin::shell::FileListModel;

struct Options {
    int runs = 5;
    QString pattern = QStringLiteral("99.jpg");
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--runs" && has_value) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--pattern" && has_value) {
            options.pattern = QString::fromLocal8Bit(argv[++i]);
        } else {
            return false;
        }
    }
    return true;
}

// The results list of a scan window: the first 500 lines before a search, and the
// hit handlers a scan window hands over.
class Opener {
  public:
    explicit Opener(std::span<const std::string_view> lines) : lines_(lines) {
        auto* layout = new QVBoxLayout(&window_);
        auto* table = new QTableView;
        table->setModel(&list_);
        layout->addWidget(table);
        window_.resize(800, 500);
        window_.show();
    }

    tobrin::scan::SearchRequest Request() {
        tobrin::shell::FillFileList(list_, lines_);
        QPointer<QWidget> self(&window_);
        return {nullptr, lines_, 1,
                [this, self] {
                    if (self) list_.Fill({});
                },
                [this, self](std::string_view line) {
                    if (self) tobrin::shell::AddFileRow(list_, line, true);
                }};
    }
    std::size_t rows() const { return list_.size(); }

  private:
    std::span<const std::string_view> lines_;
    FileListModel list_;
    QWidget window_;
};

struct Run {
    double seconds = 0;
    int status_updates = 0;
};

Run SearchOnce(tobrin::sf::TForm_Tobrin_SF& window, Opener& opener, const QString& pattern) {
    window.Open(opener.Request());
    window.findChild<QLineEdit*>(QStringLiteral("Edit_SF_SearchFileName"))->setText(pattern);
    Run run;
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("PBar_Tobrin_SF_Search_Files"));
    const auto counted = QObject::connect(bar, &QProgressBar::valueChanged, [&run](int value) {
        if (value > 0) ++run.status_updates;
    });
    QAbstractButton* search = nullptr;
    for (auto* button : window.findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == QStringLiteral("Search")) search = button;
    }
    QEventLoop loop;
    QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
    const auto start = Clock::now();
    search->click();
    loop.exec();
    run.seconds = tobrin::bench::SecondsSince(start);
    QObject::disconnect(counted);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: search_bench [--runs N] [--pattern TEXT]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tobrin::shell::skin::Apply(app);
    const auto& found = tobrin::bench::FoundLines();
    const std::vector<std::string_view> lines(found.begin(), found.end());
    Opener opener(lines);
    tobrin::sf::TForm_Tobrin_SF window;
    tobrin::bench::StallMeter stalls;
    std::vector<double> seconds;
    for (int i = 0; i < options.runs; ++i) {
        stalls.Start();
        const Run run = SearchOnce(window, opener, options.pattern);
        stalls.Stop();
        seconds.push_back(run.seconds);
        std::printf("run %d: walk_s=%.4f hits=%zu status_updates=%d\n", i + 1, run.seconds,
                    opener.rows(), run.status_updates);
    }
    tobrin::bench::StallMeter idle;
    idle.Start();
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(1000 * options.runs * tobrin::bench::Median(seconds)), &loop,
                       &QEventLoop::quit);
    loop.exec();
    idle.Stop();
    std::printf("lines=%zu hits=%zu walk_s=%.4f max_stall_ms=%lld idle_max_stall_ms=%lld\n",
                lines.size(), opener.rows(), tobrin::bench::Median(seconds), stalls.worst_ms(),
                idle.worst_ms());
    return 0;
}
