/*
 * Runs one capture at a time: a mode change or retry tears the old session down, attaches a fresh
 * manager, queues the interfaces it finds and passes them one by one through discovery, which
 * opens those with buttons. Values then flow from an interface through permission check, decoder
 * and merged button state to the input callback. Errors, removal, lost permissions and sleep lead
 * back to a shared reopening or a full tear-down. Since callbacks can re-enter at nearly every
 * step, code that has called out compares the generation or the session again before it touches
 * state or publishes.
 */
#include "app/services/remote/RemoteService.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/services/remote/RemotePhysicalIdentity.h"

namespace kestrovane {

using platform::HidDevice;
using platform::HidElementType;
namespace Keys = platform::HidKeys;

// Nothing is opened here; the first attach happens in setMode. The owner token holds a plain
// pointer to this object, and callbacks keep weak references to the token.
RemoteService::RemoteService(ManagerFactory makeManager, platform::Scheduler &scheduler,
                             platform::SleepNotifier &sleepNotifier, PermissionSource permissionSnapshot)
    : makeManager_(std::move(makeManager)),
      scheduler_(scheduler),
      sleepNotifier_(sleepNotifier),
      permissionSnapshot_(std::move(permissionSnapshot)),
      owner_(std::make_shared<HIDSession::Owner>(HIDSession::Owner{this})) {}

// The token goes first, so a callback that fires during the rest of the destruction finds no owner
// and returns. Unlike tearDown, this reports no releases and publishes no status.
RemoteService::~RemoteService() {
    owner_.reset();
    permissionTimer_.cancel();
    sleepObserver_.reset();
    if (SessionPtr session = std::move(session_)) session->close();
}

std::vector<platform::HidDeviceMatch> RemoteService::deviceMatching() {
    // These are the triples that SiriRemoteIdentity::model accepts, in hexadecimal: 0x4C is 76,
    // 0x266 is 614, 0x315 is 789, 0x5AC is 1452. discover checks each device against that function
    // again, so a new remote needs an entry in both places.
    return {{1, 0x4C, 0x266}, {1, 0x4C, 0x26D}, {1, 0x4C, 0x314}, {1, 0x4C, 0x315}, {2, 0x5AC, 0x315}};
}

void RemoteService::setMode(RemoteCaptureMode mode) {
    // Repeating the current mode does nothing while a session lives. Without one, after a failed
    // attach or a sleep, the same call attaches again.
    if (mode == mode_ && (mode_ == RemoteCaptureMode::stopped || session_)) return;
    const uint64_t generation = tearDown();
    // A release callback inside tearDown may have called setMode, retry or stop. The newer call
    // has then finished its own work, and continuing here would overwrite its mode.
    if (generation != generation_) return;
    mode_ = mode;
    errorMessage_.reset();
    if (mode_ != RemoteCaptureMode::stopped) attach();
    if (generation == generation_) publish();
}

void RemoteService::retry() {
    const uint64_t generation = tearDown();
    if (generation != generation_) return;
    errorMessage_.reset();
    if (mode_ != RemoteCaptureMode::stopped) attach();
    if (generation == generation_) publish();
}

// The mode changes after the tear-down, so release callbacks still see the old one. Unlike
// setMode(stopped), this publishes even if the service was already stopped.
void RemoteService::stop() {
    const uint64_t generation = tearDown();
    if (generation != generation_) return;
    mode_ = RemoteCaptureMode::stopped;
    errorMessage_.reset();
    publish();
}

// The predicate is asked before each button, because the previous callback may have started a new
// session whose state these old releases no longer describe. Releases are reported as not
// exclusive, whatever the capture was.
template <typename Predicate>
void RemoteService::reportReleased(const std::set<RemoteButton> &buttons, Predicate stillCurrent) {
    for (RemoteButton button : buttons) {
        if (!stillCurrent()) return;
        // A copy: the callback may replace or clear `onInput` while it runs.
        if (auto callback = onInput) callback(button, ButtonTransition::released, false);
    }
}

// Returns the generation it created; a caller goes on only if that is still the current one. The
// error message is left alone, so callers can set it before tearing down and publish it
// afterwards.
uint64_t RemoteService::tearDown() {
    const uint64_t generation = ++generation_;
    permissionTimer_.cancel();
    sleepObserver_.reset();
    // The session leaves the member before it is closed, so isCurrent rejects whatever the closing
    // still delivers.
    if (SessionPtr session = std::move(session_)) {
        session_.reset();
        session->close();
    }
    // Held buttons are collected and all fields cleared before the first release is reported, so a
    // re-entering callback meets a service that is already empty.
    std::set<RemoteButton> released = inputState_.reset();
    selectedPhysicalID_.reset();
    selectedRemoteModel_.reset();
    name_.reset();
    captureFailed_ = false;
    reportReleased(released, [&] { return generation == generation_; });
    return generation;
}

bool RemoteService::permissionsMissing() const {
    // Stopped counts as missing, so neither attach nor an incoming value can proceed in that mode.
    // Accessibility matters for mapping alone.
    if (mode_ == RemoteCaptureMode::stopped) return true;
    PermissionSnapshot snapshot = permissionSnapshot_ ? permissionSnapshot_() : PermissionSnapshot{};
    if (!snapshot.inputMonitoring) return true;
    return mode_ == RemoteCaptureMode::mapping && !snapshot.accessibility;
}

bool RemoteService::matchesPreferredName(const HidDevice &device) const {
    // Without this test, a device lacking a serial number would match an unset name, as two empty
    // optionals compare equal.
    if (!preferredDeviceName) return false;
    if (HIDProperties::text(device, Keys::serialNumber) == preferredDeviceName) return true;
    return HIDProperties::text(device, Keys::product) == preferredDeviceName;
}

// A permission failure returns with the generation unchanged, so the caller publishes the message.
// The failed open below publishes for itself.
void RemoteService::attach() {
    if (permissionsMissing()) {
        errorMessage_ = mode_ == RemoteCaptureMode::mapping ? msg("映射需要输入监控和辅助功能权限")
                                                            : msg("需要输入监控权限");
        return;
    }
    auto session = std::make_shared<HIDSession>(owner_, makeManager_());
    session_ = session;
    platform::HidManager &manager = *session->manager;
    manager.setDeviceMatching(deviceMatching());
    // The session owns the manager, which holds these callbacks. A strong reference in them would
    // form a cycle and keep the session alive.
    std::weak_ptr<HIDSession> weak = session;
    manager.setDeviceMatchingCallback([weak](const DevicePtr &device) {
        SessionPtr alive = weak.lock();
        if (!alive) return;
        if (auto owner = alive->owner.lock()) owner->service->discover(alive, device);
    });
    manager.setDeviceRemovalCallback([weak](const DevicePtr &device) {
        SessionPtr alive = weak.lock();
        if (!alive) return;
        if (auto owner = alive->owner.lock()) owner->service->removeDevice(alive, device);
    });
    if (platform::HidResult result = manager.open(); result != 0) {
        errorMessage_ = msg("无法打开遥控器管理器（", result, "）");
        // This advances the generation, so the check in setMode or retry fails and the error is
        // not published a second time.
        const uint64_t generation = tearDown();
        if (generation == generation_) publish();
        return;
    }
    // The matching callback may already have queued some of these devices. Keying by registry ID
    // merges both sources, so each interface is examined once.
    for (DevicePtr &device : manager.copyDevices()) {
        session->pendingDevices[device->registryEntryID()] = std::move(device);
    }

    struct Candidate {
        uint64_t id;
        bool preferred;
        DevicePtr device;
    };
    // A separate list lets discovery run callbacks that change the session without disturbing the
    // loop below.
    std::vector<Candidate> candidates;
    for (const auto &[id, device] : session->pendingDevices) {
        candidates.push_back({id, matchesPreferredName(*device), device});
    }
    // Order decides which remote wins, because the first accepted interface fixes the physical ID.
    // With 9 preferred, the IDs 7, 9, 12 are examined as 9, 7, 12.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        if (a.preferred != b.preferred) return a.preferred;
        return a.id < b.id;
    });
    session->pendingDevices.clear();
    // Must precede the loop; otherwise discover would put each candidate back into the queue
    // instead of opening it.
    session->enumerating = false;
    for (const Candidate &candidate : candidates) discover(session, candidate.device);

    // Discovery publishes, and the status callback may already have replaced this session:
    // its timer and sleep observer would then outlive it.
    if (!isCurrent(session)) return;
    observeSession();
}

