#pragma once

class QThread;

namespace kestrovane::platform {

// Connects to the session and system buses on a thread of its own, so that the backends' first
// `QDBusConnection::sessionBus()` or `systemBus()` finds the connection made, or under way,
// instead of making it on the GUI thread: a connection is a socket connect, an authentication
// and a round trip to the bus daemon. Made right after the application object; waits for its
// thread when destroyed.
class BusConnections {
public:
    BusConnections();
    ~BusConnections();
    BusConnections(const BusConnections &) = delete;
    BusConnections &operator=(const BusConnections &) = delete;

    bool finished() const;

private:
    QThread *thread_;
};

} // namespace kestrovane::platform
