#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include <linux/input.h>

#include "platform/HidManager.h"

namespace kestrovane::platform {

using EvdevKeyBits = std::bitset<KEY_CNT>;

struct HidUsage {
    uint32_t page = 0;
    uint32_t usage = 0;
    friend bool operator==(const HidUsage &, const HidUsage &) = default;
};

// Turns one evdev node's events into HID button values, without touching a device.
//
// The kernel's HID layer sends EV_MSC/MSC_SCAN with (usage page << 16 | usage) right before
// the EV_KEY it maps that usage to; that usage is the element. A key without a scan code is
// mapped back through the kernel's own usage-to-key table (see `usageOfKey`). A release is
// always reported with the element of its press, so the two pair up downstream.
class EvdevDecoder {
public:
    // The value a reader thread gives a press whose output it already put out (see
    // `InputExpressLane`); it decodes as a press whose value says so.
    static constexpr int32_t expressedPressValue = 0x4B5201;
    // The value of a SYN_DROPPED a reader queued in place of what it dropped, while the key
    // `code` it already put out a press of was still down: if the key state shows that key down,
    // its press decodes as put out already.
    static constexpr int32_t droppedWhileExpressed(uint16_t code) { return 0x4B520000 | code; }

    // A batch of whole frames whose only event of note is one press or release that carries its
    // scan code: its index in the batch, its usage, and which it is. Anything else (two edges, a
    // dropped frame, a key without its scan code) gives none.
    struct OnlyEdge {
        size_t index = 0;
        HidUsage usage;
        bool pressed = true;
    };
    static std::optional<OnlyEdge> onlyEdge(const input_event *events, size_t count);

    // Appends the values `event` produces: 1 for a press, 0 for a release; auto-repeat is dropped.
    void feed(const input_event &event, std::vector<HidValue> &out);
    // Set once the frame that a SYN_DROPPED started has ended: the caller reads the kernel's key
    // state and hands it to `resync`.
    bool needsResync() const { return resyncPending_; }
    // Releases held keys that are up now and presses known keys that went down meanwhile.
    void resync(const EvdevKeyBits &down, std::vector<HidValue> &out);
    // Forgets everything, as after opening the node again.
    void reset();

    // The usage the kernel maps to `code`, for the keys of remote buttons that stand for one.
    static std::optional<HidUsage> usageOfKey(uint16_t code);
    // Every remote-button usage the kernel may report as `code`.
    static std::vector<HidUsage> usagesOfKey(uint16_t code);
    // A button element whose cookie is (page << 16 | usage): stable for a usage on every node.
    static HidElement element(HidUsage usage);
    // The button elements a node may report, from its key capabilities, one per usage.
    static std::vector<HidElement> elements(const EvdevKeyBits &keys);
    // The key capability bitmap as sysfs prints it: hex words, most significant first.
    static EvdevKeyBits parseCapabilities(std::string_view text);
    // The key state as EVIOCGKEY fills it: bit n of byte n / 8.
    static EvdevKeyBits bitsFromBytes(const uint8_t *bytes, size_t size);

private:
    std::optional<HidElement> elementForKey(uint16_t code, bool release, std::optional<uint32_t> scan) const;

    std::optional<uint32_t> pendingScan_;
    bool dropping_ = false;
    bool resyncPending_ = false;
    std::optional<uint16_t> resyncExpressed_;   // a key whose press is out already, if held at the resync
    std::map<uint16_t, HidElement> held_;          // keys down, with the element of their press
    std::map<uint16_t, HidElement> lastElement_;   // the element each key code last reported
};

} // namespace kestrovane::platform
