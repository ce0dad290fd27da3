#include "platform/linux/input/HidrawHidDevice.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <libudev.h>

#include "platform/InputExpressLane.h"
#include "platform/linux/input/HidReportDescriptor.h"
#include "touch_support/KREvdevNodeShare.h"

namespace kestrovane::platform {

namespace {

constexpr uint32_t consumerPage = 0x0C;

// The usage each button bit stands for, as a standard consumer control would report it.
struct ButtonUsage {
    uint32_t bit;
    uint32_t usage;
};
constexpr std::array<ButtonUsage, KRRemoteButtonCount> buttonUsages{{
    {KRRemoteButtonTV, 0x60},
    {KRRemoteButtonVolumeUp, 0xE9},
    {KRRemoteButtonVolumeDown, 0xEA},
    {KRRemoteButtonPlayPause, 0xCD},
    {KRRemoteButtonSiri, 0x04},
    {KRRemoteButtonBack, 0x40},
    {KRRemoteButtonCenter, 0x41},
    {KRRemoteButtonMute, 0xE2},
}};

HidElement elementOf(size_t index) {
    return {HidElementType::inputButton, consumerPage, buttonUsages[index].usage, static_cast<uint32_t>(index + 1)};
}

const std::array<unsigned char, 2> enableReport{KRRemoteEnableReportID, KRRemoteEnableValue};

} // namespace

// Button bitmaps the reader thread passed on, waiting for the main loop; its eventfd rings for each.
struct HidrawHidDevice::Inbox {
    // A remote changes its buttons a few times a second; beyond this the oldest are dropped, which
    // loses no state since every bitmap is whole.
    static constexpr size_t capacity = 1024;

    Inbox(KRRemoteLayout remoteLayout, std::shared_ptr<InputExpressLane> expressLane)
        : layout(remoteLayout), lane(std::move(expressLane)) {}

    const KRRemoteLayout layout;
    const std::shared_ptr<InputExpressLane> lane;   // fixed for the inbox's life: the reader uses it unlocked
    std::mutex mutex;
    std::deque<uint32_t> bitmaps;
    uint32_t lastQueued = 0;   // reader side: touch reports repeat the bitmap in every frame
    size_t dropped = 0;        // bitmaps pushed out unread, for the lane
    size_t handled = 0;        // main loop: bitmaps handled that the lane has not heard of yet
    size_t droppedLater = 0;   // of them, those the lane said could be handed in later
    size_t handledLater = 0;

    static bool later(uint32_t bitmap) { return (bitmap & laterMark) != 0; }
    // Under the mutex: tells the lane of what was handled and dropped; with `all`, of what waits too.
    void settle(bool all) {
        size_t batches = handled + dropped, handedInLater = handledLater + droppedLater;
        handled = dropped = handledLater = droppedLater = 0;
        if (all) {
            batches += bitmaps.size();
            handedInLater += static_cast<size_t>(std::count_if(bitmaps.begin(), bitmaps.end(), later));
        }
        lane->settle(batches, handedInLater);
    }
    bool ended = false;
    int error = 0;
    NodeBell bell;

