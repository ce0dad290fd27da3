#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <string>

#include <QByteArray>
#include <QString>

#include "platform/Scheduler.h"

class QSocketNotifier;

namespace kestrovane {

// The desktop's token for one start of the program: the window of whichever instance answers
// that start is raised with it, and the desktop ends its busy cursor.
struct ActivationToken {
    std::string xdgActivationToken;   // XDG_ACTIVATION_TOKEN (Wayland)
    std::string startupId;            // DESKTOP_STARTUP_ID (X11 startup notification)

    // This start's, from the environment: read before Qt takes DESKTOP_STARTUP_ID away.
    static ActivationToken fromEnvironment();
    bool empty() const { return xdgActivationToken.empty() && startupId.empty(); }
    friend bool operator==(const ActivationToken &, const ActivationToken &) = default;
};

// One running program per user (the runtime folder is the user's, shared by all their sessions).
// The first start holds a lock file and listens on a local socket; a later start finds the lock
// taken, asks the first to show itself over the socket, handing over its activation token, and
// ends once the first has answered. The request is one line: "reopen", then " key=value" per
// token (values percent-encoded); the answer is the line "ok".
class SingleInstance {
public:
    struct Limits {
        double handOverAnswer = 1.0;   // seconds a later start waits for the first's answer
        double idleClient = 2.0;       // seconds a connection may stay without a whole request
        size_t clients = 16;           // connections served at once; more are closed at once
    };

    // `folder` holds the lock and the socket: one only this user can enter (`privateFolder`).
    // The idle limit's timers run on `scheduler`.
    SingleInstance(const QString &folder, const QString &name, platform::Scheduler &scheduler, Limits limits);
    SingleInstance(const QString &folder, const QString &name, platform::Scheduler &scheduler)
        : SingleInstance(folder, name, scheduler, Limits{}) {}
    ~SingleInstance();

    enum class Role { primary, secondary, failed };
    // Takes the lock and starts listening, or, when another instance holds it, tells that one
    // to reopen. Waits at most `timeout` seconds for a starting first instance to listen, then
    // `Limits::handOverAnswer` for its answer: a first instance that never answers (hung) does
    // not swallow this start. `failed` says why in `problem()`.
    Role start(double timeout = 2.0, const ActivationToken &token = {});
    const std::string &problem() const { return problem_; }

    // Runs in the first instance whenever another start asked it to reopen, with that start's
    // token (empty from a start that had none).
    std::function<void(const ActivationToken &)> onReopen;

    // The request line and its reading.
    static QByteArray request(const ActivationToken &token);
    static std::optional<ActivationToken> parseRequest(const QByteArray &line);

    // The folder for the lock and socket: `runtimeDirectory` (XDG_RUNTIME_DIR) when it is set
    // and only this user's, else "kestrovane-<uid>" in `temporaryDirectory`, made with mode 0700.
    // A folder that is not a real directory, belongs to another user or lets others in is
    // refused: another local user could otherwise plant a lock and a listener there.
    static std::expected<QString, std::string> privateFolder(const QString &runtimeDirectory,
                                                             const QString &temporaryDirectory);
    // Why `folder` may not hold the lock; none when it is a directory only this user can enter.
    static std::optional<std::string> folderProblem(const QString &folder);

private:
    struct Client;
    void accept();
    void read(int fd);
    void drop(int fd);
    bool tryLock();
    bool listen();

    QString socketPath_;
    QString lockPath_;
    int lockFile_ = -1;   // held open (and flock-ed) while this is the first instance
    platform::Scheduler &scheduler_;
    Limits limits_;
    std::string problem_;
    // A plain Unix socket rather than Qt's local server: Qt Network is loaded only when a
    // request needs it, and every start would otherwise load it for this.
    int server_ = -1;
    std::unique_ptr<QSocketNotifier> serverNotifier_;
    std::map<int, std::unique_ptr<Client>> clients_;   // each with its idle limit
};

} // namespace kestrovane
