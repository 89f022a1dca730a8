// The file-count worker: asks the counter library how many found-file lines a
// scan of a volume will report, beside the scan, so the scan window can show
// real progress instead of a busy sweep.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "worker.h"

namespace tobrin::sc {

// The counter's three calls; tests put their own in.
struct FileCounter {
    std::int32_t (*init)(const char* volume_name);
    std::int32_t (*query)(std::int32_t handle);
    std::int32_t (*release)(std::int32_t handle);
};

// The filecount library's exports.
FileCounter LinkedFileCounter();

// One run per scan start. The estimate is the scan's own, shared, so an answer
// that comes after a new scan started lands in the old scan's estimate, which no
// one reads any more. The counter cannot be interrupted: deleting the worker
// waits for its answer.
class Thread_Recovery_SC_StatisticFile final : public scan::Worker {
  public:
    Thread_Recovery_SC_StatisticFile(std::string volume_name,
                                     std::shared_ptr<std::atomic<std::int32_t>> estimate,
                                     FileCounter counter);
};

// Sets `estimate` to 0 (unknown) at once and starts the worker that fills it in,
// for the caller to keep.
std::unique_ptr<Thread_Recovery_SC_StatisticFile> StartFileCount(
    std::string volume_name, std::shared_ptr<std::atomic<std::int32_t>> estimate,
    FileCounter counter = LinkedFileCounter());

}  // namespace tobrin::sc
