/*
 * Starts a QThread at construction and joins it before deleting it, since destroying a QThread
 * that still runs aborts the program.
 */
#include "platform/qt/BackgroundWork.h"

#include <QThread>

namespace kestrovane::platform {

BackgroundWork::BackgroundWork(std::function<void()> work) : thread_(QThread::create(std::move(work))) {
    thread_->start();
}

BackgroundWork::~BackgroundWork() {
    thread_->wait();
    delete thread_;
}

bool BackgroundWork::finished() const { return thread_->isFinished(); }

} // namespace kestrovane::platform
