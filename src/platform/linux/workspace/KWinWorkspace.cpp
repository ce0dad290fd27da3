/*
 * Learns the active window from a script that it loads into KWin and that calls back over D-Bus.
 * The constructor exports the Receiver, requests the bus name for it and finds out who owns KWin's
 * name; each new owner then goes through kwinOwnerChanged, which unloads, loads and starts the
 * script in turn. The script's calls pass the Receiver's sender check and reach activated, which
 * reports the application. generation_ advances with each owner change, so answers and timers
 * meant for an earlier KWin are dropped.
 */
#include "platform/linux/workspace/KWinWorkspace.h"

#include <algorithm>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QFileInfo>
#include <QTimer>

#include "platform/linux/workspace/WorkspaceLog.h"

namespace kestrovane::platform {

// Receives the script's calls; checks who sent them before they count.
class KWinWorkspace::Receiver final : public QDBusVirtualObject {
public:
    // Holds a plain reference: the workspace owns the receiver and so outlives it.
    explicit Receiver(KWinWorkspace &owner) : owner_(owner) {}

    QString introspect(const QString &) const override {
        return QStringLiteral("<interface name=\"%1\"><method name=\"Activated\">"
                              "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                              "<arg type=\"s\" direction=\"in\"/></method></interface>")
            .arg(QLatin1String(interface));
    }
    // Returning false leaves the call for Qt to answer with an error; true means a reply was
    // already sent here. The signature check guarantees the three string arguments indexed below.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        if (message.interface() != QLatin1String(interface) || message.member() != QLatin1String("Activated") ||
            message.signature() != QLatin1String("sss"))
            return false;
        // Messages carry the sender's unique bus name, such as ":1.42", which is also the form in
        // which the bus reports an owner, so the two compare directly. While no owner is known,
        // each report is refused.
        if (owner_.kwinOwner_.isEmpty() || message.service() != owner_.kwinOwner_) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("only KWin may report")));
            return true;
        }
        const QVariantList arguments = message.arguments();
        connection.send(message.createReply());
        owner_.activated(message.service(), arguments[0].toString(), arguments[1].toString(), arguments[2].toString());
        return true;
    }

private:
    KWinWorkspace &owner_;
};

KWinWorkspace::KWinWorkspace(QDBusConnection bus, std::filesystem::path script, QUrl permissionHelpPage,
                             std::shared_ptr<DesktopEntries> entries, QObject *parent)
    : ReportedWorkspace(std::move(permissionHelpPage), std::move(entries), parent), bus_(std::move(bus)),
      script_(std::move(script)), receiver_(std::make_unique<Receiver>(*this)) {
    if (!bus_.isConnected()) {
        logFrontUnknown("there is no session bus to reach KWin on");
        return;
    }
    // Checked before anything is exported, so without the script no bus name is taken and KWin is
    // not contacted.
    const QFileInfo scriptFile(QString::fromStdString(script_.string()));
    if (script_.empty() || !scriptFile.isFile()) {
        logFrontUnknown(QStringLiteral("Kestrovane's KWin script is not installed (looked for \"%1\"); reinstall "
                                       "Kestrovane")
                            .arg(scriptFile.filePath()));
        return;
    }
    // Exported before the name is requested, so a caller that finds the name also finds the
    // object.
    bus_.registerVirtualObject(path, receiver_.get());
    // Asking for our name waits on the bus daemon: ask without waiting.
    QDBusMessage request = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "RequestName");
    request << QString::fromLatin1(service) << 4u;   // DBUS_NAME_FLAG_DO_NOT_QUEUE
    auto *pending = new QDBusPendingCallWatcher(bus_.asyncCall(request, 5000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *watcher) {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // 1: primary owner, 4: already ours.
        const uint result = reply.arguments().value(0).toUInt();
        // With the no-queue flag a name held by someone else gives 3, which fails here. An error
        // reply fails on its type.
        listening_ = reply.type() == QDBusMessage::ReplyMessage && (result == 1 || result == 4);
        if (!listening_) {
            logFrontUnknown(QStringLiteral("the session bus name %1 is taken (is Kestrovane running twice?)")
                                .arg(QLatin1String(service)));
        }
    });

    // The watch is set up before the owner is asked for, so a change between the two is seen; the
    // generation check below settles which one counts.
    watcher_ = new QDBusServiceWatcher(kwinService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) { kwinOwnerChanged(owner); });
    QDBusMessage ownerQuery = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                             "org.freedesktop.DBus", "GetNameOwner");
    ownerQuery << QString::fromLatin1(kwinService);
    // If the watcher reports an owner first, kwinOwnerChanged advances the counter and the answer
    // to this query is ignored, so the script is not loaded twice.
    const uint64_t generation = generation_;
    auto *owner = new QDBusPendingCallWatcher(bus_.asyncCall(ownerQuery, 5000), this);
    connect(owner, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher *watcher) {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (generation != generation_) return;   // the watcher already told a newer owner
        if (reply.type() != QDBusMessage::ReplyMessage) {
            logFrontUnknown("KWin is not running on the session bus");
            return;
        }
        kwinOwnerChanged(reply.arguments().value(0).toString());
    });
}

