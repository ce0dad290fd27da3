#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <linux/input.h>

// Real kernel devices for the tests that run in the test VM: HID devices made with uhid, and
// evdev nodes read back directly.
namespace kestrovane::kerneltest {

using namespace std::chrono_literals;

// Polls `done` every 5 ms until it holds or `timeout` passes; whether it held.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout = 10s);

// A HID report descriptor built item by item.
class HidDescriptor {
public:
    HidDescriptor &item(uint8_t prefix, std::initializer_list<uint8_t> data = {});
    // A short item with the smallest size that holds `value` (signed for logical ranges).
    HidDescriptor &value(uint8_t tag, int32_t value);
    HidDescriptor &usagePage(uint16_t page) { return value(0x04, page); }
    HidDescriptor &usage(uint16_t usage) { return value(0x08, usage); }
    HidDescriptor &collection(uint8_t kind) { return item(0xA0, {kind}); }
    HidDescriptor &endCollection() { return item(0xC0); }
    HidDescriptor &reportID(uint8_t id) { return item(0x84, {id}); }
    HidDescriptor &logical(int32_t minimum, int32_t maximum) { return value(0x14, minimum).value(0x24, maximum); }
    HidDescriptor &size(uint8_t bits, uint8_t count) { return value(0x74, bits).value(0x94, count); }
    HidDescriptor &input(uint8_t flags) { return item(0x80, {flags}); }
    const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

struct HidUsageBit {
    uint16_t page;
    uint16_t usage;
};

// An application collection (consumer control) with report `reportID` whose payload has one bit
// per usage, in order; usages of several pages may be mixed.
std::vector<uint8_t> buttonReportDescriptor(uint8_t reportID, std::span<const HidUsageBit> usages);

struct UhidIdentity {
    std::string name;
    std::string uniq;   // the Bluetooth address or serial number; "uniq" in sysfs
    uint16_t bus = BUS_BLUETOOTH;
    uint32_t vendor = 0;
    uint32_t product = 0;
};

// A report request the kernel passed to a uhid device (from HIDIOCSFEATURE, HIDIOCGFEATURE and
// the like on its hidraw node).
struct UhidRequest {
    enum class Kind { setReport, getReport };
    Kind kind;
    uint8_t reportNumber;
    uint8_t reportType;           // UHID_FEATURE_REPORT, UHID_OUTPUT_REPORT or UHID_INPUT_REPORT
    std::vector<uint8_t> data;    // what was written, report ID first; empty for getReport
};

// The device's answer: 0 or an errno value; for getReport the report, ID first.
struct UhidReply {
    uint16_t error = 0;
    std::vector<uint8_t> data;
};

// A HID device the kernel believes in until it is destroyed. Each one gets a phys text of its own,
// by which its input devices are found.
class UhidDevice {
public:
    UhidDevice(const UhidIdentity &identity, std::span<const uint8_t> descriptor);
    ~UhidDevice();
    UhidDevice(const UhidDevice &) = delete;
    UhidDevice &operator=(const UhidDevice &) = delete;

    bool isCreated() const { return fd_ >= 0; }
    const std::string &phys() const { return phys_; }
    // One input report (report ID first when the descriptor numbers its reports).
    bool send(std::span<const uint8_t> report);
    bool send(std::initializer_list<uint8_t> report) { return send(std::span(report.begin(), report.size())); }
    // Removes the device from the kernel.
    void destroy();

    // From now on a thread of the device's own answers each report request with `answer` (called
    // on that thread), as a device does while another program waits in an ioctl. Without it,
    // requests go unanswered and the kernel gives up on them after 5 s.
    void answerRequests(std::function<UhidReply(const UhidRequest &)> answer);

    // Whether the kernel has bound a HID driver to the device within `timeout`.
    bool waitForDriver(std::chrono::milliseconds timeout = 10s) const;
    // Event nodes (/dev/input/eventN) of this device's input devices, once `count` exist.
    std::vector<std::string> waitForEventNodes(size_t count = 1, std::chrono::milliseconds timeout = 10s) const;
    // The device's folder under /sys/bus/hid/devices, once the kernel has added it.
    std::optional<std::string> sysfsPath() const;
    // The name of the HID driver bound to it, or "" while none is.
    std::string driver() const;
    // The report map the kernel parsed (after any driver's fix-up).
    std::vector<uint8_t> reportMap() const;
    // The device's hidraw node (/dev/hidrawN) once it exists.
    std::optional<std::string> waitForHidrawNode(std::chrono::milliseconds timeout = 10s) const;

private:
    // Reads what the kernel sent to the device (start, open, close) so its queue never fills.
    void drainKernelEvents();
    void answerLoop(std::function<UhidReply(const UhidRequest &)> answer);
    void stopAnswering();

