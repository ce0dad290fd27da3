/*
 * Turns logind's sleep signal into will-sleep and did-wake events and keeps a descriptor from
 * logind open between sleeps. The constructor subscribes and asks for the descriptor; each signal
 * then either drops it or asks again. Requests are asynchronous, so a counter tells whether an
 * answer still belongs to the current waking period.
 */
#include "platform/linux/dbus/LogindSleepNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace kestrovane::platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

LogindSleepNotifier::LogindSleepNotifier(QDBusConnection bus, QObject *parent)
    : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    listening_ = bus_.connect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                              SLOT(prepareForSleep(bool)));
    // Taken only with the signal connected, since that signal is what releases it before a sleep.
    if (listening_) takeInhibitor();
}

LogindSleepNotifier::~LogindSleepNotifier() {
    if (listening_) {
        bus_.disconnect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                        SLOT(prepareForSleep(bool)));
    }
}

void LogindSleepNotifier::takeInhibitor() {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Kestrovane")
         << QStringLiteral("Release the remote's buttons before sleep") << QStringLiteral("delay");
    const uint64_t request = ++inhibitRequest_;
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *done;
        // If sleep begins while request 1 is pending, the counter is 2 when the answer comes, so
        // its descriptor is not kept and cannot hold up that sleep.
        if (request != inhibitRequest_ || reply.isError()) return;
        inhibitor_ = reply.value();
    });
}

void LogindSleepNotifier::prepareForSleep(bool start) {
    if (start) {
        // Observers run first, because dropping the descriptor before them would let the system
        // sleep during their work.
        notify(Event::willSleep);
        // Closing our copy of the descriptor lets the sleep go on.
        ++inhibitRequest_;
        inhibitor_ = QDBusUnixFileDescriptor();
    } else {
        notify(Event::didWake);
        takeInhibitor();
    }
}

} // namespace kestrovane::platform
