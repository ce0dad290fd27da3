#include "platform/linux/dbus/BusConnections.h"

#include <QDBusConnection>
#include <QThread>

namespace kestrovane::platform {

BusConnections::BusConnections() {
    // Qt keeps one connection per bus for the whole process; asking for it is what makes it.
    thread_ = QThread::create([] {
        QDBusConnection::sessionBus();
        QDBusConnection::systemBus();
    });
    thread_->start();
}

BusConnections::~BusConnections() {
    thread_->wait();
    delete thread_;
}

bool BusConnections::finished() const { return thread_->isFinished(); }

} // namespace kestrovane::platform
