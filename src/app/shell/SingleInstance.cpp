#include "app/shell/SingleInstance.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>

namespace kestrovane {

namespace {

// A token is short (a startup id or an activation serial); a longer line is not a request.
constexpr qsizetype maximumRequest = 4096;

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

std::optional<sockaddr_un> socketAddress(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    return address;
}

} // namespace

// A connection being served: its line so far and its idle limit.
struct SingleInstance::Client {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    QByteArray line;
    platform::TimerHandle idle;
    ~Client() {
        if (notifier) {
            // Never deleted inside its own signal.
            notifier->setEnabled(false);
            notifier.release()->deleteLater();
        }
        ::close(fd);
    }
};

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
    clients_.clear();
    if (server_ >= 0) {
        serverNotifier_.reset();
        ::close(server_);
        ::unlink(QFile::encodeName(socketPath_).constData());
    }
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

void SingleInstance::drop(int fd) { clients_.erase(fd); }

void SingleInstance::accept() {
    for (;;) {
        const int fd = ::accept4(server_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;   // none waiting, or out of descriptors: the next connection tries again
        }
        // A flood of connections that never send anything must not grow descriptors without bound.
        if (clients_.size() >= limits_.clients) {
            ::close(fd);
            continue;
        }
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(client->notifier.get(), &QSocketNotifier::activated, client->notifier.get(),
                         [this, fd] { read(fd); });
        client->idle = scheduler_.scheduleOnce(limits_.idleClient, [this, fd] { drop(fd); });
        clients_.emplace(fd, std::move(client));
    }
}

void SingleInstance::read(int fd) {
    auto found = clients_.find(fd);
    if (found == clients_.end()) return;
    Client &client = *found->second;
    // The line may come in pieces; anything but a request is ignored.
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got <= 0) return drop(fd);   // gone before a whole request
        client.line.append(buffer, got);
        const qsizetype end = client.line.indexOf('\n');
        if (end < 0 && client.line.size() < maximumRequest) continue;
        const std::optional<ActivationToken> request =
            end < 0 || end >= maximumRequest ? std::nullopt : parseRequest(client.line.left(end));
        if (request) {
            // Answered before the window shows: the later start ends as soon as it reads this.
            (void)::send(fd, "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        drop(fd);
        if (request && onReopen) onReopen(*request);
        return;
    }
}

bool SingleInstance::listen() {
    const std::optional<sockaddr_un> address = socketAddress(socketPath_);
    if (!address) {
        problem_ = "could not listen on " + socketPath_.toStdString() + ": the path is too long";
        return false;
    }
    ::unlink(address->sun_path);   // left behind by a crashed run
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&*address), sizeof *address) != 0 ||
        ::chmod(address->sun_path, 0600) != 0 || ::listen(fd, 16) != 0) {
        problem_ = "could not listen on " + socketPath_.toStdString() + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    server_ = fd;
    serverNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(serverNotifier_.get(), &QSocketNotifier::activated, serverNotifier_.get(), [this] { accept(); });
    return true;
}

SingleInstance::Role SingleInstance::start(double timeout, const ActivationToken &token) {
    problem_.clear();
    if (tryLock()) return listen() ? Role::primary : Role::failed;
    const std::optional<sockaddr_un> address = socketAddress(socketPath_);
    if (!address) {
        problem_ = socketPath_.toStdString() + ": the path is too long";
        return Role::failed;
    }
    // Another start holds the lock; it may still be on its way to listening.
    const Clock::time_point deadline = after(timeout);
    while (Clock::now() < deadline) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        // A Unix socket's connect ends at once: taken into the listener's queue, or refused, or,
        // with the queue of a hung first instance full, EAGAIN where a blocking one would wait.
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&*address), sizeof *address) != 0) {
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        const QByteArray line = request(token);
        const bool sent = ::send(fd, line.constData(), static_cast<size_t>(line.size()), MSG_NOSIGNAL) == line.size();
        // A first instance that is hung still has its connection accepted by the kernel: only
        // its answer tells that it took the request.
        const Clock::time_point answer = after(limits_.handOverAnswer);
        QByteArray reply;
        while (sent && !reply.contains('\n') && reply.size() < 16) {
            pollfd readable{fd, POLLIN, 0};
            const int ready = ::poll(&readable, 1, millisecondsUntil(answer));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char buffer[16];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            reply.append(buffer, got);
        }
        ::close(fd);
        if (reply.startsWith("ok\n")) return Role::secondary;
        problem_ = "the running instance did not answer within " +
                   std::to_string(static_cast<int>(limits_.handOverAnswer * 1000)) + " ms";
        return Role::failed;
    }
    problem_ = "another instance holds " + lockPath_.toStdString() + " but does not listen";
    return Role::failed;
}

} // namespace kestrovane
