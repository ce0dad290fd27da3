#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/bluetooth/BluetoothProcess.h"
#include "app/services/bluetooth/BluetoothReportProgram.h"
#include "app/services/bluetooth/BluetoothService.h"

using namespace kestrovane;

namespace {

// A report as a household with ten remotes would produce: two controllers, connected and paired
// remotes of every model, identifiers written both ways, battery levels on some.
std::string tenDeviceReport() {
    using Json = nlohmann::json;
    auto hex = [](int value) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
        return std::string(text);
    };
    const int products[] = {0x266, 0x26D, 0x314, 0x315};
    Json controllers = Json::array();
    for (int c = 0; c < 2; ++c) {
        Json connected = Json::array();
        Json idle = Json::array();
        for (int d = 0; d < 5; ++d) {
            const int n = c * 5 + d;
            Json properties = {{"device_address", "aa-bb-cc-dd-ee-" + std::to_string(10 + n)},
                               {"device_vendorID", n % 2 ? Json("0x004C") : Json(76)},
                               {"device_productID", n % 2 ? Json(hex(products[n % 4])) : Json(products[n % 4])},
                               {"device_minorType", "Remote"}};
            if (n % 3 != 0) properties["device_batteryLevelMain"] = std::to_string(40 + n) + "%";
            (d < 2 ? connected : idle).push_back(Json{{"Remote " + std::to_string(10 - n), properties}});
        }
        controllers.push_back({{"controller_properties", {{"controller_state", "attrib_on"}, {"controller_address", "F0:18:98:00:00:01"}}},
                               {"device_connected", connected},
                               {"device_not_connected", idle}});
    }
    return Json{{"SPBluetoothDataType", controllers}}.dump(2);
}

// What the status service does with one report: the power state and the sorted device list.
void BM_BluetoothParseTenDevices(benchmark::State &state) {
    const std::string report = tenDeviceReport();
    const BluetoothService::ModelLookup lookup = [](std::string_view) { return std::optional<SiriRemoteIdentity::Model>(); };
    for (auto _ : state) {
        auto parsed = BluetoothService::parseReport(report, lookup);
        benchmark::DoNotOptimize(parsed);
        if (!parsed.devices || parsed.devices->size() != 10) state.SkipWithError("the report did not parse into ten devices");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * report.size()));
}
BENCHMARK(BM_BluetoothParseTenDevices)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One whole run of our report program as the service starts it, against whatever system bus this
// machine has (none, or one without BlueZ, makes the program exit at once with its failure).
void BM_BluetoothReportProgramRun(benchmark::State &state) {
    auto program = locateBluetoothReportProgram();
    if (!program) {
        state.SkipWithError("kestrovane-bluetooth-report was not built");
        return;
    }
    const BluetoothCommand command = bluetoothReportCommand(*program);
    for (auto _ : state) {
        auto output = BluetoothProcess(command.executable, command.arguments, 8.0).run();
        benchmark::DoNotOptimize(output);
    }
}
BENCHMARK(BM_BluetoothReportProgramRun)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace
