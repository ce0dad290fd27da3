#include "app/shell/SingleInstance.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

std::optional<std::string> SingleInstance::folderProblem(const QString &folder) {
    const QByteArray path = QFile::encodeName(folder);
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) return folder.toStdString() + ": " + std::strerror(errno);
    if (!S_ISDIR(status.st_mode)) return folder.toStdString() + " is not a folder";
    if (status.st_uid != ::geteuid()) return folder.toStdString() + " belongs to another user";
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) return folder.toStdString() + " is open to other users";
    return std::nullopt;
}

std::expected<QString, std::string> SingleInstance::privateFolder(const QString &runtimeDirectory,
                                                                  const QString &temporaryDirectory) {
    if (runtimeDirectory.startsWith('/') && !folderProblem(runtimeDirectory)) return runtimeDirectory;
    // Never a name shared by all users: one folder per user, which must be theirs alone.
    const QString folder = temporaryDirectory + QStringLiteral("/kestrovane-") + QString::number(::geteuid());
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(folder.toStdString() + ": " + std::strerror(errno));
    }
    if (std::optional<std::string> problem = folderProblem(folder)) return std::unexpected(*problem);
    return folder;
}

SingleInstance::SingleInstance(const QString &folder, const QString &name, platform::Scheduler &scheduler,
                               Limits limits)
    : socketPath_(folder + "/" + name + ".socket"), lockPath_(folder + "/" + name + ".lock"), scheduler_(scheduler),
      limits_(limits) {}

SingleInstance::~SingleInstance() {
    // Connections still served go with the server; their handlers must not run on a dying object.
    for (auto &[client, timer] : clients_) client->disconnect();
    clients_.clear();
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

void SingleInstance::drop(QLocalSocket *client) {
    auto found = clients_.find(client);
    if (found == clients_.end()) return;
    clients_.erase(found);
    client->disconnect();
    client->abort();
    client->deleteLater();
}

void SingleInstance::accept() {
    while (QLocalSocket *client = server_->nextPendingConnection()) {
        // A flood of connections that never send anything must not grow descriptors without bound.
        if (clients_.size() >= limits_.clients) {
            client->abort();
            client->deleteLater();
            continue;
        }
        clients_.emplace(client, scheduler_.scheduleOnce(limits_.idleClient, [this, client] { drop(client); }));
        QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
            // The line may come in pieces; anything but a request is ignored.
            QByteArray line = client->property("line").toByteArray() + client->read(maximumRequest);
            const qsizetype end = line.indexOf('\n');
            if (end < 0 && line.size() < maximumRequest) {
                client->setProperty("line", line);
                return;
            }
            const std::optional<ActivationToken> request = end < 0 ? std::nullopt : parseRequest(line.left(end));
            if (!request) {
                drop(client);
                return;
            }
            // Answered before the window shows: the later start ends as soon as it reads this.
            QObject::disconnect(client, &QLocalSocket::readyRead, client, nullptr);
            client->write("ok\n");
            client->disconnectFromServer();
            if (onReopen) onReopen(*request);
        });
        QObject::connect(client, &QLocalSocket::disconnected, client, [this, client] {
            clients_.erase(client);
            client->deleteLater();
        });
    }
}

SingleInstance::Role SingleInstance::start(double timeout, const ActivationToken &token) {
    problem_.clear();
    if (tryLock()) {
        QLocalServer::removeServer(socketPath_);   // left behind by a crashed run
        server_ = std::make_unique<QLocalServer>();
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server_->listen(socketPath_)) {
            problem_ = "could not listen on " + socketPath_.toStdString() + ": " + server_->errorString().toStdString();
            return Role::failed;
        }
        QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { accept(); });
        return Role::primary;
    }
    // Another start holds the lock; it may still be on its way to listening.
    QDeadlineTimer deadline(static_cast<qint64>(timeout * 1000));
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (!socket.waitForConnected(200)) {
            QThread::msleep(50);
            continue;
        }
        socket.write(request(token));
        socket.flush();
        // A first instance that is hung still has its connection accepted by the kernel: only
        // its answer tells that it took the request.
        QDeadlineTimer answer(static_cast<qint64>(limits_.handOverAnswer * 1000));
        QByteArray reply;
        while (!reply.contains('\n') && !answer.hasExpired() && socket.state() == QLocalSocket::ConnectedState) {
            socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, answer.remainingTime())));
            reply += socket.read(16);
        }
        reply += socket.read(16);
        socket.abort();
        if (reply.startsWith("ok\n")) return Role::secondary;
        problem_ = "the running instance did not answer within " +
                   std::to_string(static_cast<int>(limits_.handOverAnswer * 1000)) + " ms";
        return Role::failed;
    }
    problem_ = "another instance holds " + lockPath_.toStdString() + " but does not listen";
    return Role::failed;
}

} // namespace kestrovane
