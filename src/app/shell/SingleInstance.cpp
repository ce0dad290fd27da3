#include "app/shell/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QVariant>

namespace kestrovane {

namespace {

// A token is short (a startup id or an activation serial); a longer line is not a request.
constexpr qsizetype maximumRequest = 4096;

} // namespace

ActivationToken ActivationToken::fromEnvironment() {
    return {qEnvironmentVariable("XDG_ACTIVATION_TOKEN").toStdString(),
            qEnvironmentVariable("DESKTOP_STARTUP_ID").toStdString()};
}

QByteArray SingleInstance::request(const ActivationToken &token) {
    QByteArray line = "reopen";
    if (!token.xdgActivationToken.empty()) {
        line += " xdg-activation-token=" + QByteArray::fromStdString(token.xdgActivationToken).toPercentEncoding();
    }
    if (!token.startupId.empty()) line += " startup-id=" + QByteArray::fromStdString(token.startupId).toPercentEncoding();
    return line + "\n";
}

std::optional<ActivationToken> SingleInstance::parseRequest(const QByteArray &line) {
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (words.isEmpty() || words.first() != "reopen") return std::nullopt;
    ActivationToken token;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const qsizetype equals = words[i].indexOf('=');
        if (equals <= 0) continue;
        const QByteArray key = words[i].left(equals);
        const std::string value = QByteArray::fromPercentEncoding(words[i].mid(equals + 1)).toStdString();
        // Unknown keys come from a newer program: ignored.
        if (key == "xdg-activation-token") token.xdgActivationToken = value;
        else if (key == "startup-id") token.startupId = value;
    }
    return token;
}

SingleInstance::SingleInstance(const QString &folder, const QString &name)
    : socketPath_(folder + "/" + name + ".socket"), lockPath_(folder + "/" + name + ".lock") {}

SingleInstance::~SingleInstance() {
    server_.reset();
    // The file stays: removing it would let a start that opened it just before lock a file no
    // later start can see.
    if (lockFile_ >= 0) ::close(lockFile_);
}

// The kernel's lock on the open file, which goes with the process however it ends, so a lock
// left by a crashed run is no lock. No contents and no flush to disk: a start waited on both.
bool SingleInstance::tryLock() {
    const QByteArray path = QFile::encodeName(lockPath_);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFile_ = fd;
    return true;
}

SingleInstance::Role SingleInstance::start(double timeout, const ActivationToken &token) {
    if (tryLock()) {
        QLocalServer::removeServer(socketPath_);   // left behind by a crashed run
        server_ = std::make_unique<QLocalServer>();
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server_->listen(socketPath_)) return Role::failed;
        QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
            while (QLocalSocket *client = server_->nextPendingConnection()) {
                QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
                    // The line may come in pieces; anything but a request is ignored.
                    QByteArray line = client->property("line").toByteArray() + client->readAll();
                    const qsizetype end = line.indexOf('\n');
                    if (end < 0 && line.size() < maximumRequest) {
                        client->setProperty("line", line);
                        return;
                    }
                    const std::optional<ActivationToken> request =
                        end < 0 ? std::nullopt : parseRequest(line.left(end));
                    client->disconnectFromServer();
                    if (request && onReopen) onReopen(*request);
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
            socket.write(request(token));
            socket.waitForBytesWritten(500);
            socket.disconnectFromServer();
            return Role::secondary;
        }
        QThread::msleep(50);
    }
    return Role::failed;
}

} // namespace kestrovane
