/*
 * Simulates a HID stack in memory: the system holds the devices present, managers see those that
 * fit their matching, and a test pushes arrivals, removals and input values through. A manager
 * shares its ManagerState with the system, which keeps only a weak pointer, so connect and
 * disconnect reach open managers and pass over destroyed ones. Opening a manager announces
 * nothing; devices already present are found through copyDevices. Devices, managers and the
 * factory refer to the system without owning it, so it must outlive them.
 */
#include "support/FakeHid.h"

#include <algorithm>

namespace kestrovane::testing {

using platform::HidDevice;
using platform::HidElement;
using platform::HidElementType;
using platform::HidResult;

// --- FakeHidDevice

FakeHidDevice::FakeHidDevice(FakeHidSystem &system, uint64_t registryEntryID)
    : id(registryEntryID), system_(system) {}

platform::HidProperty FakeHidDevice::property(std::string_view key) const {
    auto found = properties.find(key);
    return found == properties.end() ? platform::HidProperty{} : found->second;
}

// The attempt is logged whatever its result, and 0 means success. A failed open leaves the flags
// as they were, so a device open as shared stays so when a seize is refused.
HidResult FakeHidDevice::open(OpenOption option) {
    const bool seize = option == OpenOption::seize;
    system_.log.push_back("open " + std::to_string(id) + (seize ? " seize" : " shared"));
    HidResult result = seize ? seizeOpenResult : sharedOpenResult;
    if (result == 0) {
        open_ = true;
        seized_ = seize;
    }
    return result;
}

// Matching and callback survive a close, so values flow again after a reopen without setting them
// anew.
void FakeHidDevice::close() {
    system_.log.push_back("close " + std::to_string(id));
    open_ = false;
    seized_ = false;
}

void FakeHidDevice::setInputValueMatching(std::vector<platform::HidElementMatch> matching) {
    matching_ = std::move(matching);
}

void FakeHidDevice::setInputValueCallback(InputValueCallback callback) {
    // Remembers the latest real callback even after it is cleared, and must copy before the move
    // below empties the argument.
    if (callback) lastCallback_ = callback;
    callback_ = std::move(callback);
}

// Returns whether the callback ran. A closed device or a missing callback gives false.
bool FakeHidDevice::deliver(HidResult result, const platform::HidValue &value) {
    if (!open_ || !callback_) return false;
    // Only successful values are filtered; an error reaches the callback whatever the matching
    // says.
    if (result == 0) {
        // Type, usage page and usage must all agree with one entry. An empty list lets no value
        // through, the opposite of a manager's empty matching.
        bool matches = std::any_of(matching_.begin(), matching_.end(), [&](const auto &m) {
            return m.type == value.element.type && m.usagePage == value.element.usagePage &&
                   m.usage == value.element.usage;
        });
        if (!matches) return false;
    }
    // A copy: the callback may clear itself or close the device.
    InputValueCallback callback = callback_;
    callback(result, value);
    return true;
}

bool FakeHidDevice::sendValue(const HidElement &element, int64_t value, bool expressed) {
    return deliver(0, platform::HidValue{element, value, expressed});
}

// Uses the first listed element with this page and usage, whatever its type. If none is listed it
// makes up a button, which still has to pass the matching in deliver.
bool FakeHidDevice::sendUsage(uint32_t usagePage, uint32_t usage, int64_t value, bool expressed) {
    for (const HidElement &element : elementList) {
        if (element.usagePage == usagePage && element.usage == usage) return sendValue(element, value, expressed);
    }
    return sendValue(HidElement{HidElementType::inputButton, usagePage, usage, usage}, value, expressed);
}

bool FakeHidDevice::sendError(HidResult result) { return deliver(result, platform::HidValue{}); }

// --- FakeHidManager

struct FakeHidSystem::ManagerState {
    std::vector<platform::HidDeviceMatch> matching;
    platform::HidManager::DeviceCallback matchingCallback;
    platform::HidManager::DeviceCallback removalCallback;
    bool open = false;
    // Devices this manager has announced or listed. Only these are reported on removal and closed
    // along with the manager.
    std::vector<std::shared_ptr<FakeHidDevice>> known;

