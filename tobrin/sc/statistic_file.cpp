/*
 * Runs a volume's file count on a worker thread and stores the answer in a shared atomic estimate.
 * StartFileCount zeroes the estimate, builds the worker whose body runs Count, and starts it.
 * Count opens a counter handle, queries it and releases it, in that order.
 */
#include "statistic_file.h"

#include "filecount.h"

namespace tobrin::sc {
namespace {

void Count(const std::string& volume_name, std::atomic<std::int32_t>& estimate,
           const FileCounter& counter) {
    // With an empty name or a zero handle the estimate keeps the 0 that StartFileCount stored, so
    // 0 means both "unknown" and "no answer".
    if (volume_name.empty()) return;
    const std::int32_t handle = counter.init(volume_name.c_str());
    if (handle == 0) return;
    // The answer is stored before release, so a slow release does not delay the estimate.
    estimate.store(counter.query(handle));
    counter.release(handle);
}

}  // namespace

FileCounter LinkedFileCounter() {
    return {InitGetScanCountResource, QueryScanCount, ReleaseGetScanCountResource};
}

Thread_Recovery_SC_StatisticFile::Thread_Recovery_SC_StatisticFile(
    std::string volume_name, std::shared_ptr<std::atomic<std::int32_t>> estimate,
    FileCounter counter)
    : Worker([volume_name = std::move(volume_name), estimate = std::move(estimate),
              counter](Worker&) { Count(volume_name, *estimate, counter); }) {}

std::unique_ptr<Thread_Recovery_SC_StatisticFile> StartFileCount(
    std::string volume_name, std::shared_ptr<std::atomic<std::int32_t>> estimate,
    FileCounter counter) {
    // This is stored before the thread starts, so a reader sees 0 as soon as this returns and
    // never the previous scan's value.
    estimate->store(0);
    auto worker = std::make_unique<Thread_Recovery_SC_StatisticFile>(std::move(volume_name),
                                                                     std::move(estimate), counter);
    worker->start();
    return worker;
}

}  // namespace tobrin::sc
