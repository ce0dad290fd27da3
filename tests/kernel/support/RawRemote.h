#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kernel/support/KernelDevices.h"

// Siri Remotes as BlueZ presents them to the kernel: uhid devices with each generation's own
// vendor-defined report map, whose reports the program reads through hidraw, and the kernel module
// that fixes those maps.
namespace kestrovane::kerneltest {

// The report maps the remotes send, byte for byte.
std::vector<uint8_t> firstGenerationReportMap();    // A1513, A1962: input 0xFC (20 bytes), feature 0xF0
std::vector<uint8_t> laterGenerationReportMap();    // A2540, A2854: feature 0xB8, input 0x04 only

struct RawRemoteModel {
    std::string model;          // "A1513", "A1962", "A2540" or "A2854"
    UhidIdentity identity;      // Bluetooth, 004c:0266 / 026d / 0314 / 0315, its own address
    std::vector<uint8_t> reportMap;
};
std::vector<RawRemoteModel> rawRemoteModels();
// One of rawRemoteModels() by model number; throws std::invalid_argument for another.
RawRemoteModel rawRemoteModel(const std::string &model);

// The enable the program writes: feature report 0xF0 with the one byte 0xAF.
inline constexpr uint8_t kEnableReport = 0xF0, kEnableValue = 0xAF;

// A remote made with uhid that sends the reports it is given and answers what the program asks
// of it on a thread of its own: every SET_REPORT is recorded and answered with
// setReportError() (0, success, unless changed); a GET_REPORT is answered from
// setFeatureReport()'s table (EIO for a report it lacks). destroy() and create() model the remote
// dropping its connection and coming back: the same identity and map, a new HID device; the
// record of requests runs on across them. Thread-safe.
class RawUhidRemote {
public:
    // Created at once; isCreated() tells whether the kernel took it.
    RawUhidRemote(UhidIdentity identity, std::vector<uint8_t> reportMap);
    explicit RawUhidRemote(const RawRemoteModel &model) : RawUhidRemote(model.identity, model.reportMap) {}
    ~RawUhidRemote();
    RawUhidRemote(const RawUhidRemote &) = delete;
    RawUhidRemote &operator=(const RawUhidRemote &) = delete;

    // Makes the HID device again after destroy() (a reconnect); true when the kernel took it.
    bool create();
    // Removes the HID device from the kernel (the remote dropped its connection).
    void destroy();
    bool isCreated() const;

    // One input report exactly as given, report ID first, of any length up to 4096 bytes.
    bool send(std::span<const uint8_t> report);
    bool send(std::initializer_list<uint8_t> report) { return send(std::span(report.begin(), report.size())); }

    // The reply to SET_REPORTs from now on: 0 or an errno value (e.g. EIO for a failed write).
    void setSetReportError(uint16_t error);
    // The answer to a GET_REPORT of report `id` (`report` is ID first).
    void setFeatureReport(uint8_t id, std::vector<uint8_t> report);

    // Every request so far, in order, across reconnects.
    std::vector<UhidRequest> requests() const;
    int setReportCount() const;
    // SET_REPORTs of feature 0xF0 carrying exactly {0xF0, 0xAF}, however they were answered.
    int enableCount() const;
    // Waits until enableCount() reaches `count`.
    bool waitForEnables(int count, std::chrono::milliseconds timeout = 10s) const;

    // The current HID device (valid until the next create()/destroy()).
    UhidDevice &device() { return *device_; }
    std::optional<std::string> waitForHidrawNode(std::chrono::milliseconds timeout = 10s) const;
    bool waitForDriver(std::chrono::milliseconds timeout = 10s) const;
    std::string driver() const;

private:
    UhidReply answer(const UhidRequest &request);

    UhidIdentity identity_;
    std::vector<uint8_t> reportMap_;
    std::unique_ptr<UhidDevice> device_;
    mutable std::mutex mutex_;
    std::vector<UhidRequest> requests_;
    std::map<uint8_t, std::vector<uint8_t>> features_;
    uint16_t setReportError_ = 0;
};

// The remote's kernel module, hid-kestrovane-remote, whose .ko the kernel test's VM names in
// KR_REMOTE_MODULE (tests/kernel/vm/build-module builds it). Loading it takes over the remotes
// hid-generic holds (the HID bus probes them again); unloading gives them back to hid-generic.
// Either way the remote's hidraw node is removed and made again: one held open must be reopened.
// load() and unload() return "" on success (also when there was nothing to do), else what went
// wrong.
class RemoteModule {
public:
    static constexpr const char *driverName = "hid-kestrovane-remote";
    // The .ko from KR_REMOTE_MODULE, or "" when it is not set.
    static std::string path();
    static std::string load();
    static std::string unload();
    static bool isLoaded();
};

} // namespace kestrovane::kerneltest
