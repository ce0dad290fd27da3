#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QString>

class QLocalServer;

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
// ends. The request is one line: "reopen", then " key=value" per token (values percent-encoded).
class SingleInstance {
public:
    // `folder` holds the lock and the socket (the user's runtime folder).
    SingleInstance(const QString &folder, const QString &name);
    ~SingleInstance();

    enum class Role { primary, secondary, failed };
    // Takes the lock and starts listening, or, when another instance holds it, tells that one
    // to reopen. Waits at most `timeout` seconds for a starting first instance to listen.
    Role start(double timeout = 2.0, const ActivationToken &token = {});

    // Runs in the first instance whenever another start asked it to reopen, with that start's
    // token (empty from a start that had none).
    std::function<void(const ActivationToken &)> onReopen;

    // The request line and its reading.
    static QByteArray request(const ActivationToken &token);
    static std::optional<ActivationToken> parseRequest(const QByteArray &line);

private:
    bool tryLock();

    QString socketPath_;
    QString lockPath_;
    int lockFile_ = -1;   // held open (and flock-ed) while this is the first instance
    std::unique_ptr<QLocalServer> server_;
};

} // namespace kestrovane
