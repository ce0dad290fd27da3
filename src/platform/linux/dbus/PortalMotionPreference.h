#pragma once

#include <optional>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include "core/ObserverList.h"
#include "platform/MotionPreference.h"

class QDBusServiceWatcher;

namespace kestrovane::platform {

// The desktop's animation setting, read through the desktop portal's settings on the session
// bus: GNOME's "enable-animations" turned off, or KDE's animation speed set to instant, means
// reduce motion. Read without waiting at construction and again whenever the portal starts;
// changes arrive as the portal announces them. Without a portal, motion is not reduced.
class PortalMotionPreference final : public QObject, public MotionPreference {
    Q_OBJECT

public:
    explicit PortalMotionPreference(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~PortalMotionPreference() override;

    bool reducesMotion() const override;
    std::unique_ptr<Subscription> observeChanges(std::function<void()> handler) override;

    static constexpr const char *service = "org.freedesktop.portal.Desktop";
    static constexpr const char *path = "/org/freedesktop/portal/desktop";
    static constexpr const char *interface = "org.freedesktop.portal.Settings";

private Q_SLOTS:
    void settingChanged(const QDBusMessage &message);

private:
    void readAll();
    // Takes one setting; true when it is one of ours.
    bool take(const QString &nameSpace, const QString &key, const QVariant &value);
    void publish(bool before);

    QDBusConnection bus_;
    QDBusServiceWatcher *watcher_ = nullptr;
    std::optional<bool> gnomeAnimations_;
    std::optional<double> kdeAnimationFactor_;
    uint64_t generation_ = 0;
    ObserverList<> observers_;
};

} // namespace kestrovane::platform
