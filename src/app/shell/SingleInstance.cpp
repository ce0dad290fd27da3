#include "app/shell/SingleInstance.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace kestrovane {

namespace {
constexpr char reopenRequest[] = "reopen\n";
}

SingleInstance::SingleInstance(const QString &folder, const QString &name)
    : socketPath_(folder + "/" + name + ".socket"), lock_(folder + "/" + name + ".lock") {
    lock_.setStaleLockTime(0);   // a lock whose process is gone is taken over at once
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::start(double timeout) {
    if (lock_.tryLock(0)) {
        QLocalServer::removeServer(socketPath_);   // left behind by a crashed run
        server_ = std::make_unique<QLocalServer>();
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server_->listen(socketPath_)) return Role::failed;
        QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
            while (QLocalSocket *client = server_->nextPendingConnection()) {
                QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
                    // Only the one request is known; anything else is ignored.
                    if (client->readAll().startsWith("reopen") && onReopen) onReopen();
                    client->disconnectFromServer();
                });
                QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            }
        });
        return Role::primary;
    }
    // Another start holds the lock; it may still be on its way to listening.
    QDeadlineTimer deadline(static_cast<qint64>(timeout * 1000));
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(200)) {
            socket.write(reopenRequest);
            socket.waitForBytesWritten(500);
            socket.disconnectFromServer();
            return Role::secondary;
        }
        QThread::msleep(50);
    }
    return Role::failed;
}

} // namespace kestrovane