void RemoteService::observeSession() {
    // Both callbacks carry this generation, so one that fires after a tear-down does nothing.
    const uint64_t generation = generation_;
    std::weak_ptr<HIDSession::Owner> owner = owner_;
    permissionTimer_ = scheduler_.scheduleRepeating(0.75, [owner, generation] {
        if (auto alive = owner.lock()) alive->service->checkPermissions(generation);
    });
    sleepObserver_ = sleepNotifier_.subscribe([owner, generation](platform::SleepNotifier::Event event) {
        if (event != platform::SleepNotifier::Event::willSleep) return;
        if (auto alive = owner.lock()) alive->service->willSleep(generation);
    });
}

// Decides whether an interface belongs to the capture and opens it if it has buttons. It serves
// both the initial candidates and devices that appear later; a rejection is silent except when no
// physical identity can be formed.
void RemoteService::discover(const SessionPtr &session, const DevicePtr &device) {
    if (!isCurrent(session)) return;
    auto source = HIDProperties::number(*device, Keys::vendorIDSource);
    auto vendor = HIDProperties::number(*device, Keys::vendorID);
    auto product = HIDProperties::number(*device, Keys::productID);
    if (!source || !vendor || !product) return;
    auto model = SiriRemoteIdentity::model(*source, *vendor, *product);
    if (!model) return;
    if (selectedBluetoothAddress) {
        auto serial = HIDProperties::text(*device, Keys::serialNumber);
        if (!serial) return;
        if (RemoteCapturePolicy::normalizedAddress(*serial) !=
            RemoteCapturePolicy::normalizedAddress(*selectedBluetoothAddress)) {
            return;
        }
    }
    const uint64_t id = device->registryEntryID();
    // Zero cannot serve as a key here, and a known ID means the interface was announced twice.
    if (id == 0 || session->devices.contains(id)) return;
    if (session->enumerating) {
        session->pendingDevices[id] = device;
        return;
    }

    auto physicalID = RemoteCapturePolicy::physicalID(
        HIDProperties::text(*device, Keys::physicalDeviceUniqueID),
        HIDProperties::text(*device, Keys::serialNumber), HIDProperties::text(*device, Keys::transport));
    if (!physicalID) {
        errorMessage_ = msg("无法确认遥控器物理身份，未捕获此接口");
        publish();
        return;
    }
    // Interfaces of the same remote yield the same text and join; the choice lasts until a
    // tear-down or until the last interface is removed.
    if (selectedPhysicalID_ && *selectedPhysicalID_ != *physicalID) return;   // another remote
    selectedPhysicalID_ = std::move(physicalID);
    selectedRemoteModel_ = model;
    name_ = HIDProperties::text(*device, Keys::product).value_or("Siri Remote");
    // Registered before opening, and also without buttons, so that removal finds it and the
    // fallback below can retry it.
    session->devices[id] = device;

    if (HIDProperties::hasButtonInput(*device)) {
        // After one failure, later interfaces are opened shared too, so the remote is not seized
        // in part.
        const bool seize =
            mode_ == RemoteCaptureMode::mapping && seizesInMappingMode && !captureFailed_;
        device->setExpressLane(expressLane);
        platform::HidResult result =
            device->open(seize ? HidDevice::OpenOption::seize : HidDevice::OpenOption::shared);
        if (result == 0) {
            session->opened.insert(id);
            if (seize) session->exclusive.insert(id);
            scheduleDevice(session, id, *device);
            // Opened, but the kernel drops what the remote sends: say what is missing.
            if (HIDProperties::number(*device, Keys::reportMapDropsInput) == 1) {
                errorMessage_ = msg("内核丢弃了此遥控器的报告：请安装 kestrovane-dkms 软件包，然后重新连接遥控器");
            }
        } else {
            // Set before the fallback, whose callbacks can already ask for status. The fallback
            // closes the other interfaces as well and tries this one again in shared mode.
            captureFailed_ = true;
            errorMessage_ = msg("无法", seize ? msg("独占") : msg("读取"), "按键接口（", result,
                                "），已暂停映射");
            fallBackToMonitoring(session);
        }
    }
    if (isCurrent(session)) publish();
}