    bool fits(const FakeHidDevice &device) const {
        // With no matching set, a manager accepts every device.
        if (matching.empty()) return true;
        auto number = [&](std::string_view key) -> int64_t {
            platform::HidProperty value = device.property(key);
            auto *n = std::get_if<int64_t>(&value);
            // A property that is absent or not an integer counts as -1, so it fails against
            // ordinary non-negative IDs.
            return n ? *n : -1;
        };
        return std::any_of(matching.begin(), matching.end(), [&](const platform::HidDeviceMatch &m) {
            // All three numbers have to agree within one entry; a vendor from one entry and a
            // product from another do not combine.
            return number(platform::HidKeys::vendorIDSource) == m.vendorIDSource &&
                   number(platform::HidKeys::vendorID) == m.vendorID &&
                   number(platform::HidKeys::productID) == m.productID;
        });
    }
    bool knows(const FakeHidDevice &device) const {
        // Compares addresses, so two devices with equal IDs remain distinct.
        return std::any_of(known.begin(), known.end(), [&](const auto &d) { return d.get() == &device; });
    }
};

class FakeHidManager final : public platform::HidManager {
public:
    FakeHidManager(FakeHidSystem &system, std::shared_ptr<FakeHidSystem::ManagerState> state)
        : system_(system), state_(std::move(state)) {}
    ~FakeHidManager() override {
        // A manager already closed is not closed again, which keeps a second manager.close out of
        // the log.
        if (state_->open) close();
    }

