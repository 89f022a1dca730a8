// Cost of taking a scan's found-file lines in: the model alone, and with
// every update handed to the UI thread (UiHandOff against a blocking queued
// Qt call). The UI thread is the main thread running the event loop; the
// benchmarks run on a worker thread, as a scan does.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "found_lines.h"
#include "scan_model.h"
#include "ui_hand_off.h"

namespace {

using tobrin::shell::ScanModel;
using tobrin::shell::ScanObserver;

using tobrin::bench::FoundLines;
constexpr int kLines = tobrin::bench::kFoundLines;

// ShowStatistics writes this text, so every observer below must run it on the UI thread.
std::string g_shown;  // the text a window would show, written on the UI thread only

void ShowStatistics(const ScanModel& model) {
    g_shown = tobrin::shell::BuildScanInfoText(model.CurrentFields(), model.SizeSum(),
                                               model.RecordsReceived());
}

// Baseline observer with no UI work: it gives the model's intake cost alone.
struct NoUi : ScanObserver {
    void FolderAdded(const ScanModel&) override {}
    void LineCounted(const ScanModel&) override {}
};

// Hands an empty update for each added folder and a statistics rebuild for each counted line, so
// the difference from NoUi is the cost of UiHandOff itself.
struct HandOffUi : ScanObserver {
    explicit HandOffUi(tobrin::shell::UiHandOff& hand_off) : hand_off(hand_off) {}
    void FolderAdded(const ScanModel&) override {
        hand_off.Apply([] {});
    }
    void LineCounted(const ScanModel& model) override {
        // Captures the model by reference; it stays alive for the whole intake loop in RunIntake.
        hand_off.Apply([&model] { ShowStatistics(model); });
    }
    tobrin::shell::UiHandOff& hand_off;
};

// Each update blocks the worker until the main thread's event loop has run the lambda. Qt requires
// the caller to be on another thread than the receiver, which holds because the receiver is
// created in main and the benchmarks run on the worker.
struct BlockingQueuedUi : ScanObserver {
    explicit BlockingQueuedUi(QObject& receiver) : receiver(receiver) {}
    void FolderAdded(const ScanModel&) override {
        QMetaObject::invokeMethod(
            &receiver, [] {}, Qt::BlockingQueuedConnection);
    }
    void LineCounted(const ScanModel& model) override {
        QMetaObject::invokeMethod(
            &receiver, [&model] { ShowStatistics(model); }, Qt::BlockingQueuedConnection);
    }
    QObject& receiver;
};

tobrin::shell::UiHandOff* g_hand_off = nullptr;
QObject* g_receiver = nullptr;

// Reads the second field of /proc/self/statm, the resident page count, and converts it to
// megabytes of 10^6 bytes. For example, 25,000 pages of 4,096 bytes gives 102.4.
double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// Builds a fresh model on each iteration and measures the resident growth around the intake alone.
// The lines are built earlier, so they are not counted in model_MB.
void RunIntake(benchmark::State& state, ScanObserver& observer) {
    const auto& lines = FoundLines();
    for (auto _ : state) {
        ScanModel model;
        model.filter().SetAllFiles(true);
        const double before = ResidentMb();
        for (const auto& line : lines) TakeInLine(model, line, observer);
        state.counters["model_MB"] = ResidentMb() - before;
        state.counters["folders"] = static_cast<double>(model.Folders().size());
    }
    // Each iteration takes in 1,000,000 lines, so the items are iterations times kLines.
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_TakeInLine(benchmark::State& state) {
    NoUi observer;
    RunIntake(state, observer);
}

void BM_TakeInLineWithHandOff(benchmark::State& state) {
    HandOffUi observer(*g_hand_off);
    RunIntake(state, observer);
}

void BM_TakeInLineWithBlockingQueued(benchmark::State& state) {
    BlockingQueuedUi observer(*g_receiver);
    RunIntake(state, observer);
}

// An empty update measures only the round trip to the UI thread.
void BM_HandOffEmptyUpdate(benchmark::State& state) {
    for (auto _ : state) g_hand_off->Apply([] {});
    state.SetItemsProcessed(state.iterations());
}

void BM_BlockingQueuedEmptyUpdate(benchmark::State& state) {
    for (auto _ : state) {
        QMetaObject::invokeMethod(
            g_receiver, [] {}, Qt::BlockingQueuedConnection);
    }
    state.SetItemsProcessed(state.iterations());
}

// One iteration because a single pass already takes a million lines. Real time, because waiting on
// the UI thread uses no CPU on the worker.
BENCHMARK(BM_TakeInLine)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TakeInLineWithHandOff)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TakeInLineWithBlockingQueued)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HandOffEmptyUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BlockingQueuedEmptyUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    tobrin::shell::UiHandOff hand_off;
    QObject receiver;
    g_hand_off = &hand_off;
    g_receiver = &receiver;
    // Builds the lines before timing starts, so the first benchmark does not pay for them.
    FoundLines();
    // The worker runs every benchmark while the main thread serves the event loop. Then it queues
    // quit, so app.exec returns and the worker can be joined.
    std::thread worker([&app] {
        benchmark::RunSpecifiedBenchmarks();
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    const int result = app.exec();
    worker.join();
    benchmark::Shutdown();
    return result;
}