// Subscribes to the button elements alone. The callback carries the registry ID because the values
// of all interfaces arrive at the same method.
void RemoteService::scheduleDevice(const SessionPtr &session, uint64_t id, HidDevice &device) {
    std::vector<platform::HidElementMatch> matching;
    for (const platform::HidElement &element : HIDProperties::buttonElements(device)) {
        matching.push_back({HidElementType::inputButton, element.usagePage, element.usage});
    }
    device.setInputValueMatching(std::move(matching));
    std::weak_ptr<HIDSession> weak = session;
    device.setInputValueCallback([weak, id](platform::HidResult result, const platform::HidValue &value) {
        SessionPtr alive = weak.lock();
        if (!alive) return;
        if (auto owner = alive->owner.lock()) owner->service->receiveValue(alive, id, result, value);
    });
}

bool RemoteService::systemSeesButtons() const {
    if (!session_) return false;
    for (uint64_t id : session_->opened) {
        if (session_->exclusive.contains(id)) continue;
        auto found = session_->devices.find(id);
        if (found == session_->devices.end()) continue;
        // An absent property counts as reaching the system. If 5 and 6 are open and 5 is seized,
        // the answer depends on 6.
        if (HIDProperties::number(*found->second, Keys::inputReachesSystem).value_or(1) != 0) return true;
    }
    return false;
}

