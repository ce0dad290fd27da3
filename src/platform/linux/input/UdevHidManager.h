#pragma once

#include <memory>

#include "platform/HidManager.h"

namespace kestrovane::platform {

// HID interfaces as evdev nodes, and the Siri Remotes whose reports the kernel makes no input
// events of as their hidraw nodes: libudev lists the "input" and "hidraw" subsystems when the
// manager opens and its monitor, watched on the main loop, reports nodes that come and go. Each node
// whose vendor numbers fit the matching is one device.
class UdevHidManager final : public HidManager {
public:
    UdevHidManager();
    ~UdevHidManager() override;
    UdevHidManager(const UdevHidManager &) = delete;
    UdevHidManager &operator=(const UdevHidManager &) = delete;

    void setDeviceMatching(std::vector<HidDeviceMatch> matching) override;
    void setDeviceMatchingCallback(DeviceCallback callback) override;
    void setDeviceRemovalCallback(DeviceCallback callback) override;
    HidResult open() override;
    std::vector<std::shared_ptr<HidDevice>> copyDevices() const override;
    void close() override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace kestrovane::platform
