// Times the preview of one found file from each engine:
//   preview_bench --disk IMAGE [--name FILE] [--picture FILE] [--runs N]
// The real preview window on the current platform (offscreen unless told
// otherwise). For each engine (the volume engine on the disk's first volume, the
// raw engine on its first partition) and run: the preview of --name (default the
// preview fixture's 10 MiB text) from the loading window closing, then each view
// button; --picture (default its JPEG) likewise for the picture view. For each:
// NAME_shown, until its first paint; NAME_complete, until all of the file is in it
// (text comes in batches); NAME_stall, the longest
// the event loop went unserved meanwhile (a 5 ms timer's worst lateness). Then
// the hex view paged through from the first row to the last, one Page Down at a
// time, each painted before the next: the longest page and all of them. The last
// line gives the worst of every figure.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "file_views.h"
#include "scan_workers.h"
#include "shared_functions.h"
#include "skin/skin.h"
#include "event_loop_timing.h"
#include "tobrin/platform/machine.h"
#include "view_file_windows.h"

namespace {

using tobrin::bench::Clock;
using tobrin::bench::StallMeter;
using tobrin::vf::TForm_Tobrin_VF;
using View = TForm_Tobrin_VF::View;

struct Options {
    std::string disk;
    std::string name = "ten MiB.txt";
    std::string picture = "photo.JPG";
    int runs = 3;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--disk" && has_value) {
            options.disk = argv[++i];
        } else if (arg == "--name" && has_value) {
            options.name = argv[++i];
        } else if (arg == "--picture" && has_value) {
            options.picture = argv[++i];
        } else if (arg == "--runs" && has_value) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else {
            return false;
        }
    }
    return !options.disk.empty();
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One engine's found files by name, and the source they are read from.
struct Found {
    const char* engine;
    std::shared_ptr<tobrin::shell::FileSource> source;
    std::map<std::string, std::uint32_t> index_of;
};

void Take(Found& found, std::string_view line) {
    std::vector<std::string_view> fields;
    if (tobrin::shell::SplitFields(line, 6, fields))
        found.index_of[std::string(fields[0])] = static_cast<std::uint32_t>(std::stoul(std::string(fields[4])));
}

Found VolumeEngine() {
    Found found{"volume", nullptr, {}};
    auto session = std::make_shared<tobrin::scan::ScanSession>(
        "C:", tobrin::scan::ScanOptions{.rename_orphans = true, .all_files = true, .extensions = {}});
    tobrin::scan::Thread_Recovery_DFR_Scan worker(session, {[](auto, auto) {}, [](auto) {}, {}});
    worker.start();
    worker.Join();
    found.source = session->source();
    for (const std::string_view line : session->model().MatchedLines()) Take(found, line);
    return found;
}

Found RawEngine() {
    Found found{"raw", nullptr, {}};
    std::string error;
    found.source = tobrin::shell::OpenPartition(tobrin::shell::RawEngine::Start(), 0, error);
    if (found.source) {
        found.source->Scan([&found](std::string_view line) {
            Take(found, line);
            return 1;
        });
    }
    return found;
}

QAbstractButton* Button(TForm_Tobrin_VF& window, const QString& name) {
    for (auto* button : window.findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == name) return button;
    }
    return nullptr;
}

// One view being shown: from the start to its first paint, to all of the file in
// it, and the longest the event loop went unserved meanwhile.
struct Showing {
    double shown_ms = 0;
    double complete_ms = 0;
    double worst_stall_ms = 0;
};

bool Complete(TForm_Tobrin_VF& window) {
    return !window.findChild<tobrin::vf::TextView*>()->filling();
}

Showing Measure(TForm_Tobrin_VF& window, Clock::time_point start, const StallMeter& meter) {
    window.repaint();
    Showing showing;
    showing.shown_ms = MsSince(start);
    while (!Complete(window)) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    window.repaint();
    showing.complete_ms = MsSince(start);
    QApplication::processEvents();  // lets the meter see a stall at the very end
    showing.worst_stall_ms = meter.worst_ms();
    return showing;
}

