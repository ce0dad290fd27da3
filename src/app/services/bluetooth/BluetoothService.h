#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/bluetooth/BluetoothError.h"
#include "app/services/bluetooth/BluetoothProcess.h"
#include "app/services/bluetooth/BluetoothSnapshot.h"
#include "app/services/remote/SiriRemoteIdentity.h"
#include "platform/Scheduler.h"

namespace kestrovane {

// A report tool and its arguments.
struct BluetoothCommand {
    std::string executable;
    std::vector<std::string> arguments;
};

// Answers, on request, which remotes the system knows, which are connected, their battery levels
// and whether the controller is on. One query runs at a time; results reach `onChange` on the main
// thread. Everything here is called on the main thread.
class BluetoothService final {
public:
    using ModelLookup = std::function<std::optional<SiriRemoteIdentity::Model>(std::string_view address)>;
    using RunnerFactory =
        std::function<std::shared_ptr<BluetoothRunner>(const BluetoothCommand &command, double timeout)>;

    static constexpr double defaultTimeout = 8.0;

    std::function<void(const BluetoothSnapshot &)> onChange;

    // `report` prints the Bluetooth report, `powerReport` the accessories' battery lines. Both runs
    // of a query use `timeout`. An empty factory runs real child processes; an empty lookup reads
    // the connected HID devices.
    BluetoothService(platform::Scheduler &scheduler, BluetoothCommand report, BluetoothCommand powerReport,
                     double timeout = defaultTimeout, RunnerFactory makeRunner = {}, ModelLookup modelLookup = {});
    ~BluetoothService();
    BluetoothService(const BluetoothService &) = delete;
    BluetoothService &operator=(const BluetoothService &) = delete;

    // Starts a query unless one is running.
    void refresh();
    // Abandons the running query; its result is never delivered.
    void stop();
    bool isQuerying() const { return operation_ != nullptr; }

    // --- The report's reading; pure except connectedHIDModel. ---

    // "attrib_on" on any controller gives on, "attrib_off" on all gives off, anything else unknown.
    static BluetoothPowerState parsePowerState(std::string_view report);
    // The known remotes, connected first; fails as a whole on a report not in the expected form.
    static std::expected<std::vector<BluetoothDevice>, BluetoothError> parseDevices(std::string_view report,
                                                                                    const ModelLookup &modelLookup);
    // Both of the above from one reading of the report, as the service uses them.
    struct ParsedReport {
        BluetoothPowerState power;
        std::expected<std::vector<BluetoothDevice>, BluetoothError> devices;
    };
    static ParsedReport parseReport(std::string_view report, const ModelLookup &modelLookup);
    // A vendor or product identifier: an integer, a decimal string or a "0x" hexadecimal string.
    // Null or absent input is passed as nullptr.
    static std::optional<int64_t> identifier(const nlohmann::json *value);
    // The model of the HID device attached under `address`, from the kernel's HID devices.
    static std::optional<SiriRemoteIdentity::Model> connectedHIDModel(std::string_view address);
    // The same, reading `hidDevicesFolder` in place of /sys/bus/hid/devices.
    static std::optional<SiriRemoteIdentity::Model> connectedHIDModel(std::string_view address,
                                                                      const std::filesystem::path &hidDevicesFolder);
    // Fills missing battery levels of connected devices from the power report's lines.
    static void applyAccessoryPower(std::string_view powerReport, std::vector<BluetoothDevice> &devices);
    // The order of the device list: connected first, then names (locale-aware, ignoring case, with
    // digit runs by value), then, for names that still tie, bytes of name and identifier.
    static bool precedes(const BluetoothDevice &a, const BluetoothDevice &b);

private:
    struct Inbox;

    static std::expected<std::vector<BluetoothDevice>, BluetoothError>
    devicesIn(const std::optional<nlohmann::json> &report, const ModelLookup &modelLookup);
    using Continuation = std::function<void(BluetoothService &, BluetoothOutput)>;

    void launch(const BluetoothCommand &command, Continuation next);
    void receiveReport(int64_t generation, BluetoothOutput output);
    void receivePowerReport(int64_t generation, std::vector<BluetoothDevice> devices, BluetoothPowerState power,
                            BluetoothOutput output);
    void finish(int64_t generation, std::vector<BluetoothDevice> devices, BluetoothPowerState power);
    void publish(int64_t generation, const BluetoothSnapshot &snapshot);

    std::shared_ptr<Inbox> inbox_;
    BluetoothCommand report_;
    BluetoothCommand powerReport_;
    double timeout_;
    RunnerFactory makeRunner_;
    ModelLookup modelLookup_;
    std::shared_ptr<BluetoothRunner> operation_;
    int64_t generation_ = 0;
};

} // namespace kestrovane
