#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/services/bluetooth/BluetoothService.h"

namespace kestrovane {

// Kestrovane's own Bluetooth report program, which reads BlueZ (and UPower for the power report)
// and prints the report the status service parses.
inline constexpr std::string_view bluetoothReportProgramName = "kestrovane-bluetooth-report";

// The program next to the running executable, else the one in the build tree; none if neither
// exists.
std::optional<std::filesystem::path> locateBluetoothReportProgram();
// The same search, starting from `executableFolder` in place of the running executable's folder.
std::optional<std::filesystem::path> locateBluetoothReportProgram(const std::filesystem::path &executableFolder);

// The service's two commands for that program.
BluetoothCommand bluetoothReportCommand(const std::filesystem::path &program);
BluetoothCommand bluetoothPowerReportCommand(const std::filesystem::path &program);

} // namespace kestrovane