bool RemoteService::currentExclusive() const {
    return !captureFailed_ && session_ && session_->allOpenedSeized();
}

void RemoteService::receiveValue(const SessionPtr &session, uint64_t id, platform::HidResult result,
                                 const platform::HidValue &value) {
    if (!isCurrent(session)) return;
    // Checked before the value is used, so a permission lost between two timer ticks ends the
    // capture at the next input instead of passing it on.
    if (permissionsMissing()) {
        errorMessage_ = msg("遥控器所需权限已失效，请重新授权后重试");
        const uint64_t generation = tearDown();
        if (generation == generation_) publish();
        return;
    }
    // A read error on one interface moves all of them to shared mode; the value that came with it
    // is dropped.
    if (result != 0) {
        errorMessage_ = msg("遥控器输入失败（", result, "）");
        captureFailed_ = true;
        fallBackToMonitoring(session);
        if (isCurrent(session)) publish();
        return;
    }
    // Drops a late value from an interface that has been closed or removed since.
    if (!session->opened.contains(id)) return;
    if (value.element.type != HidElementType::inputButton) return;
    auto button = HIDButtonDecoder::button(value.element.usagePage, value.element.usage);
    if (!button) return;
    // State is kept per interface and element. No transition means that the merged state of the
    // button did not change, so nothing is reported.
    auto transition = inputState_.update(id, value.element.cookie, *button, value.integerValue != 0);
    if (!transition) return;
    if (auto callback = onInput) {
        // Raised just for the duration of the callback, and never for a release, so
        // edgeWasExpressed answers for the press being delivered.
        edgeExpressed_ = value.expressed && *transition == ButtonTransition::pressed;
        callback(*button, *transition, currentExclusive());
        edgeExpressed_ = false;
    }
}

