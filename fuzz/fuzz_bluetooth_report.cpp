// The Bluetooth report and power report are written by other programs: no input may crash the
// parsers, and what parseDevices returns must keep its promises.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "app/services/bluetooth/BluetoothService.h"

using namespace kestrovane;

// Feeds the same bytes to each parser in turn; a broken promise ends in abort, which the fuzzer
// reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    (void)BluetoothService::parsePowerState(text);

    // Decides by length alone, so both outcomes can occur: a 17-character address such as
    // AA:BB:CC:DD:EE:FF gets a model, one of 16 gets none.
    auto lookup = [](std::string_view address) -> std::optional<SiriRemoteIdentity::Model> {
        if (address.size() % 2 == 0) return std::nullopt;
        return SiriRemoteIdentity::Model::a2540;
    };
    auto devices = BluetoothService::parseDevices(text, lookup);
    if (devices) {
        std::set<std::string> identifiers;
        for (size_t i = 0; i < devices->size(); ++i) {
            const auto &device = (*devices)[i];
            if (!identifiers.insert(device.id).second) std::abort();
            if (device.batteryPercent && (*device.batteryPercent < 0 || *device.batteryPercent > 100)) std::abort();
            if (!device.detectedModel || device.generation != device.detectedModel->generation()) std::abort();
            // Only a device that sorts strictly before its predecessor aborts; neighbours that tie
            // may stand in either order.
            if (i > 0 && BluetoothService::precedes(device, (*devices)[i - 1])) std::abort();
        }
        BluetoothService::applyAccessoryPower(text, *devices);
    }

    // Fixed remotes give the power report something to be applied to even when the bytes yield no
    // device list.
    std::vector<BluetoothDevice> remotes{{"A", "Siri Remote", true, {}, {}, {}}, {"B", "Remote", true, {}, {}, {}}};
    BluetoothService::applyAccessoryPower(text, remotes);
    for (const auto &remote : remotes) {
        // A missing percentage passes, as do 0 and 100; 101 or -1 aborts.
        if (remote.batteryPercent && (*remote.batteryPercent < 0 || *remote.batteryPercent > 100)) std::abort();
    }
    return 0;
}
