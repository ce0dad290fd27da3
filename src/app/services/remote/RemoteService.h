#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/services/remote/HIDSession.h"
#include "app/services/remote/RemoteStatus.h"
#include "app/services/remote/SiriRemoteIdentity.h"
#include "core/ButtonState.h"
#include "core/SetupReadiness.h"
#include "platform/HidManager.h"
#include "platform/Scheduler.h"
#include "platform/SleepNotifier.h"

namespace kestrovane {

// Captures the buttons of one physical Siri Remote: finds its HID interfaces, opens them shared
// (monitoring) or seized (mapping), folds the edges of all interfaces into one press and one
// release per button, and reports edges, status changes and the loss of the last interface.
// Main thread only. Every callback may re-enter the service; a generation counter, advanced by
// each tear-down, makes everything that started under an older one stop.
class RemoteService final {
public:
    using ManagerFactory = std::function<std::unique_ptr<platform::HidManager>()>;
    using PermissionSource = std::function<PermissionSnapshot()>;

    // `makeManager` gives each attach a fresh manager; `permissionSnapshot` is asked on attach,
    // on every value and every 0.75 s. The scheduler and the notifier must outlive the service.
    RemoteService(ManagerFactory makeManager, platform::Scheduler &scheduler,
                  platform::SleepNotifier &sleepNotifier, PermissionSource permissionSnapshot);
    ~RemoteService();
    RemoteService(const RemoteService &) = delete;
    RemoteService &operator=(const RemoteService &) = delete;

    std::function<void(const RemoteStatus &)> onStatus;
    // (button, transition, capture is exclusive)
    std::function<void(RemoteButton, ButtonTransition, bool)> onInput;
    // The last interface of the current session went away.
    std::function<void()> onDisconnect;

    // Interfaces whose serial number or product name equal it are examined first.
    std::optional<std::string> preferredDeviceName;
    // When set, only interfaces whose serial number is this address are captured.
    std::optional<std::string> selectedBluetoothAddress;
    // Mapping mode seizes the interfaces; off, it opens them shared like monitoring.
    bool seizesInMappingMode = true;
    // Given to every interface opened from now on, so its reader can put presses out itself.
    std::shared_ptr<platform::InputExpressLane> expressLane;
    // During `onInput`: whether that press's output already went out through the express lane.
    bool edgeWasExpressed() const { return edgeExpressed_; }

    void setMode(RemoteCaptureMode mode);
    // Tears down and attaches again in the same mode.
    void retry();
    void stop();

    RemoteCaptureMode mode() const { return mode_; }
    const std::optional<std::string> &selectedPhysicalID() const { return selectedPhysicalID_; }
    std::optional<SiriRemoteIdentity::Model> selectedRemoteModel() const { return selectedRemoteModel_; }
    uint64_t generation() const { return generation_; }
    bool hasSession() const { return session_ != nullptr; }
    // Whether the system receives the remote's buttons itself: some interface is open shared and
    // its input reaches the system (a seized interface, or one read as raw reports, does not).
    bool systemSeesButtons() const;
    // The status a publish would send now.
    RemoteStatus status() const;

    // The five (vendor source, vendor, product) triples of the supported remotes, in order.
    static std::vector<platform::HidDeviceMatch> deviceMatching();

private:
    using SessionPtr = std::shared_ptr<HIDSession>;
    using DevicePtr = std::shared_ptr<platform::HidDevice>;

    uint64_t tearDown();
    void attach();
    void discover(const SessionPtr &session, const DevicePtr &device);
    void scheduleDevice(const SessionPtr &session, uint64_t id, platform::HidDevice &device);
    void receiveValue(const SessionPtr &session, uint64_t id, platform::HidResult result,
                      const platform::HidValue &value);
    void fallBackToMonitoring(const SessionPtr &session);
    void removeDevice(const SessionPtr &session, const DevicePtr &device);
    void checkPermissions(uint64_t generation);
    void willSleep(uint64_t generation);
    void observeSession();

    bool permissionsMissing() const;
    bool matchesPreferredName(const platform::HidDevice &device) const;
    bool isCurrent(const SessionPtr &session) const { return session_ && session_ == session; }
    bool currentExclusive() const;
    // Reports each button released while `stillCurrent` holds.
    template <typename Predicate>
    void reportReleased(const std::set<RemoteButton> &buttons, Predicate stillCurrent);
    void publish();

    ManagerFactory makeManager_;
    platform::Scheduler &scheduler_;
    platform::SleepNotifier &sleepNotifier_;
    PermissionSource permissionSnapshot_;

    uint64_t generation_ = 0;
    RemoteCaptureMode mode_ = RemoteCaptureMode::stopped;
    SessionPtr session_;
    std::optional<std::string> selectedPhysicalID_;
    std::optional<SiriRemoteIdentity::Model> selectedRemoteModel_;
    std::optional<std::string> name_;
    RemoteInputState inputState_;
    std::optional<LocalizedMessage> errorMessage_;
    bool captureFailed_ = false;
    bool edgeExpressed_ = false;
    platform::TimerHandle permissionTimer_;
    platform::SleepNotifier::Subscription sleepObserver_;
    // Sessions, timers and observers reach the service only through this token.
    std::shared_ptr<HIDSession::Owner> owner_;
};

} // namespace kestrovane