    int fd_ = -1;
    std::string phys_;
    std::thread answering_;
    int wake_ = -1;   // an eventfd that ends the answering thread
};

// A plain reader and writer of one hidraw node, as the program is.
class HidrawNode {
public:
    explicit HidrawNode(const std::string &path);
    ~HidrawNode();
    HidrawNode(const HidrawNode &) = delete;
    HidrawNode &operator=(const HidrawNode &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // The next report (report ID first, whole), or none within `timeout`.
    std::optional<std::vector<uint8_t>> read(std::chrono::milliseconds timeout = 5s);
    // Every report that arrives within `window`.
    std::vector<std::vector<uint8_t>> readFor(std::chrono::milliseconds window);
    // HIDIOCSFEATURE with `report` (ID first): 0, or the errno it failed with.
    int setFeature(std::span<const uint8_t> report);
    int setFeature(std::initializer_list<uint8_t> report) {
        return setFeature(std::span(report.begin(), report.size()));
    }
    // HIDIOCGFEATURE of report `id`: the report (ID first), or the errno it failed with.
    std::variant<std::vector<uint8_t>, int> getFeature(uint8_t id, size_t size = 64);

private:
    int fd_ = -1;
};

// Event nodes of the input devices whose sysfs attribute `name` (e.g. "name", "phys") equals
// `value`, optionally only those created through uinput.
std::vector<std::string> eventNodesWhere(const std::string &attribute, const std::string &value,
                                         bool virtualOnly = false);
std::optional<std::string> waitForEventNode(const std::string &attribute, const std::string &value,
                                            bool virtualOnly = false, std::chrono::milliseconds timeout = 10s);

// A plain reader of one evdev node, as another program on the desktop would be.
class EvdevNode {
public:
    explicit EvdevNode(const std::string &path);
    ~EvdevNode();
    EvdevNode(const EvdevNode &) = delete;
    EvdevNode &operator=(const EvdevNode &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Events until a SYN_REPORT arrives or `timeout` passes; the SYN_REPORT is not included.
    std::vector<input_event> readFrame(std::chrono::milliseconds timeout = 5s);
    // Every event that arrives within `window`, SYN_REPORTs included.
    std::vector<input_event> readFor(std::chrono::milliseconds window);
    // EV_KEY events only, until `count` of them have arrived or `timeout` passes.
    std::vector<input_event> readKeys(size_t count, std::chrono::milliseconds timeout = 5s);
    // The errno of the last read that failed (ENODEV once the device is gone), else 0.
    int lastError() const { return lastError_; }
    std::vector<uint16_t> declaredKeys() const;
    std::vector<uint16_t> keysDown() const;
    std::optional<input_absinfo> absInfo(uint16_t axis) const;

private:
    std::optional<input_event> next(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    int lastError_ = 0;
};

// A graphical session turns the text console's keyboard off (a key typed on the desktop must not
// reach the console behind it). The guest has no session, so its console would take every key a
// test types and echo it inside the timed write: timings of typed keys keep it off meanwhile, as
// under a desktop (interception-tools re-emits the remote's own keys, none of which the console
// types).
class ConsoleKeyboardOff {
public:
    ConsoleKeyboardOff();
    ~ConsoleKeyboardOff();
    ConsoleKeyboardOff(const ConsoleKeyboardOff &) = delete;
    ConsoleKeyboardOff &operator=(const ConsoleKeyboardOff &) = delete;

private:
    int fd_ = -1;
    int mode_ = 0;
};

struct KeyEdge {
    uint16_t code;
    int32_t value;
    friend bool operator==(const KeyEdge &, const KeyEdge &) = default;
};
std::vector<KeyEdge> keyEdges(const std::vector<input_event> &events);

} // namespace kestrovane::kerneltest
