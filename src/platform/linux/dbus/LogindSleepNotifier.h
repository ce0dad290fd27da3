#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include "platform/SleepNotifier.h"

namespace kestrovane::platform {

// Sleep and wake from systemd-logind's PrepareForSleep signal. A delay inhibitor is held while
// awake, so the system waits until the will-sleep observers (the remote's tear-down among
// them) have returned; it is taken again after wake. Without logind nothing is ever reported.
class LogindSleepNotifier final : public QObject, public SleepNotifier {
    Q_OBJECT

public:
    explicit LogindSleepNotifier(QDBusConnection bus = QDBusConnection::systemBus(), QObject *parent = nullptr);
    ~LogindSleepNotifier() override;

    // Whether the PrepareForSleep signal is being listened to.
    bool isListening() const { return listening_; }
    bool holdsInhibitor() const { return inhibitor_.isValid(); }

private slots:
    void prepareForSleep(bool start);

private:
    void takeInhibitor();

    QDBusConnection bus_;
    bool listening_ = false;
    QDBusUnixFileDescriptor inhibitor_;
    uint64_t inhibitRequest_ = 0;   // a late answer to an older request is dropped
};

} // namespace kestrovane::platform
