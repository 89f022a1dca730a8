// The one worker shape: stopping, joining and what a job holds.
#include "worker.h"
#include "testing/eventually.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <memory>
#include <vector>

namespace tobrin::scan {
namespace {

constexpr int kWait = 10000;  // ms; a bound on waiting, not a timing check

// A job that hands the UI thread one update after another until it is stopped.
std::unique_ptr<Worker> EndlessUpdates(std::atomic<int>& applied) {
    return std::make_unique<Worker>([&applied](Worker& self) {
        while (!self.stopRequested()) self.Apply([&applied] { ++applied; });
    });
}

// The worker waits inside Apply for a UI thread that is busy deleting it: the
// delete must neither hang nor run that update.
TEST(Worker, DeletingItWhileItWaitsForTheUiThreadStopsAndJoinsIt) {
    std::atomic<int> applied{0};
    auto worker = EndlessUpdates(applied);
    worker->start();
    ASSERT_EVENTUALLY(applied.load() >= 3, kWait);
    worker.reset();
    const int at_delete = applied.load();
    QCoreApplication::processEvents();
    EXPECT_EQ(applied.load(), at_delete);
}

TEST(Worker, JoinAppliesWhatTheJobHandsOverInOrder) {
    std::vector<int> seen;
    Worker worker([&seen](Worker& self) {
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(self.Apply([&seen, i] { seen.push_back(i); }));
    });
    worker.start();
    worker.Join();  // no event loop meanwhile: Join serves the updates itself
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Worker, AStoppedWorkerAppliesNothingMore) {
    bool ran = false;
    bool applied = true;
    Worker worker([&](Worker& self) { applied = self.Apply([&ran] { ran = true; }); });
    worker.Stop();
    worker.start();
    worker.Join();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(applied);
}

// What the job holds (a session, an engine context) goes as the job ends, not
// when the window gets round to deleting the finished worker.
TEST(Worker, TheJobLetsGoOfWhatItHoldsAsItEnds) {
    auto held = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = held;
    Worker worker([held = std::move(held)](Worker&) { EXPECT_EQ(*held, 7); });
    worker.start();
    worker.Join();
    EXPECT_TRUE(worker.isFinished());
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace tobrin::scan