    static void receive(void *context, const unsigned char *report, size_t length, double) {
        auto *inbox = static_cast<Inbox *>(context);
        uint32_t buttons = 0;
        if (!KRRemoteReportButtons(inbox->layout, report, length, &buttons)) return;
        // Only this thread changes `lastQueued`.
        uint32_t last;
        {
            std::lock_guard lock(inbox->mutex);
            last = inbox->lastQueued;
        }
        if (buttons == last) return;
        uint32_t queued = buttons;
        InputExpressLane::Arrival arrival;
        if (inbox->lane) {
            // One bit changed alone is one edge.
            std::optional<InputExpressLane::Edge> edge;
            const uint32_t changed = buttons ^ last;
            if ((changed & (changed - 1)) == 0) {
                for (const ButtonUsage &button : buttonUsages) {
                    if (button.bit == changed) edge = InputExpressLane::Edge{{consumerPage, button.usage}, (buttons & changed) != 0};
                }
            }
            arrival = inbox->lane->arrive(edge);
            if (arrival.expressed) queued |= changed << expressedShift;
            if (arrival.handInLater) queued |= laterMark;
        }
        {
            std::lock_guard lock(inbox->mutex);
            inbox->lastQueued = buttons;
            if (inbox->bitmaps.size() == capacity) {
                const uint32_t oldest = inbox->bitmaps.front();
                if (Inbox::later(oldest)) ++inbox->droppedLater;
                inbox->bitmaps.pop_front();
                ++inbox->dropped;
                // A press put out already that the next bitmap still holds must not reach the
                // main loop as a press of its own.
                (inbox->bitmaps.empty() ? queued : inbox->bitmaps.front()) |= oldest & expressedMarks;
            }
            inbox->bitmaps.push_back(queued);
        }
        if (arrival.handInLater) inbox->bell.ringSoon(InputExpressLane::handInDelayMicroseconds);
        else inbox->bell.ring();
    }
    static void end(void *context, int error) {
        auto *inbox = static_cast<Inbox *>(context);
        {
            std::lock_guard lock(inbox->mutex);
            inbox->ended = true;
            inbox->error = error;
        }
        inbox->bell.ring();
    }
};

HidrawHidDevice::HidrawHidDevice(EvdevNodeInfo info, KRRemoteLayout layout)
    : info_(std::move(info)), layout_(layout) {}

HidrawHidDevice::~HidrawHidDevice() { close(); }

std::vector<HidElement> HidrawHidDevice::elements(KRRemoteLayout layout) {
    const uint32_t reported = KRRemoteLayoutButtons(layout);
    std::vector<HidElement> result;
    for (size_t i = 0; i < buttonUsages.size(); i++) {
        if (reported & buttonUsages[i].bit) result.push_back(elementOf(i));
    }
    return result;
}

void HidrawHidDevice::deliverChanges(uint32_t &delivered, uint32_t buttons,
                                     const std::function<bool(const HidValue &)> &sink) {
    const uint32_t expressed = (buttons & expressedMarks) >> expressedShift;
    buttons &= ~(expressedMarks | laterMark);
    for (size_t i = 0; i < buttonUsages.size(); i++) {
        const uint32_t bit = buttonUsages[i].bit;
        if (((buttons ^ delivered) & bit) == 0) continue;
        delivered ^= bit;
        const bool pressed = (buttons & bit) != 0;
        if (!sink(HidValue{elementOf(i), pressed ? 1 : 0, pressed && (expressed & bit) != 0})) return;
    }
}

HidResult HidrawHidDevice::open(OpenOption) {
    close();
    auto inbox = std::make_shared<Inbox>(layout_, lane_);
    if (inbox->bell.fd() < 0) return errno;
    KREvdevShare *share = nullptr;
    if (int error = KRReportShareOpen(info_.devnode.c_str(), enableReport.data(), enableReport.size(),
                                      &Inbox::receive, &Inbox::end, inbox.get(), &share);
        error != 0) {
        return error;
    }
    inbox_ = std::move(inbox);
    share_ = share;
    ++openEpoch_;
    delivered_ = 0;
    std::weak_ptr<HidrawHidDevice> weak = weak_from_this();
    watch_.start(inbox_->bell, [weak] {
        if (auto self = weak.lock()) self->readAvailable();
    });
    return 0;
}

void HidrawHidDevice::close() {
    if (share_ == nullptr) return;
    ++openEpoch_;
    watch_.stop();
    KREvdevShareClose(share_);   // nothing arrives afterwards
    share_ = nullptr;
    if (inbox_->lane) {
        std::lock_guard lock(inbox_->mutex);
        inbox_->settle(true);
    }
    inbox_.reset();
}

void HidrawHidDevice::setInputValueMatching(std::vector<HidElementMatch> matching) {
    filter_.matching = std::move(matching);
}

void HidrawHidDevice::setInputValueCallback(InputValueCallback callback) { filter_.callback = std::move(callback); }

void HidrawHidDevice::readAvailable() {
    if (share_ == nullptr) return;
    // Callbacks may close this device or drop every other reference to it.
    std::shared_ptr<HidrawHidDevice> self = shared_from_this();
    std::shared_ptr<Inbox> inbox = inbox_;
    const uint64_t epoch = openEpoch_;
    inbox->bell.silence();
    for (;;) {
        uint32_t buttons;
        {
            std::lock_guard lock(inbox->mutex);
            if (inbox->bitmaps.empty()) break;
            buttons = inbox->bitmaps.front();
            inbox->bitmaps.pop_front();
            ++inbox->handled;
            if (Inbox::later(buttons)) ++inbox->handledLater;
        }
        deliverChanges(delivered_, buttons, [&](const HidValue &value) {
            if (!filter_.callback || !filter_.passes(value.element)) return true;
            InputValueCallback callback = filter_.callback;
            callback(0, value);
            return openEpoch_ == epoch;
        });
        if (openEpoch_ != epoch) return;
    }
    if (inbox->lane) {
        // Every bitmap read is handled and whatever it changed published: the lane may go on.
        std::lock_guard lock(inbox->mutex);
        inbox->settle(false);
    }
    bool ended;
    int error;
    {
        std::lock_guard lock(inbox->mutex);
        ended = inbox->ended;
        error = inbox->error;
    }
    if (!ended) return;
    if (error == 0 || error == ENODEV) {
        close();
        if (auto gone = onGone) gone();
        return;
    }
    // The share has ended this node; the owner reopens.
    watch_.pause();
    if (auto callback = filter_.callback) callback(error, HidValue{});
}

namespace UdevHidProperties {

uint64_t hidRegistryEntryID(std::string_view hidSysname) {
    const size_t dot = hidSysname.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == hidSysname.size()) return 0;
    uint64_t sequence = 0;
    const char *begin = hidSysname.data() + dot + 1;
    const char *end = hidSysname.data() + hidSysname.size();
    auto [ptr, error] = std::from_chars(begin, end, sequence, 16);
    if (error != std::errc() || ptr != end || sequence >= (uint64_t{1} << 32)) return 0;
    return (uint64_t{1} << 32) + sequence;
}

bool reportMapPassesInput(KRRemoteLayout layout, std::span<const uint8_t> reportMap) {
    const HidReportDeclarations declared = readReportDeclarations(reportMap);
    switch (layout) {
    case KRRemoteLayoutFirstGeneration:
        // Buttons alone come as 0xFC with two data bytes.
        return declared.passesInput(0xFC, 2);
    case KRRemoteLayoutLaterGeneration:
        // Buttons as 0xFB with two data bytes; one finger as 0xFC with eleven.
        return declared.passesInput(0xFB, 2) && declared.passesInput(0xFC, 11);
    case KRRemoteLayoutNone: break;
    }
    return false;
}

namespace {

std::optional<std::string> text(const char *value) {
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// "0005:0000004C:00000266" -> (bus, vendor, product).
std::optional<std::array<uint32_t, 3>> parseHidID(std::string_view id) {
    std::array<uint32_t, 3> numbers{};
    for (size_t i = 0; i < numbers.size(); i++) {
        const size_t colon = id.find(':');
        std::string_view part = i + 1 < numbers.size() ? id.substr(0, colon) : id;
        if (part.empty() || (i + 1 < numbers.size() && colon == std::string_view::npos)) return std::nullopt;
        auto [ptr, error] = std::from_chars(part.data(), part.data() + part.size(), numbers[i], 16);
        if (error != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
        if (i + 1 < numbers.size()) id.remove_prefix(colon + 1);
    }
    return numbers;
}

// sysfs hands out at most a page; a longer read means something else stands there.
std::optional<std::vector<uint8_t>> readReportMap(const std::string &hidSyspath) {
    std::ifstream in(hidSyspath + "/report_descriptor", std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes(4097);
    in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto got = static_cast<size_t>(in.gcount());
    if (got == 0 || got == bytes.size()) return std::nullopt;
    bytes.resize(got);
    return bytes;
}

} // namespace

bool hasInputDevices(const std::string &hidSyspath) {
    std::error_code error;
    std::filesystem::directory_iterator inputs(hidSyspath + "/input", error);
    return !error && inputs != std::filesystem::directory_iterator();
}

std::optional<std::pair<EvdevNodeInfo, KRRemoteLayout>> readHidraw(udev_device *hidrawNode) {
    const char *sysname = udev_device_get_sysname(hidrawNode);
    const char *devnode = udev_device_get_devnode(hidrawNode);
    if (sysname == nullptr || devnode == nullptr || std::string_view(sysname).rfind("hidraw", 0) != 0) {
        return std::nullopt;
    }
    udev_device *hid = udev_device_get_parent_with_subsystem_devtype(hidrawNode, "hid", nullptr);
    if (hid == nullptr) return std::nullopt;
    auto id = parseHidID(text(udev_device_get_property_value(hid, "HID_ID")).value_or(""));
    if (!id) return std::nullopt;
    const auto [bus, vendor, product] = *id;
    const KRRemoteLayout layout = KRRemoteLayoutForDevice(bus, vendor, product);
    if (layout == KRRemoteLayoutNone) return std::nullopt;

    const char *hidSyspath = udev_device_get_syspath(hid);
    if (hidSyspath == nullptr || hasInputDevices(hidSyspath)) return std::nullopt;

    EvdevNodeInfo info;
    info.devnode = devnode;
    if (const char *syspath = udev_device_get_syspath(hidrawNode)) info.syspath = syspath;
    if (const char *name = udev_device_get_sysname(hid)) info.registryEntryID = hidRegistryEntryID(name);
    info.properties[std::string(HidKeys::vendorIDSource)] = int64_t{1};
    info.properties[std::string(HidKeys::transport)] = std::string("Bluetooth");
    info.properties[std::string(HidKeys::vendorID)] = int64_t{vendor};
    info.properties[std::string(HidKeys::productID)] = int64_t{product};
    // The same address text the kernel gives the input devices of a Bluetooth HID device.
    if (auto serial = text(udev_device_get_property_value(hid, "HID_UNIQ"))) {
        info.properties[std::string(HidKeys::serialNumber)] = *serial;
    }
    if (auto name = text(udev_device_get_property_value(hid, "HID_NAME"))) {
        info.properties[std::string(HidKeys::product)] = *name;
    }
    info.properties[std::string(HidKeys::inputReachesSystem)] = int64_t{0};
    auto reportMap = readReportMap(hidSyspath);
    if (reportMap && !reportMapPassesInput(layout, *reportMap)) {
        info.properties[std::string(HidKeys::reportMapDropsInput)] = int64_t{1};
    }
    info.elements = HidrawHidDevice::elements(layout);
    return std::pair{std::move(info), layout};
}

} // namespace UdevHidProperties

} // namespace kestrovane::platform