    void setDeviceMatching(std::vector<platform::HidDeviceMatch> matching) override {
        // The system's copy outlives the manager and lets a test see what was asked for; it is
        // taken before the move.
        system_.lastMatching = matching;
        state_->matching = std::move(matching);
    }
    void setDeviceMatchingCallback(DeviceCallback callback) override {
        // Clearing does not erase the system's copy, so a test can still call a callback after its
        // manager has dropped it.
        if (callback) system_.lastMatchingCallback = callback;
        state_->matchingCallback = std::move(callback);
    }
    void setDeviceRemovalCallback(DeviceCallback callback) override {
        if (callback) system_.lastRemovalCallback = callback;
        state_->removalCallback = std::move(callback);
    }
    HidResult open() override {
        system_.log.push_back("manager.open");
        // On failure the manager stays closed, so it lists no devices and gets no arrivals.
        if (system_.managerOpenResult != 0) return system_.managerOpenResult;
        state_->open = true;
        return 0;
    }
    std::vector<std::shared_ptr<HidDevice>> copyDevices() const override {
        std::vector<std::shared_ptr<HidDevice>> result;
        if (!state_->open) return result;
        for (const auto &device : system_.present_) {
            if (!state_->fits(*device)) continue;
            // Listing a device registers it, which is what makes a later disconnect report its
            // removal. The method is const, but the shared state it points to is not.
            if (!state_->knows(*device)) state_->known.push_back(device);
            result.push_back(device);
        }
        return result;
    }
    void close() override {
        system_.log.push_back("manager.close");
        state_->open = false;
        // The callbacks go before the devices are closed, and the log shows manager.close ahead of
        // each device's own close line.
        state_->matchingCallback = nullptr;
        state_->removalCallback = nullptr;
        for (const auto &device : state_->known) {
            // Devices closed earlier by their user are skipped, so they get no second close entry.
            if (device->isOpen()) device->close();
        }
        state_->known.clear();
    }

private:
    FakeHidSystem &system_;
    std::shared_ptr<FakeHidSystem::ManagerState> state_;
};

// --- FakeHidSystem

FakeHidSystem::FakeHidSystem() = default;
FakeHidSystem::~FakeHidSystem() = default;

// The device is only built here; managers do not see it until connect is called. A missing serial
// or product name leaves that property unset rather than blank.
std::shared_ptr<FakeHidDevice> FakeHidSystem::makeDevice(uint64_t id, std::optional<std::string> serial,
                                                         std::vector<uint32_t> consumerUsages,
                                                         int64_t source, int64_t vendor, int64_t product,
                                                         std::optional<std::string> productName) {
    auto device = std::make_shared<FakeHidDevice>(*this, id);
    device->properties[std::string(platform::HidKeys::vendorIDSource)] = source;
    device->properties[std::string(platform::HidKeys::vendorID)] = vendor;
    device->properties[std::string(platform::HidKeys::productID)] = product;
    device->properties[std::string(platform::HidKeys::transport)] = std::string("Bluetooth");
    if (serial) device->properties[std::string(platform::HidKeys::serialNumber)] = *serial;
    if (productName) device->properties[std::string(platform::HidKeys::product)] = *productName;
    for (uint32_t usage : consumerUsages) {
        // The last field is made distinct per usage: 0xE9 gives 0x10E9.
        device->elementList.push_back(HidElement{HidElementType::inputButton, 0x0C, usage, 0x1000 + usage});
    }
    return device;
}

std::function<std::unique_ptr<platform::HidManager>()> FakeHidSystem::factory() {
    return [this]() -> std::unique_ptr<platform::HidManager> {
        auto state = std::make_shared<ManagerState>();
        // The weak pointer lets the state die with its manager, so openManagers counts only live
        // ones that are open.
        managers_.push_back(state);
        ++managersCreated_;
        return std::make_unique<FakeHidManager>(*this, std::move(state));
    };
}

int FakeHidSystem::openManagers() const {
    int count = 0;
    for (const auto &weak : managers_) {
        if (auto state = weak.lock(); state && state->open) ++count;
    }
    return count;
}

void FakeHidSystem::forEachOpenManager(const std::function<void(ManagerState &)> &action) {
    // Callbacks may create managers, which would grow the list during the loop. The copy keeps the
    // walk valid, and a manager created meanwhile is not visited.
    std::vector<std::weak_ptr<ManagerState>> snapshot = managers_;
    for (const auto &weak : snapshot) {
        // The locked pointer keeps the state alive even if the callback destroys its manager.
        // Openness is tested at each turn, so a manager closed by an earlier callback is skipped.
        auto state = weak.lock();
        if (state && state->open) action(*state);
    }
}

void FakeHidSystem::connect(const std::shared_ptr<FakeHidDevice> &device) {
    present_.push_back(device);
    forEachOpenManager([&](ManagerState &manager) {
        if (!manager.fits(*device)) return;
        // Registered before the callback, so a disconnect made from inside the handler already
        // reports the removal.
        if (!manager.knows(*device)) manager.known.push_back(device);
        // Runs a copy, because a handler that closes the manager clears the stored callback while
        // it is running.
        if (auto callback = manager.matchingCallback) callback(device);
    });
}

// Announces a device again without adding it to the present or known devices, for testing repeated
// arrivals.
void FakeHidSystem::rematch(const std::shared_ptr<FakeHidDevice> &device) {
    forEachOpenManager([&](ManagerState &manager) {
        if (!manager.fits(*device)) return;
        if (auto callback = manager.matchingCallback) callback(device);
    });
}

void FakeHidSystem::disconnect(const std::shared_ptr<FakeHidDevice> &device) {
    // The device leaves the present list before the callbacks run, so copyDevices called inside a
    // handler no longer returns it.
    std::erase(present_, device);
    forEachOpenManager([&](ManagerState &manager) {
        // A manager that neither announced nor listed the device hears nothing of its removal.
        if (!manager.knows(*device)) return;
        // Once forgotten, the device is not closed by the manager's close; disconnect leaves it
        // open if it was open, so the removal handler has to close it.
        std::erase(manager.known, device);
        if (auto callback = manager.removalCallback) callback(device);
    });
}

} // namespace kestrovane::testing
