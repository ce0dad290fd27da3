#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrovane::platform {

class InputExpressLane;

// Result of a HID call: 0 on success, otherwise the backend's error number (errno on Linux).
using HidResult = int32_t;

// A device property as the HID layer stores it. Readers decide how to take data versus text.
using HidProperty = std::variant<std::monostate, std::string, std::vector<uint8_t>, int64_t>;

// Property keys every backend fills where it can.
namespace HidKeys {
inline constexpr std::string_view vendorIDSource = "VendorIDSource";   // 1 Bluetooth SIG, 2 USB
inline constexpr std::string_view vendorID = "VendorID";
inline constexpr std::string_view productID = "ProductID";
inline constexpr std::string_view serialNumber = "SerialNumber";       // the address for Bluetooth
inline constexpr std::string_view product = "Product";
inline constexpr std::string_view transport = "Transport";
inline constexpr std::string_view physicalDeviceUniqueID = "PhysicalDeviceUniqueID";
// 0 when the system never sees this interface's input, shared or not (a remote read as raw
// reports); absent or 1 when it does unless the interface is seized.
inline constexpr std::string_view inputReachesSystem = "InputReachesSystem";
// 1 when the kernel drops reports of this interface for want of a fix of its report map.
inline constexpr std::string_view reportMapDropsInput = "ReportMapDropsInput";
} // namespace HidKeys

enum class HidElementType : uint8_t { inputMisc, inputButton, inputAxis, output, feature, collection };

struct HidElement {
    HidElementType type = HidElementType::inputButton;
    uint32_t usagePage = 0;
    uint32_t usage = 0;
    uint32_t cookie = 0;   // stable per element of one device
    friend bool operator==(const HidElement &, const HidElement &) = default;
};

struct HidValue {
    HidElement element;
    int64_t integerValue = 0;
    // A press whose output a reader thread already put out through the express lane.
    bool expressed = false;
};

// One entry of a device's input-value filter.
struct HidElementMatch {
    HidElementType type = HidElementType::inputButton;
    uint32_t usagePage = 0;
    uint32_t usage = 0;
    friend bool operator==(const HidElementMatch &, const HidElementMatch &) = default;
};

// One entry of a manager's device filter; a device matches when all three numbers are equal.
struct HidDeviceMatch {
    uint32_t vendorIDSource = 0;
    uint32_t vendorID = 0;
    uint32_t productID = 0;
    friend bool operator==(const HidDeviceMatch &, const HidDeviceMatch &) = default;
};

// One HID interface of a device. Main thread only. Callbacks run on the main thread and may
// close the device or drop the last reference to it from inside themselves.
class HidDevice {
public:
    enum class OpenOption : uint8_t { shared, seize };
    // (result, value): a result other than 0 reports a failed read; the value is then empty.
    using InputValueCallback = std::function<void(HidResult, const HidValue &)>;

    virtual ~HidDevice() = default;

    // Stable while the device exists; 0 when it cannot be read.
    virtual uint64_t registryEntryID() const = 0;
    virtual HidProperty property(std::string_view key) const = 0;
    virtual std::vector<HidElement> elements() const = 0;

    // Seizing keeps the device's input from everyone else while it is open.
    virtual HidResult open(OpenOption option) = 0;
    virtual void close() = 0;

    // Only values whose element matches one entry reach the callback; an empty list lets none.
    virtual void setInputValueMatching(std::vector<HidElementMatch> matching) = 0;
    // Values arrive while the device is open and a callback is set; nullptr unregisters.
    virtual void setInputValueCallback(InputValueCallback callback) = 0;
    // The lane the next `open` lets its reader put presses out through; backends that read on the
    // main thread have none.
    virtual void setExpressLane(std::shared_ptr<InputExpressLane> lane) { (void)lane; }
};

// Finds devices by vendor numbers and reports their arrival and removal. Main thread only.
class HidManager {
public:
    using DeviceCallback = std::function<void(const std::shared_ptr<HidDevice> &)>;

    virtual ~HidManager() = default;

    virtual void setDeviceMatching(std::vector<HidDeviceMatch> matching) = 0;
    // Devices that appear after `open`; those present at `open` are listed by `copyDevices`.
    virtual void setDeviceMatchingCallback(DeviceCallback callback) = 0;
    virtual void setDeviceRemovalCallback(DeviceCallback callback) = 0;

    virtual HidResult open() = 0;
    virtual std::vector<std::shared_ptr<HidDevice>> copyDevices() const = 0;
    // Stops every callback and closes the devices this manager handed out.
    virtual void close() = 0;
};

} // namespace kestrovane::platform
