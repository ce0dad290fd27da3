#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HidManager.h"

namespace kestrovane::testing {

class FakeHidSystem;

// A scripted HID interface. Properties, elements and open results are set by the test; values
// and read errors are injected at any time and reach the callback synchronously.
class FakeHidDevice final : public platform::HidDevice {
public:
    FakeHidDevice(FakeHidSystem &system, uint64_t registryEntryID);

    // --- script
    uint64_t id;
    std::map<std::string, platform::HidProperty, std::less<>> properties;
    std::vector<platform::HidElement> elementList;
    platform::HidResult sharedOpenResult = 0;
    platform::HidResult seizeOpenResult = 0;

    // --- state
    bool isOpen() const { return open_; }
    bool isSeized() const { return open_ && seized_; }
    bool hasCallback() const { return static_cast<bool>(callback_); }
    const std::vector<platform::HidElementMatch> &matching() const { return matching_; }
    // The last callback ever set, kept after it was cleared, to replay late deliveries.
    const InputValueCallback &lastCallback() const { return lastCallback_; }

    // --- injection; each returns whether the callback ran.
    bool sendValue(const platform::HidElement &element, int64_t value, bool expressed = false);
    // Uses the scripted element of that usage, else a button element whose cookie is the usage.
    // `expressed`: a press whose output the express lane already put out.
    bool sendUsage(uint32_t usagePage, uint32_t usage, int64_t value, bool expressed = false);
    bool sendError(platform::HidResult result);

    // --- platform::HidDevice
    uint64_t registryEntryID() const override { return id; }
    platform::HidProperty property(std::string_view key) const override;
    std::vector<platform::HidElement> elements() const override { return elementList; }
    platform::HidResult open(OpenOption option) override;
    void close() override;
    void setInputValueMatching(std::vector<platform::HidElementMatch> matching) override;
    void setInputValueCallback(InputValueCallback callback) override;

private:
    bool deliver(platform::HidResult result, const platform::HidValue &value);

    FakeHidSystem &system_;
    bool open_ = false;
    bool seized_ = false;
    std::vector<platform::HidElementMatch> matching_;
    InputValueCallback callback_;
    InputValueCallback lastCallback_;
};

// The set of present devices, the managers created over it and a log of calls in order
// ("manager.open", "open 7 seize", "close 7", ...). Connecting and disconnecting are allowed
// at any time, also from inside a callback.
class FakeHidSystem {
public:
    FakeHidSystem();
    ~FakeHidSystem();
    FakeHidSystem(const FakeHidSystem &) = delete;
    FakeHidSystem &operator=(const FakeHidSystem &) = delete;

    // A remote interface: vendor numbers of `source`/`vendor`/`product`, a serial number, the
    // product name and "Bluetooth" as transport, with the given button usages on page 0x0C.
    std::shared_ptr<FakeHidDevice> makeDevice(uint64_t id, std::optional<std::string> serial,
                                              std::vector<uint32_t> consumerUsages = {0xE9, 0xEA, 0xCD},
                                              int64_t source = 1, int64_t vendor = 0x4C,
                                              int64_t product = 0x314,
                                              std::optional<std::string> productName = "Siri Remote");

    // Present devices; an open manager whose matching the device fits hears of it.
    void connect(const std::shared_ptr<FakeHidDevice> &device);
    void disconnect(const std::shared_ptr<FakeHidDevice> &device);
    // Reports an already present device to the open managers again.
    void rematch(const std::shared_ptr<FakeHidDevice> &device);

    std::function<std::unique_ptr<platform::HidManager>()> factory();

    platform::HidResult managerOpenResult = 0;
    std::vector<std::string> log;
    // The device matching the last manager was given.
    std::vector<platform::HidDeviceMatch> lastMatching;
    int managersCreated() const { return managersCreated_; }
    int openManagers() const;

    // The last matching and removal callbacks a manager held, kept after close for replays.
    platform::HidManager::DeviceCallback lastMatchingCallback;
    platform::HidManager::DeviceCallback lastRemovalCallback;

    struct ManagerState;

private:
    friend class FakeHidManager;
    void forEachOpenManager(const std::function<void(ManagerState &)> &action);

    std::vector<std::shared_ptr<FakeHidDevice>> present_;
    std::vector<std::weak_ptr<ManagerState>> managers_;
    int managersCreated_ = 0;
};

} // namespace kestrovane::testing
