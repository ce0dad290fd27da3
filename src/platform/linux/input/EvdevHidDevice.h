#pragma once

#include <functional>
#include <memory>

#include "platform/HidManager.h"
#include "platform/linux/input/EvdevReader.h"
#include "platform/linux/input/UdevHidProperties.h"

class QSocketNotifier;

namespace kestrovane::platform {

// One evdev node as a HID interface. Its readiness is watched on the main loop while it is open.
class EvdevHidDevice final : public HidDevice, public std::enable_shared_from_this<EvdevHidDevice> {
public:
    explicit EvdevHidDevice(EvdevNodeInfo info, EvdevReader reader = EvdevReader());
    ~EvdevHidDevice() override;
    EvdevHidDevice(const EvdevHidDevice &) = delete;
    EvdevHidDevice &operator=(const EvdevHidDevice &) = delete;

    const EvdevNodeInfo &info() const { return info_; }
    bool isOpen() const { return fd_ >= 0; }
    // Runs when a read finds the node gone; the manager turns it into a removal.
    std::function<void()> onGone;

    uint64_t registryEntryID() const override { return info_.registryEntryID; }
    HidProperty property(std::string_view key) const override { return info_.property(key); }
    std::vector<HidElement> elements() const override { return info_.elements; }
    HidResult open(OpenOption option) override;
    void close() override;
    void setInputValueMatching(std::vector<HidElementMatch> matching) override;
    void setInputValueCallback(InputValueCallback callback) override;

    // Reads what the node has now; the main loop calls it when the descriptor is readable.
    void readAvailable();

private:
    bool matches(const HidElement &element) const;

    EvdevNodeInfo info_;
    EvdevReader reader_;
    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    uint64_t openEpoch_ = 0;   // advanced by every open and close
    std::vector<HidElementMatch> matching_;
    InputValueCallback callback_;
};

} // namespace kestrovane::platform
