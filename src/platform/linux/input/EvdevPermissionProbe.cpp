/*
 * Answers both permission questions by checking access to device files, with caching at two
 * levels. A question first meets a short-lived held answer; once that expires, the input side
 * refreshes its list of remote nodes if needed and checks them, while the uinput side tries its
 * paths in turn. The list comes from sysfs, where event nodes and then hidraw nodes are matched
 * against the wanted vendor and product numbers. These caches are mutable and change inside const
 * methods without a lock, so calls on one probe must not overlap.
 */
#include "platform/linux/input/EvdevPermissionProbe.h"

#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/input/HidrawHidDevice.h"
#include "platform/linux/input/UdevHidProperties.h"
#include "touch_support/KRSiriRemoteReports.h"

namespace kestrovane::platform {

namespace {
// Gives the first line without its newline, or an empty string when the file can't be opened.
std::string readSmallFile(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// Whether a hidraw node's HID device ("HID_ID=0005:0000004C:00000266" in its uevent) is a remote
// read as raw reports whose vendor numbers are among `remotes`.
bool isRemoteHidraw(const std::filesystem::path &hidrawFolder, const std::vector<HidDeviceMatch> &remotes) {
    // A device with input children is covered by its event nodes; readHidraw turns it down by the
    // same test.
    if (UdevHidProperties::hasInputDevices((hidrawFolder / "device").string())) return false;
    std::ifstream in(hidrawFolder / "device" / "uevent");
    std::string line;
    for (int lines = 0; lines < 64 && std::getline(in, line); lines++) {
        if (line.rfind("HID_ID=", 0) != 0) continue;
        unsigned bus = 0, vendor = 0, product = 0;
        // Skips the seven characters of "HID_ID=" and reads hex: 0005:0000004C:00000266 gives bus
        // 5, vendor 0x4C, product 0x266.
        if (std::sscanf(line.c_str() + 7, "%x:%x:%x", &bus, &vendor, &product) != 3) return false;
        if (KRRemoteLayoutForDevice(bus, vendor, product) == KRRemoteLayoutNone) return false;
        for (const HidDeviceMatch &m : remotes) {
            // Source 1 is what readHidraw reports for these devices, so a match entry with another
            // source can't apply here.
            if (m.vendorIDSource == 1 && m.vendorID == vendor && m.productID == product) return true;
        }
        return false;
    }
    return false;
}
} // namespace

// The clock is kept by reference and must outlive the probe. Both folders are expected without a
// trailing slash, since parent_path would then strip just the slash and the hidraw paths would
// come out wrong.
EvdevPermissionProbe::EvdevPermissionProbe(std::vector<HidDeviceMatch> remotes, const Clock &clock,
                                           std::string sysClassInput, std::string devInput,
                                           std::vector<std::string> uinputPaths)
    : remotes_(std::move(remotes)),
      clock_(clock),
      sysClassInput_(std::move(sysClassInput)),
      devInput_(std::move(devInput)),
      uinputPaths_(std::move(uinputPaths)) {}

// Passes two gates before listing sysfs. After a full scan at 10.0, a call at 10.5 returns at
// once; one at 11.2 stats the folders and keeps the list if the stamp is unchanged; from 40.0 on
// the next check scans regardless. So checkedAt_ moves with each check, scannedAt_ with full scans
// alone.
void EvdevPermissionProbe::rescanIfStale() const {
    const double now = clock_.uptime();
    if (scanned_ && now - checkedAt_ < 1) return;
    checkedAt_ = now;
    // A scan reads a few sysfs files per node; it is asked for on every remote value. The node
    // folders change whenever a node is added or removed, so an unchanged stamp skips it (with a
    // full scan now and then all the same).
    std::string stamp;
    // Event nodes live in the input folder and hidraw nodes in its parent, so both are stamped. A
    // folder that can't be read adds nothing to the stamp.
    for (const std::string &folder : {devInput_, std::filesystem::path(devInput_).parent_path().string()}) {
        struct stat status {};
        if (::stat(folder.c_str(), &status) != 0) continue;
        for (const timespec &time : {status.st_mtim, status.st_ctim}) {
            stamp += std::to_string(time.tv_sec) + "." + std::to_string(time.tv_nsec) + ";";
        }
    }
    if (scanned_ && stamp == foldersStamp_ && now - scannedAt_ < 30) return;
    // This stamp was taken before the listing: a node that appears while the scan runs changes the
    // folder times again, so a later check sees a difference and rescans.
    foldersStamp_ = std::move(stamp);
    scanned_ = true;
    scannedAt_ = now;
    nodes_.clear();
    std::error_code error;
    // The error_code forms keep a missing or vanishing folder from throwing; the loop just ends
    // with what it has found.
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
                // One entry per node, even if several matches fit it.
                break;
            }
        }
    }
    // With the default paths these are /sys/class/hidraw and /dev.
    const auto sysClassHidraw = std::filesystem::path(sysClassInput_).parent_path() / "hidraw";
    const auto dev = std::filesystem::path(devInput_).parent_path();
    error.clear();
    for (std::filesystem::directory_iterator it(sysClassHidraw, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("hidraw", 0) == 0 && isRemoteHidraw(it->path(), remotes_)) nodes_.push_back((dev / name).string());
    }
}

// Serves a held answer, granted or denied, until its lifetime is over: a look at 5.00 is reused up
// to just before 5.25. A clock that reads earlier than the held time also forces a new look. Each
// permission passes its own slot and its own check, so they expire independently.
bool EvdevPermissionProbe::answer(Answer &held, bool (EvdevPermissionProbe::*look)() const) const {
    const double now = clock_.uptime();
    if (!held.known || now - held.at >= answerLifetime || now < held.at) {
        held = {(this->*look)(), now, true};
    }
    return held.granted;
}

bool EvdevPermissionProbe::inputMonitoringGranted() const {
    return answer(inputMonitoring_, &EvdevPermissionProbe::nodesReadable);
}

bool EvdevPermissionProbe::accessibilityGranted() const {
    return answer(accessibility_, &EvdevPermissionProbe::uinputWritable);
}

// Effective IDs, as opening does: the kernel then needs no copy of the credentials per look.
bool EvdevPermissionProbe::nodesReadable() const {
    rescanIfStale();
    for (const std::string &node : nodes_) {
        // A node that vanished since the scan denies nothing.
        if (::faccessat(AT_FDCWD, node.c_str(), R_OK, AT_EACCESS) != 0 && errno != ENOENT) return false;
    }
    return true;
}

// One writable path is enough; a path that doesn't exist counts like a refused one.
bool EvdevPermissionProbe::uinputWritable() const {
    for (const std::string &path : uinputPaths_) {
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return true;
    }
    return false;
}

} // namespace kestrovane::platform
