#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/HidManager.h"
#include "platform/linux/input/NodeWatch.h"
#include "platform/linux/input/UdevHidProperties.h"
#include "touch_support/KRSiriRemoteReports.h"

struct KREvdevShare;

namespace kestrovane::platform {

// A Siri Remote read through its hidraw node: the remote's report map is vendor-defined, so the
// kernel makes no input events of it and its reports are decoded here. The node is read through the
// process's node share (one reader per node, which also feeds the touch provider); the reader thread
// writes the enable report after each open and passes on only changes of the button bitmap, which
// the main loop turns into one value per button element.
class HidrawHidDevice final : public HidDevice, public std::enable_shared_from_this<HidrawHidDevice> {
public:
    HidrawHidDevice(EvdevNodeInfo info, KRRemoteLayout layout);
    ~HidrawHidDevice() override;
    HidrawHidDevice(const HidrawHidDevice &) = delete;
    HidrawHidDevice &operator=(const HidrawHidDevice &) = delete;

    const EvdevNodeInfo &info() const { return info_; }
    bool isOpen() const { return share_ != nullptr; }
    // Runs when the node is found gone; the manager turns it into a removal.
    std::function<void()> onGone;

    uint64_t registryEntryID() const override { return info_.registryEntryID; }
    HidProperty property(std::string_view key) const override { return info_.property(key); }
    std::vector<HidElement> elements() const override { return info_.elements; }
    // Both options open the node alike: nothing else ever sees a hidraw remote's buttons.
    HidResult open(OpenOption option) override;
    void close() override;
    void setInputValueMatching(std::vector<HidElementMatch> matching) override;
    void setInputValueCallback(InputValueCallback callback) override;
    void setExpressLane(std::shared_ptr<InputExpressLane> lane) override { lane_ = std::move(lane); }

    // Delivers what the reader passed on so far; the main loop calls it when the inbox rings.
    void readAvailable();

    // The button element of each bit a layout reports, in bit order.
    static std::vector<HidElement> elements(KRRemoteLayout layout);
    // Hands `sink` one value per button whose bit differs between `delivered` and `buttons`, in bit
    // order, updating `delivered` as it goes; stops early when the sink answers false. A bitmap's
    // `expressedMarks` name, shifted by `expressedShift`, the buttons whose press in it the express
    // lane already put out.
    static constexpr unsigned expressedShift = 16;
    static constexpr uint32_t expressedMarks = 0xFFu << expressedShift;
    // Marks a bitmap the express lane said could be handed in later; it carries no button.
    static constexpr uint32_t laterMark = 1u << 30;
    static void deliverChanges(uint32_t &delivered, uint32_t buttons,
                               const std::function<bool(const HidValue &)> &sink);

    struct Inbox;

private:
    EvdevNodeInfo info_;
    KRRemoteLayout layout_;
    std::shared_ptr<InputExpressLane> lane_;
    std::shared_ptr<Inbox> inbox_;
    KREvdevShare *share_ = nullptr;
    NodeBellWatch watch_;
    uint64_t openEpoch_ = 0;   // advanced by every open and close
    uint32_t delivered_ = 0;   // the bitmap the callbacks last heard of
    HidValueFilter filter_;
};

namespace UdevHidProperties {
// Whether the kernel made input devices of a HID device (sysfs folder `hidSyspath`): then it
// understands the report map, and the evdev nodes carry the remote rather than its hidraw node.
bool hasInputDevices(const std::string &hidSyspath);
// A hidraw node of one of the remotes whose reports are decoded here; none for any other node, nor
// for a remote the kernel makes input devices of.
// Properties as for an evdev node, from the HID device's "HID_ID", "HID_NAME" and "HID_UNIQ"; the
// registry entry ID is the HID device's sequence number (the kernel never reuses it) above 2^32,
// apart from every evdev ID. "ReportMapDropsInput" is 1 when the device's report map makes the
// kernel drop reports the remote sends (undeclared IDs, or shorter than declared).
std::optional<std::pair<EvdevNodeInfo, KRRemoteLayout>> readHidraw(udev_device *hidrawNode);
// "0005:004C:0266.000A" -> 2^32 + 10; 0 when the name is not of that form.
uint64_t hidRegistryEntryID(std::string_view hidSysname);
// Whether a layout's reports all pass the kernel with `reportMap`.
bool reportMapPassesInput(KRRemoteLayout layout, std::span<const uint8_t> reportMap);
} // namespace UdevHidProperties

} // namespace kestrovane::platform
