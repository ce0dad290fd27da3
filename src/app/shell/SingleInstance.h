#pragma once

#include <functional>
#include <memory>

#include <QLockFile>
#include <QString>

class QLocalServer;

namespace kestrovane {

// One running program per user session. The first start holds a lock file and listens on a
// local socket; a later start finds the lock taken, asks the first to show itself over the
// socket and ends.
class SingleInstance {
public:
    // `folder` holds the lock and the socket (the user's runtime folder).
    SingleInstance(const QString &folder, const QString &name);
    ~SingleInstance();

    enum class Role { primary, secondary, failed };
    // Takes the lock and starts listening, or, when another instance holds it, tells that one
    // to reopen. Waits at most `timeout` seconds for a starting first instance to listen.
    Role start(double timeout = 2.0);

    // Runs in the first instance whenever another start asked it to reopen.
    std::function<void()> onReopen;

private:
    QString socketPath_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace kestrovane
