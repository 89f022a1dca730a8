#include "worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace tobrin::scan {

Worker::Worker(Job job) : job_(std::move(job)) {}

Worker::~Worker() {
    Stop();
    Join();
}

void Worker::Join() {
    while (!wait(QDeadlineTimer(10))) QCoreApplication::sendPostedEvents(&hand_off_);
}

void Worker::run() {
    // Moved out, so that what the job holds (a session, an engine context) goes
    // as the job ends rather than with the worker object.
    const Job job = std::move(job_);
    if (job) job(*this);
}

}  // namespace tobrin::scan