// Opens the preview of `name`; measured from the loading window closing.
Showing OpenPreview(TForm_Tobrin_VF& window, const Found& found, const std::string& name) {
    struct HideWatch : QObject {
        Clock::time_point hidden{};
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Hide) hidden = Clock::now();
            return false;
        }
    } watch;
    window.loadingWindow()->installEventFilter(&watch);
    window.Preview({found.source, found.index_of.at(name), QString::fromStdString(name)});
    while (watch.hidden == Clock::time_point{})
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    StallMeter meter;
    meter.Start();
    while (window.view() == View::none) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return Measure(window, watch.hidden, meter);
}

// Presses a view button from the event loop.
Showing SwitchTo(TForm_Tobrin_VF& window, const QString& button) {
    StallMeter meter;
    meter.Start();
    const auto start = Clock::now();
    Button(window, button)->click();
    return Measure(window, start, meter);
}

void Close(TForm_Tobrin_VF& window) {
    window.closeButton()->click();
    while (window.isVisible()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Pages through the hex view from top to bottom, each page painted before the
// next; the longest page and the total.
std::pair<double, double> PageThroughHex(TForm_Tobrin_VF& window) {
    auto* hex = window.findChild<tobrin::vf::HexView*>();
    QScrollBar* bar = hex->verticalScrollBar();
    double worst = 0;
    const auto start = Clock::now();
    while (bar->value() < bar->maximum()) {
        const auto page = Clock::now();
        QTest::keyClick(hex, Qt::Key_PageDown);
        hex->viewport()->repaint();
        worst = std::max(worst, MsSince(page));
    }
    return {worst, MsSince(start)};
}

void Record(std::map<std::string, double>& row, const std::string& view, const Showing& showing) {
    row[view + "_shown"] = showing.shown_ms;
    row[view + "_complete"] = showing.complete_ms;
    row[view + "_stall"] = showing.worst_stall_ms;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: preview_bench --disk IMAGE [--name FILE] [--picture FILE] [--runs N]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tobrin::shell::skin::Apply(app);
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    std::string error;
    const auto parsed = tobrin::platform::parse_disk_argument(options.disk, error);
    if (!parsed || !tobrin::platform::use_disks({*parsed}).empty()) {
        std::fprintf(stderr, "preview_bench: cannot use %s %s\n", options.disk.c_str(), error.c_str());
        return 1;
    }
    TForm_Tobrin_VF window;
    std::map<std::string, double> worst;
    for (const Found& found : {VolumeEngine(), RawEngine()}) {
        if (!found.source || !found.index_of.contains(options.name) ||
            !found.index_of.contains(options.picture)) {
            std::fprintf(stderr, "preview_bench: the %s engine does not find %s and %s\n",
                         found.engine, options.name.c_str(), options.picture.c_str());
            return 1;
        }
        for (int run = 1; run <= options.runs; ++run) {
            std::map<std::string, double> row;
            Record(row, "first_text", OpenPreview(window, found, options.name));
            Record(row, "hex", SwitchTo(window, QStringLiteral("Hex")));
            const auto [page_worst, pages_total] = PageThroughHex(window);
            row["hex_page_worst"] = page_worst;
            row["hex_all_pages"] = pages_total;
            Record(row, "detailed", SwitchTo(window, QStringLiteral("Detailed")));
            Record(row, "text", SwitchTo(window, QStringLiteral("Text")));
            Close(window);
            Record(row, "first_image", OpenPreview(window, found, options.picture));
            Record(row, "image", SwitchTo(window, QStringLiteral("Image")));
            Close(window);
            std::printf("%s engine, run %d (ms):", found.engine, run);
            for (const auto& [what, value] : row) {
                std::printf(" %s=%.0f", what.c_str(), value);
                worst[what] = std::max(worst[what], value);
            }
            std::printf("\n");
        }
    }
    std::printf("worst (ms):");
    for (const auto& [what, value] : worst) std::printf(" %s=%.0f", what.c_str(), value);
    std::printf("\n");
    return 0;
}
