/*
 * Keeps a table of HID devices keyed by sysfs path, filled by a listing in open and kept current
 * by a udev monitor that a Qt notifier drains on the main loop. Both routes go through consider,
 * which skips paths already in the table. Only the monitor's route runs the matching callback, so
 * devices found while opening are fetched with copyDevices. The matching is read as each node is
 * considered and must be set before open. A node that goes leaves through remove, whether udev or
 * the device's own onGone tells of it first.
 */
#include "platform/linux/input/UdevHidManager.h"

#include <cerrno>
#include <map>
#include <string>

#include <libudev.h>

#include <QSocketNotifier>

#include "platform/linux/input/EvdevHidDevice.h"
#include "platform/linux/input/HidrawHidDevice.h"
#include "platform/linux/input/UdevHidProperties.h"

namespace kestrovane::platform {

// Held by shared pointer so that receive can keep it alive through a callback, while the notifier
// and the devices hold only weak references that fail quietly once it is gone.
struct UdevHidManager::State : std::enable_shared_from_this<UdevHidManager::State> {
    std::vector<HidDeviceMatch> matching;
    DeviceCallback matchingCallback;
    DeviceCallback removalCallback;
    udev *context = nullptr;
    udev_monitor *monitor = nullptr;
    QSocketNotifier *notifier = nullptr;
    bool open = false;
    // A device and how to cut its link back to this manager, by sysfs path.
    struct Entry {
        std::shared_ptr<HidDevice> device;
        // The table knows a device only as HidDevice, while onGone is set on the concrete type;
        // this closure remembers that type so the link can be cleared.
        std::function<void()> detach;
    };
    std::map<std::string, Entry> devices;

    ~State() { close(); }

    // Drops the callbacks but keeps the matching, so a reopened manager needs its callbacks set
    // again. May run more than once: every pointer is null after the first pass, and the
    // destructors and a failed open rely on that.
    void close() {
        open = false;
        matchingCallback = nullptr;
        removalCallback = nullptr;
        if (notifier != nullptr) {
            // Goes quiet before the monitor is released, because that closes the descriptor the
            // notifier watches.
            notifier->setEnabled(false);
            notifier->deleteLater();   // may run inside the notifier's own signal
            notifier = nullptr;
        }
        if (monitor != nullptr) monitor = udev_monitor_unref(monitor);
        if (context != nullptr) context = udev_unref(context);
        // The table is emptied before any device closes, so a call that comes back in meanwhile
        // finds no entries to touch.
        auto closing = std::move(devices);
        devices.clear();
        for (auto &[path, entry] : closing) {
            entry.detach();
            entry.device->close();
        }
    }

    template <typename Device>
    std::shared_ptr<HidDevice> add(const std::string &path, std::shared_ptr<Device> device) {
        // Weak, as the state owns the device and the device owns this closure; a shared pointer
        // would make a cycle that neither side could leave.
        std::weak_ptr<State> weak = weak_from_this();
        device->onGone = [weak, path] {
            if (auto state = weak.lock()) state->remove(path);
        };
        Device *raw = device.get();
        // The raw pointer stays valid because the entry holding the closure also owns the device.
        devices.emplace(path, Entry{device, [raw] { raw->onGone = nullptr; }});
        return device;
    }

    // Adds an evdev node, or the hidraw node of a remote read as raw reports, that fits the
    // matching; returns it when it is new.
    std::shared_ptr<HidDevice> consider(udev_device *node) {
        const char *syspath = udev_device_get_syspath(node);
        if (syspath == nullptr || devices.contains(syspath)) return nullptr;
        const char *subsystem = udev_device_get_subsystem(node);
        if (subsystem != nullptr && std::string_view(subsystem) == "hidraw") {
            auto hidraw = UdevHidProperties::readHidraw(node);
            if (!hidraw || !hidraw->first.matches(matching)) return nullptr;
            return add(syspath, std::make_shared<HidrawHidDevice>(std::move(hidraw->first), hidraw->second));
        }
        auto info = UdevHidProperties::read(node);
        if (!info || !info->matches(matching)) return nullptr;
        return add(syspath, std::make_shared<EvdevHidDevice>(std::move(*info)));
    }