KWinWorkspace::~KWinWorkspace() {
    if (!bus_.isConnected()) return;
    // Done before the members are destroyed, so the bus does not keep a pointer to the receiver.
    bus_.unregisterObject(path);
    // Given back only if the request succeeded; otherwise the name belongs to another process.
    if (listening_) bus_.unregisterService(service);
}

// An empty owner means KWin has left the bus: state is cleared and nothing is loaded until an
// owner appears. Resetting the attempts gives each new KWin the full number of tries.
void KWinWorkspace::kwinOwnerChanged(const QString &owner) {
    ++generation_;
    kwinOwner_ = owner;
    scriptLoaded_ = false;
    loadAttempts_ = 0;
    forgetFront();
    if (!owner.isEmpty()) loadScript();
}

// `answered` also runs for error replies and timeouts, so it must check the reply type itself. It
// does not run at all if KWin's owner changed in the meantime, which ends a chain of calls
// quietly.
void KWinWorkspace::callKWin(const QString &member, const QVariantList &arguments,
                             std::function<void(const QDBusMessage &)> answered) {
    QDBusMessage call = QDBusMessage::createMethodCall(kwinService, "/Scripting", "org.kde.kwin.Scripting", member);
    call.setArguments(arguments);
    const uint64_t generation = generation_;
    auto *pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, generation, answered = std::move(answered)](QDBusPendingCallWatcher *watcher) {
                watcher->deleteLater();
                if (generation == generation_) answered(watcher->reply());
            });
}

void KWinWorkspace::loadScript() {
    // A script of an earlier run may still be loaded under our name: replace it.
    const QString plugin = QString::fromLatin1(pluginName);
    // The answer's content is ignored, since having nothing to unload is normal. Loading waits for
    // it so that the old script is gone before the same name is used again.
    callKWin("unloadScript", {plugin}, [this, plugin](const QDBusMessage &) {
        callKWin("loadScript", {QString::fromStdString(script_.string()), plugin}, [this](const QDBusMessage &reply) {
            // A starting KWin takes its bus name before it exports its scripting object: ask
            // again a little later, waiting longer each time, while this KWin runs.
            const QString error = reply.errorName();
            // Only errors that say the object, interface or method is absent are tried again;
            // others, and these once the attempts are used up, fall through to the log.
            if (reply.type() == QDBusMessage::ErrorMessage && loadAttempts_ < maximumLoadAttempts &&
                (error == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
                 error == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
                 error == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))) {
                // Attempts 0 to 4 wait 250, 500, 1000, 2000 and 4000 ms; attempt 5 would give 8000
                // and is held at 4000.
                const int delay = std::min(250 << loadAttempts_, 4000);
                ++loadAttempts_;
                const uint64_t generation = generation_;
                QTimer::singleShot(delay, this, [this, generation] {
                    // A timer set for an earlier KWin does nothing, because the new owner has
                    // already begun its own loading.
                    if (generation == generation_) loadScript();
                });
                return;
            }
            // A negative number in an otherwise successful reply also means the script was not
            // loaded.
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().value(0).toInt() < 0) {
                logFrontUnknown(QStringLiteral("KWin did not load Kestrovane's script: %1").arg(reply.errorMessage()));
                return;
            }
            // Loading does not yet run the script, so scriptLoaded_ becomes true only when this
            // call is answered without an error.
            callKWin("start", {}, [this](const QDBusMessage &started) {
                scriptLoaded_ = started.type() == QDBusMessage::ReplyMessage;
                if (!scriptLoaded_) {
                    logFrontUnknown(
                        QStringLiteral("KWin did not start Kestrovane's script: %1").arg(started.errorMessage()));
                }
            });
        });
    });
}

void KWinWorkspace::activated(const QString &, const QString &desktopFileName, const QString &resourceClass,
                              const QString &resourceName) {
    // KWin gives the desktop file as an id, a file name or a path.
    QString id = desktopFileName.section(QLatin1Char('/'), -1);
    if (id.endsWith(QLatin1String(".desktop"))) id.chop(8);
    // Windows without a desktop file fall back to the resource class and then the resource name.
    // If all three are empty, the report says that no application is in front.
    if (id.isEmpty()) id = resourceClass;
    if (id.isEmpty()) id = resourceName;
    if (id.isEmpty()) return reportActivation(std::nullopt);
    // Only the identifier is known here, so the name is left unset.
    reportActivation(RunningApplication{id.toStdString(), std::nullopt});
}

} // namespace kestrovane::platform
