// The file-count worker: asks the counter library how many found-file lines a
// scan of a volume will report, beside the scan, so the scan window can show
// real progress instead of a busy sweep.
#pragma once

#include <QThread>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tobrin::sc {

// The counter's three calls; tests put their own in.
struct FileCounter {
    std::int32_t (*init)(const char* volume_name);
    std::int32_t (*query)(std::int32_t handle);
    std::int32_t (*release)(std::int32_t handle);
};

// The filecount library's exports.
FileCounter LinkedFileCounter();

// One run per scan start; frees itself when it ends. The estimate is the scan's
// own, shared, so an answer that comes after a new scan started lands in the old
// scan's estimate, which no one reads any more.
class Thread_Recovery_SC_StatisticFile : public QThread {
    Q_OBJECT
  public:
    Thread_Recovery_SC_StatisticFile(std::string volume_name,
                                     std::shared_ptr<std::atomic<std::int32_t>> estimate,
                                     FileCounter counter);

  protected:
    void run() override;

  private:
    const std::string volume_name_;
    const std::shared_ptr<std::atomic<std::int32_t>> estimate_;
    const FileCounter counter_;
};

// Sets `estimate` to 0 (unknown) at once and starts the worker that fills it in.
// The worker is returned for callers that need to wait for it; it deletes itself
// through the event loop after it finished, and the application waits for it
// before it quits.
Thread_Recovery_SC_StatisticFile* StartFileCount(
    std::string volume_name, std::shared_ptr<std::atomic<std::int32_t>> estimate,
    FileCounter counter = LinkedFileCounter());

}  // namespace tobrin::sc
