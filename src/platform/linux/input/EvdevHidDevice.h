#pragma once

#include <functional>
#include <memory>

#include "platform/HidManager.h"
#include "platform/linux/input/EvdevReader.h"
#include "platform/linux/input/NodeWatch.h"
#include "platform/linux/input/UdevHidProperties.h"

struct KREvdevShare;

namespace kestrovane::platform {

// One evdev node as a HID interface. The node is read through the process's node share (one
// reader per node), so a node that also carries the touch surface feeds the touch provider as
// well, even while seized; what the share delivers is decoded on the main loop.
class EvdevHidDevice final : public HidDevice, public std::enable_shared_from_this<EvdevHidDevice> {
public:
    explicit EvdevHidDevice(EvdevNodeInfo info);
    ~EvdevHidDevice() override;
    EvdevHidDevice(const EvdevHidDevice &) = delete;
    EvdevHidDevice &operator=(const EvdevHidDevice &) = delete;

    const EvdevNodeInfo &info() const { return info_; }
    bool isOpen() const { return share_ != nullptr; }
    // Runs when a read finds the node gone; the manager turns it into a removal.
    std::function<void()> onGone;

    uint64_t registryEntryID() const override { return info_.registryEntryID; }
    HidProperty property(std::string_view key) const override { return info_.property(key); }
    std::vector<HidElement> elements() const override { return info_.elements; }
    HidResult open(OpenOption option) override;
    void close() override;
    void setInputValueMatching(std::vector<HidElementMatch> matching) override;
    void setInputValueCallback(InputValueCallback callback) override;
    void setExpressLane(std::shared_ptr<InputExpressLane> lane) override { lane_ = std::move(lane); }

    // Decodes what the share delivered so far; the main loop calls it when the inbox rings.
    void readAvailable();

    struct Inbox;

private:
    EvdevNodeInfo info_;
    std::shared_ptr<InputExpressLane> lane_;
    std::unique_ptr<Inbox> inbox_;
    KREvdevShare *share_ = nullptr;
    EvdevReader reader_;
    NodeBellWatch watch_;
    uint64_t openEpoch_ = 0;   // advanced by every open and close
    HidValueFilter filter_;
};

} // namespace kestrovane::platform