    // A second report for the same path, say from udev after onGone, finds nothing and returns, so
    // the removal callback runs once per entry.
    void remove(const std::string &syspath) {
        auto found = devices.find(syspath);
        if (found == devices.end()) return;
        // This copy keeps the device alive after the erase. The callback therefore sees a table
        // without the device, and gets it before it is closed.
        Entry entry = found->second;
        devices.erase(found);
        entry.detach();
        // Called through a copy, since the callback may close the manager and so clear the member
        // while it runs.
        if (auto callback = removalCallback) callback(entry.device);
        entry.device->close();
    }

    void receive() {
        std::shared_ptr<State> self = shared_from_this();   // a callback may drop the manager
        // Drains everything queued until the monitor has no more to give. Both conditions are
        // tested on each turn because a callback may have closed the manager and released the
        // monitor.
        while (open && monitor != nullptr) {
            udev_device *node = udev_monitor_receive_device(monitor);
            if (node == nullptr) return;
            // Points into the node's own memory, so it is used only before the unref below.
            // Actions other than add and remove are ignored.
            std::string_view action = udev_device_get_action(node) ? udev_device_get_action(node) : "";
            if (action == "add") {
                if (auto device = consider(node)) {
                    if (auto callback = matchingCallback) callback(device);
                }
            } else if (action == "remove") {
                if (const char *syspath = udev_device_get_syspath(node)) remove(syspath);
            }
            udev_device_unref(node);
        }
    }

    // The name pattern matters for "input", whose subsystem also holds the parent "inputN"
    // devices; "event*" leaves only the evdev nodes.
    void enumerate(const char *subsystem, const char *sysname) {
        udev_enumerate *list = udev_enumerate_new(context);
        if (list == nullptr) return;
        udev_enumerate_add_match_subsystem(list, subsystem);
        udev_enumerate_add_match_sysname(list, sysname);
        udev_enumerate_scan_devices(list);
        udev_list_entry *entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(list)) {
            udev_device *node = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            // A node may vanish between the scan and this lookup.
            if (node == nullptr) continue;
            // The result is dropped on purpose: devices listed here are announced by no callback.
            consider(node);
            udev_device_unref(node);
        }
        udev_enumerate_unref(list);
    }
};

UdevHidManager::UdevHidManager() : state_(std::make_shared<State>()) {}

// Closes explicitly, because a receive in progress may hold the state beyond the manager's life.
UdevHidManager::~UdevHidManager() { state_->close(); }

// Applies to nodes considered from now on; devices already in the table are not tested again.
void UdevHidManager::setDeviceMatching(std::vector<HidDeviceMatch> matching) {
    state_->matching = std::move(matching);
}

void UdevHidManager::setDeviceMatchingCallback(DeviceCallback callback) {
    state_->matchingCallback = std::move(callback);
}

void UdevHidManager::setDeviceRemovalCallback(DeviceCallback callback) {
    state_->removalCallback = std::move(callback);
}

// Returns 0 on success or when already open, otherwise an errno value; where libudev left errno at
// 0, a fixed code stands in so a failure never reads as success.
HidResult UdevHidManager::open() {
    State &s = *state_;
    if (s.open) return 0;
    s.context = udev_new();
    if (s.context == nullptr) return errno != 0 ? errno : ENOMEM;
    // The monitor starts before the listing, so a node can't fall between the two; a node seen
    // by both is recognised by its path.
    s.monitor = udev_monitor_new_from_netlink(s.context, "udev");
    if (s.monitor == nullptr) {
        HidResult error = errno != 0 ? errno : EIO;
        s.close();
        return error;
    }
    if (udev_monitor_filter_add_match_subsystem_devtype(s.monitor, "input", nullptr) < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(s.monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(s.monitor) < 0) {
        HidResult error = errno != 0 ? errno : EIO;
        s.close();
        return error;
    }
    s.notifier = new QSocketNotifier(udev_monitor_get_fd(s.monitor), QSocketNotifier::Read);
    std::weak_ptr<State> weak = state_;
    QObject::connect(s.notifier, &QSocketNotifier::activated, s.notifier, [weak] {
        if (auto state = weak.lock()) state->receive();
    });
    s.open = true;
    s.enumerate("input", "event*");
    s.enumerate("hidraw", "hidraw*");
    return 0;
}

// In sysfs path order; the caller shares ownership, so a device outlives its removal from the
// table for as long as the copy is held.
std::vector<std::shared_ptr<HidDevice>> UdevHidManager::copyDevices() const {
    std::vector<std::shared_ptr<HidDevice>> result;
    for (const auto &[path, entry] : state_->devices) result.push_back(entry.device);
    return result;
}

void UdevHidManager::close() { state_->close(); }

} // namespace kestrovane::platform
