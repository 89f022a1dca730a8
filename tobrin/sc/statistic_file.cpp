#include "statistic_file.h"

#include <QCoreApplication>

#include "filecount.h"

namespace tobrin::sc {

FileCounter LinkedFileCounter() {
    return {InitGetScanCountResource, QueryScanCount, ReleaseGetScanCountResource};
}

Thread_Recovery_SC_StatisticFile::Thread_Recovery_SC_StatisticFile(
    std::string volume_name, std::shared_ptr<std::atomic<std::int32_t>> estimate,
    FileCounter counter)
    : volume_name_(std::move(volume_name)), estimate_(std::move(estimate)), counter_(counter) {}

void Thread_Recovery_SC_StatisticFile::run() {
    if (volume_name_.empty()) return;
    const std::int32_t handle = counter_.init(volume_name_.c_str());
    if (handle == 0) return;
    estimate_->store(counter_.query(handle));
    counter_.release(handle);
}

Thread_Recovery_SC_StatisticFile* StartFileCount(
    std::string volume_name, std::shared_ptr<std::atomic<std::int32_t>> estimate,
    FileCounter counter) {
    estimate->store(0);
    auto* worker =
        new Thread_Recovery_SC_StatisticFile(std::move(volume_name), std::move(estimate), counter);
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    if (auto* app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, worker, [worker] { worker->wait(); });
    }
    worker->start();
    return worker;
}

}  // namespace tobrin::sc
