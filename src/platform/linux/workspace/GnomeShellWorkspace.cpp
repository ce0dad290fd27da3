/*
 * Keeps the front application in step with GNOME Shell through a D-Bus signal and a query.
 * FocusChanged delivers changes as they happen, while askFocus fetches the current state at the
 * start and whenever the shell registers its name. Both end in focusChanged, which reports the
 * result. generation_ links the two: an answer counts only if nothing newer has happened since it
 * was asked for.
 */
#include "platform/linux/workspace/GnomeShellWorkspace.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include "platform/linux/workspace/WorkspaceLog.h"

namespace kestrovane::platform {

GnomeShellWorkspace::GnomeShellWorkspace(QDBusConnection bus, QUrl permissionHelpPage,
                                         std::shared_ptr<DesktopEntries> entries, QObject *parent)
    : ReportedWorkspace(std::move(permissionHelpPage), std::move(entries), parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) {
        logFrontUnknown("there is no session bus to reach GNOME Shell on");
        return;
    }
    // Subscribed before the first question, so a focus change in between is not missed.
    bus_.connect(service, path, interface, QStringLiteral("FocusChanged"), this,
                 SLOT(focusChanged(QString, QString)));
    watcher_ = new QDBusServiceWatcher(service, bus_,
                                       QDBusServiceWatcher::WatchForRegistration |
                                           QDBusServiceWatcher::WatchForUnregistration,
                                       this);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] { askFocus(); });
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        // Makes an answer still on its way from the old shell stale, so it cannot bring back a
        // front that was just forgotten.
        ++generation_;
        answered_ = false;
        forgetFront();
    });
    askFocus();
}

GnomeShellWorkspace::~GnomeShellWorkspace() {
    if (bus_.isConnected()) {
        bus_.disconnect(service, path, interface, QStringLiteral("FocusChanged"), this,
                        SLOT(focusChanged(QString, QString)));
    }
}

void GnomeShellWorkspace::askFocus() {
    // If this question gets number 5 and a FocusChanged arrives first, the counter moves to 6 and
    // the older answer is dropped.
    const uint64_t generation = ++generation_;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetFocus"));
    // The call gives up after 5 seconds, which then arrives as an error reply.
    auto *pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher *watcher) {
        watcher->deleteLater();
        QDBusPendingReply<QString, QString> reply = *watcher;
        if (generation != generation_) return;
        // An error is not followed by another try: the next question waits until the shell
        // registers again, though a FocusChanged signal still counts meanwhile.
        if (reply.isError()) {
            const QDBusError::ErrorType type = reply.error().type();
            if (type == QDBusError::ServiceUnknown) {
                logFrontUnknown("GNOME Shell is not running on the session bus");
            } else if (type == QDBusError::UnknownObject || type == QDBusError::UnknownMethod ||
                       type == QDBusError::UnknownInterface) {
                // These errors come from a shell that runs without the object, and would recur at
                // each shell restart, so the hint is given once.
                if (!hinted_) {
                    hinted_ = true;
                    logFrontUnknown(QStringLiteral("Kestrovane's GNOME Shell extension is not enabled: run "
                                                   "`gnome-extensions enable %1` (log out and in once if GNOME "
                                                   "does not know it yet)")
                                        .arg(QLatin1String(extensionUUID)));
                }
            }
            return;
        }
        focusChanged(reply.argumentAt<0>(), reply.argumentAt<1>());
    });
}

void GnomeShellWorkspace::focusChanged(const QString &id, const QString &name) {
    // Runs for signals and accepted answers alike, and makes questions still open stale.
    ++generation_;
    answered_ = true;
    if (id.isEmpty() && name.isEmpty()) {
        reportActivation(std::nullopt);
        return;
    }
    // One of the two may be empty; that field is then left unset and not stored as an empty
    // string.
    RunningApplication application;
    if (!id.isEmpty()) application.bundleID = id.toStdString();
    if (!name.isEmpty()) application.localizedName = name.toStdString();
    reportActivation(std::move(application));
}

} // namespace kestrovane::platform
