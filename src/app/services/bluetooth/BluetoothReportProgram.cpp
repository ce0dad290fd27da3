/*
 * Finds the report program and builds the two commands that run it. The search takes the first
 * regular, executable file: beside the running executable, then at the build-tree path if the
 * build defines one.
 */
#include "app/services/bluetooth/BluetoothReportProgram.h"

#include <system_error>

#include <unistd.h>

namespace kestrovane {

namespace {

namespace fs = std::filesystem;

bool isExecutableFile(const fs::path &path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

} // namespace

std::optional<fs::path> locateBluetoothReportProgram() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return locateBluetoothReportProgram(error ? fs::path() : self.parent_path());
}

std::optional<fs::path> locateBluetoothReportProgram(const fs::path &executableFolder) {
    // The folder is empty when /proc/self/exe can't be read; joining it would give a bare name,
    // looked up in the working directory.
    if (!executableFolder.empty()) {
        fs::path beside = executableFolder / bluetoothReportProgramName;
        if (isExecutableFile(beside)) return beside;
    }
#ifdef KR_BLUETOOTH_REPORT_BUILD_PATH
    fs::path built = KR_BLUETOOTH_REPORT_BUILD_PATH;
    if (isExecutableFile(built)) return built;
#endif
    return std::nullopt;
}

BluetoothCommand bluetoothReportCommand(const fs::path &program) { return {program.string(), {}}; }

BluetoothCommand bluetoothPowerReportCommand(const fs::path &program) { return {program.string(), {"--power"}}; }

} // namespace kestrovane
