#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QDBusConnection>
#include <QObject>

#include "core/ObserverList.h"
#include "platform/TrayHosts.h"

class QDBusServiceWatcher;
class QSocketNotifier;

namespace kestrovane::platform {

// The desktop's trays, watched without waiting on the main thread:
// - XEmbed: the owner of the X display's _NET_SYSTEM_TRAY_S<screen> selection, through a
//   connection of our own (made on a helper thread) that hears the MANAGER message a starting
//   tray sends and the owner window's end; the owner's _NET_SYSTEM_TRAY_COLORS is read with it.
// - StatusNotifierItem: org.kde.StatusNotifierWatcher on the session bus and its
//   IsStatusNotifierHostRegistered property, read again when the watcher or a host (re)starts.
class DesktopTrayHosts final : public QObject, public TrayHosts {
    Q_OBJECT

public:
    static constexpr const char *watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char *watcherPath = "/StatusNotifierWatcher";
    static constexpr const char *watcherInterface = "org.kde.StatusNotifierWatcher";

    // `x11Display`: the display to watch (none: no XEmbed tray is possible, e.g. under Wayland).
    DesktopTrayHosts(std::optional<std::string> x11Display, QDBusConnection bus, QObject *parent = nullptr);
    ~DesktopTrayHosts() override;

    State state() const override { return state_; }
    std::unique_ptr<ObserverHandle> observeChanges(std::function<void()> handler) override;

private Q_SLOTS:
    void hostRegistered();

private:
    struct X11;
    void adoptDisplay(std::shared_ptr<X11> x11);
    void readDisplay();
    void takeOwner(uint32_t owner);
    void queryOwner();
    void readHostProperty();
    void update(const std::function<void(State &)> &change);

    State state_;
    bool x11Settled_ = false;
    bool busSettled_ = false;
    std::shared_ptr<X11> x11_;
    QSocketNotifier *notifier_ = nullptr;
    QDBusConnection bus_;
    QDBusServiceWatcher *watcher_ = nullptr;
    uint64_t busGeneration_ = 0;   // advanced when the watcher's owner changes: older answers are stale
    ObserverList<> observers_;
};

} // namespace kestrovane::platform
