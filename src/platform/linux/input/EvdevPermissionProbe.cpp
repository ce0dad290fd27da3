#include "platform/linux/input/EvdevPermissionProbe.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/linux/input/UdevHidProperties.h"

namespace kestrovane::platform {

namespace {
std::string readSmallFile(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}
} // namespace

EvdevPermissionProbe::EvdevPermissionProbe(std::vector<HidDeviceMatch> remotes, std::string sysClassInput,
                                           std::string devInput, std::vector<std::string> uinputPaths)
    : remotes_(std::move(remotes)),
      sysClassInput_(std::move(sysClassInput)),
      devInput_(std::move(devInput)),
      uinputPaths_(std::move(uinputPaths)) {}

void EvdevPermissionProbe::rescanIfStale() const {
    const auto now = std::chrono::steady_clock::now();
    if (scanned_ && now - scannedAt_ < std::chrono::seconds(1)) return;
    scanned_ = true;
    scannedAt_ = now;
    nodes_.clear();
    std::error_code error;
    for (std::filesystem::directory_iterator it(sysClassInput_, error), end; !error && it != end; it.increment(error)) {
        const auto &entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.rfind("event", 0) != 0) continue;
        const auto id = entry.path() / "device" / "id";
        auto bus = UdevHidProperties::parseHex(readSmallFile(id / "bustype"));
        auto vendor = UdevHidProperties::parseHex(readSmallFile(id / "vendor"));
        auto product = UdevHidProperties::parseHex(readSmallFile(id / "product"));
        if (!bus || !vendor || !product) continue;
        auto source = UdevHidProperties::vendorIDSource(static_cast<uint16_t>(*bus));
        if (!source) continue;
        for (const HidDeviceMatch &m : remotes_) {
            if (m.vendorIDSource == *source && m.vendorID == *vendor && m.productID == *product) {
                nodes_.push_back(devInput_ + "/" + name);
                break;
            }
        }
    }
}

bool EvdevPermissionProbe::inputMonitoringGranted() const {
    rescanIfStale();
    for (const std::string &node : nodes_) {
        // A node that vanished since the scan denies nothing.
        if (::access(node.c_str(), F_OK) == 0 && ::access(node.c_str(), R_OK) != 0) return false;
    }
    return true;
}

bool EvdevPermissionProbe::accessibilityGranted() const {
    for (const std::string &path : uinputPaths_) {
        if (::access(path.c_str(), W_OK) == 0) return true;
    }
    return false;
}

} // namespace kestrovane::platform
