// Times a scan window's whole scan against the engine's scan alone:
//   gui_scan_bench --disk IMAGE [--drive C: | --raw PARTITION] [--runs N] [--gui-only]
// A GUI run is the real window on the current platform (offscreen unless told
// otherwise), until the results page shows with the tree built and the first rows
// listed: the deleted-file window (custom page, ".*", the drive chosen, Scan
// pressed), or with --raw the raw window (the partition of that index chosen in
// its tree, Scan pressed). An engine run is ScanVolume, or ScanRawPartition of the
// prepared partition, alone with a callback that only counts. While the GUI runs,
// a 5 ms timer measures how long the event loop went unserved. The last line sums
// the medians up.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dfr_window.h"
#include "event_loop_timing.h"
#include "raw_windows.h"
#include "rawscan.h"
#include "skin/skin.h"
#include "tobrin/platform/machine.h"
#include "volscan.h"

namespace {

using tobrin::bench::Clock;
using tobrin::bench::Median;
using tobrin::bench::SecondsSince;
using tobrin::bench::StallMeter;

struct Options {
    std::string disk;
    std::string drive = "C:";
    std::optional<std::uint32_t> raw_partition;  // the raw window's scan of this partition
    int runs = 5;
    bool gui_only = false;  // for measuring the window's memory alone
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--disk" && has_value) {
            options.disk = argv[++i];
        } else if (arg == "--drive" && has_value) {
            options.drive = argv[++i];
        } else if (arg == "--raw" && has_value) {
            options.raw_partition = static_cast<std::uint32_t>(std::atoi(argv[++i]));
        } else if (arg == "--gui-only") {
            options.gui_only = true;
        } else if (arg == "--runs" && has_value) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else {
            return false;
        }
    }
    return !options.disk.empty();
}

std::int64_t g_engine_lines = 0;

std::int32_t TOBRIN_CALL CountLine(const char*) {
    ++g_engine_lines;
    return 1;
}

void TOBRIN_CALL IgnorePartitionList(const char*) {}

double VolumeEngineRun(const std::string& drive) {
    VolscanContext* context = InitVolumeInfo(drive.c_str());
    if (!context) return -1;
    g_engine_lines = 0;
    const auto start = Clock::now();
    ScanVolume(context, &CountLine);
    const double seconds = SecondsSince(start);
    ReleaseVolumeInfo(context);
    return seconds;
}

double RawEngineRun(std::uint32_t partition) {
    void* context = InitRawRecovery(&IgnorePartitionList);
    double seconds = -1;
    if (PrepareRawRecovery(context, partition)) {
        g_engine_lines = 0;
        const auto start = Clock::now();
        ScanRawPartition(context, partition, &CountLine);
        seconds = SecondsSince(start);
    }
    ReleaseRawRecovery(context);
    return seconds;
}

double EngineRun(const Options& options) {
    return options.raw_partition ? RawEngineRun(*options.raw_partition)
                                 : VolumeEngineRun(options.drive);
}

// Presses the first page's Scan and serves the event loop until the results show.
double TimeScan(tobrin::scan::ScanWindow& window) {
    QAbstractButton* scan = nullptr;
    for (auto* button : window.findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == QStringLiteral("Scan")) scan = button;
    }
    QEventLoop loop;
    QObject::connect(&window, &tobrin::scan::ScanWindow::scanFinished, &loop, &QEventLoop::quit);
    const auto start = Clock::now();
    scan->click();
    loop.exec();
    return SecondsSince(start);
}

double DeletedFileRun(tobrin::dfr::TForm_Tobrin_DFR& window, const std::string& drive) {
    window.hide();
    window.SetTypeSelectionPage(tobrin::dfr::TForm_Tobrin_DFR::kCustomTypes);
    window.show();
    auto* chooser = window.findChild<QComboBox*>(QStringLiteral("CBox_Tobrin_DFR_SelVolume"));
    chooser->setCurrentIndex(chooser->findData(QChar::fromLatin1(drive[0])));
    window.findChild<QLineEdit*>(QStringLiteral("Edit_Tobrin_DFR_Custom_FileFormats"))
        ->setText(QStringLiteral(".*"));
    return TimeScan(window);
}

// Each run shows the window afresh, so it starts a raw engine context of its own.
double RawRun(tobrin::raw::TForm_Tobrin_RAW& window, std::uint32_t partition) {
    window.hide();
    window.show();
    auto* tree = window.findChild<QTreeView*>(QStringLiteral("TreeView_Recovery_RAW_Volume"));
    const QModelIndexList nodes = tree->model()->match(
        tree->model()->index(0, 0), Qt::DisplayRole,
        QStringLiteral("Partition%1 (").arg(partition), 1, Qt::MatchStartsWith | Qt::MatchRecursive);
    if (nodes.isEmpty()) return -1;
    tree->setCurrentIndex(nodes.first());
    return TimeScan(window);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: gui_scan_bench --disk IMAGE [--drive C: | --raw PARTITION] [--runs N] "
                     "[--gui-only]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tobrin::shell::skin::Apply(app);
    std::string error;
    const auto parsed = tobrin::platform::parse_disk_argument(options.disk, error);
    if (!parsed || !tobrin::platform::use_disks({*parsed}).empty()) {
        std::fprintf(stderr, "gui_scan_bench: cannot use %s %s\n", options.disk.c_str(),
                     error.c_str());
        return 1;
    }
    tobrin::dfr::TForm_Tobrin_DFR deleted_window;
    tobrin::raw::TForm_Tobrin_RAW raw_window;
    tobrin::scan::ScanWindow& window =
        options.raw_partition ? static_cast<tobrin::scan::ScanWindow&>(raw_window) : deleted_window;
    StallMeter stalls;
    std::vector<double> gui, engine;
    std::size_t folders = 0;
    std::size_t rows = 0;
    for (int run = 0; run < options.runs; ++run) {
        stalls.Start();
        gui.push_back(options.raw_partition ? RawRun(raw_window, *options.raw_partition)
                                            : DeletedFileRun(deleted_window, options.drive));
        stalls.Stop();
        folders = window.folders().size();
        rows = window.matchedLines().size();
        // Closing lets go of the scan, so the engine's run below has the memory to itself.
        window.hide();
        if (!options.gui_only) engine.push_back(EngineRun(options));
        std::printf("run %d: gui_s=%.4f engine_s=%.4f lines=%zu\n", run + 1, gui.back(),
                    options.gui_only ? 0.0 : engine.back(), rows);
    }
    const double gui_s = Median(gui);
    const double engine_s = options.gui_only ? 0.0 : Median(engine);
    std::printf("gui_s=%.4f engine_s=%.4f ratio=%.2f lines=%lld folders=%zu max_stall_ms=%lld\n",
                gui_s, engine_s, engine_s > 0 ? gui_s / engine_s : 0.0,
                options.gui_only ? static_cast<long long>(rows) : static_cast<long long>(g_engine_lines),
                folders, static_cast<long long>(stalls.worst_ms()));
    return 0;
}
