// The file-count worker with counters of our own and with the real library.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <future>
#include <string>
#include <vector>

#include "filecount.h"
#include "statistic_file.h"
#include "tobrin/platform/machine.h"
#include "tobrin/testing/fixtures.h"

namespace tobrin::sc {
namespace {

using Estimate = std::shared_ptr<std::atomic<std::int32_t>>;

// A counter that records its calls and answers what the test set.
struct Script {
    std::int32_t handle = 0;
    std::int32_t answer = 0;
    std::vector<std::string> calls;
    // The query blocks on this future so a test can look at the estimate while a count is still
    // running.
    std::shared_future<void> hold_query;  // when valid, the query waits for it
};
// The worker thread writes here and the test thread reads after Join, so each test resets it
// before starting a worker.
Script g_script;

std::int32_t ScriptedInit(const char* volume) {
    g_script.calls.push_back(std::string("init ") + volume);
    return g_script.handle;
}
std::int32_t ScriptedQuery(std::int32_t handle) {
    g_script.calls.push_back("query " + std::to_string(handle));
    if (g_script.hold_query.valid()) g_script.hold_query.wait();
    return g_script.answer;
}
std::int32_t ScriptedRelease(std::int32_t handle) {
    g_script.calls.push_back("release " + std::to_string(handle));
    return 1;
}
constexpr FileCounter kScripted{ScriptedInit, ScriptedQuery, ScriptedRelease};

// After Join the estimate and the recorded calls are final; the worker is then deleted as the
// argument goes out of scope.
void Finish(std::unique_ptr<Thread_Recovery_SC_StatisticFile> worker) {
    worker->Join();
}

// No case expects this value, so finding it would mean StartFileCount never reset the estimate.
Estimate StaleEstimate() { return std::make_shared<std::atomic<std::int32_t>>(777); }

struct Case {
    const char* what;
    std::string volume;
    std::int32_t handle;
    std::int32_t answer;
    std::int32_t estimate;
    std::vector<std::string> calls;
};

TEST(StatisticFile, CallsTheCounterInOrderAndStoresItsAnswer) {
    // With handle 0 for "Q:", only init is called and the estimate stays 0 even though the answer
    // is 1500. With an empty volume no call is made at all.
    const std::vector<Case> cases = {
        {"answers", "C:", 5, 1500, 1500, {"init C:", "query 5", "release 5"}},
        {"answers unknown", "D:", 9, 0, 0, {"init D:", "query 9", "release 9"}},
        {"cannot serve the volume", "Q:", 0, 1500, 0, {"init Q:"}},
        {"no volume name", "", 5, 1500, 0, {}},
    };
    for (const Case& c : cases) {
        // The hold future is left empty, so ScriptedQuery answers at once.
        g_script = {c.handle, c.answer, {}, {}};
        const Estimate estimate = StaleEstimate();
        Finish(StartFileCount(c.volume, estimate, kScripted));
        EXPECT_EQ(estimate->load(), c.estimate) << c.what;
        EXPECT_EQ(g_script.calls, c.calls) << c.what;
    }
}

TEST(StatisticFile, EstimateIsZeroBeforeTheWorkerAnswers) {
    std::promise<void> release_query;
    g_script = {3, 1200, {}, release_query.get_future().share()};
    const Estimate estimate = StaleEstimate();
    auto worker = StartFileCount("C:", estimate, kScripted);
    // The query is still blocked here, so this 0 can only come from StartFileCount itself.
    EXPECT_EQ(estimate->load(), 0);
    release_query.set_value();
    Finish(std::move(worker));
    EXPECT_EQ(estimate->load(), 1200);
}

// A scan started again while the old counter still waits: the old answer lands in the
// old scan's estimate only.
TEST(StatisticFile, LateAnswerOfAnOldCounterMissesTheNewScan) {
    std::promise<void> release_old;
    g_script = {3, 4000, {}, release_old.get_future().share()};
    const Estimate old_scan = StaleEstimate();
    auto old_worker = StartFileCount("C:", old_scan, kScripted);

    const Estimate new_scan = StaleEstimate();
    // Init here always returns 0 and records nothing, so the new worker stops at once and leaves
    // g_script to the old worker.
    const FileCounter never_serves{[](const char*) { return 0; }, ScriptedQuery, ScriptedRelease};
    // The new worker is finished while the old one is still blocked inside ScriptedQuery.
    Finish(StartFileCount("C:", new_scan, never_serves));
    release_old.set_value();
    Finish(std::move(old_worker));
    EXPECT_EQ(old_scan->load(), 4000);
    EXPECT_EQ(new_scan->load(), 0);
}

TEST(StatisticFile, RealCounterOnAFixtureVolume) {
    tobrin::platform::DiskSource disk;
    disk.path = tobrin::testing::fixture_path("demo.img").string();
    // An empty result from use_disks is taken to mean the fixture image was accepted.
    ASSERT_TRUE(tobrin::platform::use_disks({disk}).empty());
    for (const char* volume : {"C:", "D:"}) {
        const Estimate estimate = StaleEstimate();
        Finish(StartFileCount(volume, estimate));
        const std::int32_t handle = InitGetScanCountResource(volume);
        ASSERT_NE(handle, 0);
        // The worker's answer is checked against a second, direct query of the library.
        EXPECT_EQ(estimate->load(), QueryScanCount(handle)) << volume;
        EXPECT_GT(estimate->load(), 0) << volume;
        ReleaseGetScanCountResource(handle);
    }
}

}  // namespace
}  // namespace tobrin::sc

int main(int argc, char** argv) {
    // The application object exists for the whole test run, before any worker is made.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