// Reopens the interfaces without seizing them after a failure. Everything is closed first, and
// held buttons are reported released because a closed interface can no longer deliver their
// release.
void RemoteService::fallBackToMonitoring(const SessionPtr &session) {
    // Works on a copy that also holds the devices, so closing cannot affect the iteration.
    std::vector<std::pair<uint64_t, DevicePtr>> devices(session->devices.begin(), session->devices.end());
    for (const auto &[id, device] : devices) session->closeDevice(id);
    std::set<RemoteButton> released = inputState_.reset();
    reportReleased(released, [&] { return isCurrent(session); });
    if (!isCurrent(session)) return;
    // The callbacks above may have removed interfaces or captured new ones.
    for (const auto &[id, device] : session->devices) {
        if (session->opened.contains(id) || !HIDProperties::hasButtonInput(*device)) continue;
        // An interface that fails here too stays listed and counted but unopened, and the existing
        // error message remains.
        if (device->open(HidDevice::OpenOption::shared) != 0) continue;
        session->opened.insert(id);
        scheduleDevice(session, id, *device);
    }
}

// Closes the interface before forgetting it, then releases the buttons that it alone was holding
// down.
void RemoteService::removeDevice(const SessionPtr &session, const DevicePtr &device) {
    if (!isCurrent(session)) return;
    const uint64_t id = device->registryEntryID();
    if (!session->devices.contains(id)) return;
    session->closeDevice(id);
    session->devices.erase(id);
    std::set<RemoteButton> released = inputState_.remove(id);
    // With the last interface gone the session stays open but forgets its choice, so a different
    // remote may be captured next and seizing is tried afresh.
    if (session->devices.empty()) {
        selectedPhysicalID_.reset();
        selectedRemoteModel_.reset();
        name_.reset();
        errorMessage_.reset();
        captureFailed_ = false;
    }
    reportReleased(released, [&] { return isCurrent(session); });
    if (!isCurrent(session)) return;
    publish();
    // Tested again because the status callback may have replaced the session or an interface may
    // have come back; a disconnect is then no longer true.
    if (isCurrent(session) && session->devices.empty()) {
        if (auto callback = onDisconnect) callback();
    }
}

// Runs on each timer tick. The tear-down cancels the timer, so a lost permission is published
// once.
void RemoteService::checkPermissions(uint64_t generation) {
    if (generation != generation_ || !session_) return;
    if (!permissionsMissing()) return;
    errorMessage_ = msg("遥控器所需权限已失效，请重新授权后重试");
    const uint64_t next = tearDown();
    if (next == generation_) publish();
}

// The mode is kept, so retry or setMode with the same mode captures again after waking.
void RemoteService::willSleep(uint64_t generation) {
    if (generation != generation_) return;
    const uint64_t next = tearDown();
    if (next == generation_) publish();
}

RemoteStatus RemoteService::status() const {
    RemoteStatus status;
    status.name = name_;
    status.errorMessage = errorMessage_;
    status.detectedModel = selectedRemoteModel_;
    if (session_) {
        status.interfaceCount = static_cast<int>(session_->devices.size());
        status.isExclusive = currentExclusive();
        if (!session_->devices.empty()) {
            if (selectedRemoteModel_) status.generation = selectedRemoteModel_->generation();
            // The first interface can stand for the others, since they share one physical ID.
            status.bluetoothAddress =
                HIDProperties::text(*session_->devices.begin()->second, Keys::serialNumber);
        }
    }
    return status;
}

void RemoteService::publish() {
    // The callback is copied because it may replace itself while running. It may also re-enter, so
    // callers must recheck the session before further work.
    if (auto callback = onStatus) callback(status());
}

} // namespace kestrovane
