/*
 * Plays a remote at the level of raw HID reports and loads or unloads the kernel module that
 * drives it. RawUhidRemote wraps a UhidDevice that is replaced on each reconnect, while the
 * request record, the feature table and the chosen error belong to the wrapper and so outlast it.
 * Kernel requests arrive in answer() on the device's own thread, and tests read the record from
 * theirs, so that state is guarded by one mutex.
 */
#include "kernel/support/RawRemote.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <linux/uhid.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestrovane::kerneltest {

std::vector<uint8_t> firstGenerationReportMap() {
    return {0x06, 0x00, 0xff, 0x09, 0x0b, 0xa1, 0x01, 0x09, 0x01, 0x85, 0xfc, 0x75, 0x08, 0x95, 0x14, 0x82,
            0x03, 0x01, 0x09, 0x02, 0x85, 0xf0, 0x75, 0x08, 0x95, 0xd0, 0xb2, 0x02, 0x01, 0xc0};
}

std::vector<uint8_t> laterGenerationReportMap() {
    return {0x06, 0x00, 0xff, 0x09, 0x0b, 0xa1, 0x01, 0x06, 0x00, 0xff, 0x09, 0x0b, 0x15, 0x00,
            0x26, 0xff, 0x00, 0x75, 0x32, 0x96, 0x06, 0x00, 0x85, 0xb8, 0xb2, 0x01, 0x00, 0x85,
            0x04, 0x75, 0x08, 0x96, 0x11, 0x00, 0x82, 0x22, 0x01, 0xc0};
}

std::vector<RawRemoteModel> rawRemoteModels() {
    return {
        {"A1513", {"Siri Remote", "a4:83:e7:01:15:13", BUS_BLUETOOTH, 0x004C, 0x0266}, firstGenerationReportMap()},
        {"A1962", {"Siri Remote", "a4:83:e7:01:19:62", BUS_BLUETOOTH, 0x004C, 0x026D}, firstGenerationReportMap()},
        {"A2540", {"Siri Remote", "a4:83:e7:01:25:40", BUS_BLUETOOTH, 0x004C, 0x0314}, laterGenerationReportMap()},
        {"A2854", {"Siri Remote", "a4:83:e7:01:28:54", BUS_BLUETOOTH, 0x004C, 0x0315}, laterGenerationReportMap()},
    };
}

RawRemoteModel rawRemoteModel(const std::string &model) {
    // The list is a temporary that lives until the loop ends, and the match is copied out on
    // return, so no reference into it escapes.
    for (RawRemoteModel &candidate : rawRemoteModels()) {
        if (candidate.model == model) return candidate;
    }
    throw std::invalid_argument(model);
}

RawUhidRemote::RawUhidRemote(UhidIdentity identity, std::vector<uint8_t> reportMap)
    : identity_(std::move(identity)), reportMap_(std::move(reportMap)) {
    // The result is dropped here, so a refusal by the kernel shows only through isCreated().
    create();
}

// Members are destroyed in reverse order, so the mutex and the records would go before device_,
// whose thread uses them through answer(). The device is therefore taken out of the kernel while
// they still exist.
RawUhidRemote::~RawUhidRemote() { destroy(); }

bool RawUhidRemote::create() {
    // The assignment below builds the new device before it deletes the old one. Without this call
    // the kernel would hold two devices with the same identity for a moment.
    destroy();
    device_ = std::make_unique<UhidDevice>(identity_, reportMap_);
    // The callback keeps `this`, so the remote must stay at one address; its copy operations are
    // deleted.
    device_->answerRequests([this](const UhidRequest &request) { return answer(request); });
    return device_->isCreated();
}

void RawUhidRemote::destroy() {
    // The pointer stays set after this, so queries still reach the destroyed device object and get
    // its own answer.
    if (device_) device_->destroy();
}

bool RawUhidRemote::isCreated() const { return device_ && device_->isCreated(); }

bool RawUhidRemote::send(std::span<const uint8_t> report) { return device_ && device_->send(report); }

void RawUhidRemote::setSetReportError(uint16_t error) {
    std::lock_guard lock(mutex_);
    setReportError_ = error;
}

void RawUhidRemote::setFeatureReport(uint8_t id, std::vector<uint8_t> report) {
    std::lock_guard lock(mutex_);
    features_[id] = std::move(report);
}

UhidReply RawUhidRemote::answer(const UhidRequest &request) {
    std::lock_guard lock(mutex_);
    // Recorded before the reply is chosen, so a write answered with an error still counts in
    // setReportCount() and enableCount(). A waiting test may also see the request before the
    // writer's ioctl has returned.
    requests_.push_back(request);
    if (request.kind == UhidRequest::Kind::setReport) return {setReportError_, {}};
    auto found = features_.find(request.reportNumber);
    if (found == features_.end()) return {EIO, {}};
    return {0, found->second};
}

std::vector<UhidRequest> RawUhidRemote::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int RawUhidRemote::setReportCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(requests_.begin(), requests_.end(), [](const UhidRequest &request) {
        return request.kind == UhidRequest::Kind::setReport;
    }));
}

int RawUhidRemote::enableCount() const {
    std::lock_guard lock(mutex_);
    // Request data begins with the report ID, so the whole write is two bytes. The exact
    // comparison also rejects a longer write such as {0xF0, 0xAF, 0x00}.
    const std::vector<uint8_t> enable{kEnableReport, kEnableValue};
    return static_cast<int>(std::count_if(requests_.begin(), requests_.end(), [&](const UhidRequest &request) {
        return request.kind == UhidRequest::Kind::setReport && request.reportType == UHID_FEATURE_REPORT &&
               request.reportNumber == kEnableReport && request.data == enable;
    }));
}

bool RawUhidRemote::waitForEnables(int count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The lock is taken and released inside each enableCount() call, never across the sleep, so
    // the answering thread can add requests between polls. More enables than `count` also satisfy
    // the wait.
    while (enableCount() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::optional<std::string> RawUhidRemote::waitForHidrawNode(std::chrono::milliseconds timeout) const {
    if (!device_) return std::nullopt;
    return device_->waitForHidrawNode(timeout);
}

bool RawUhidRemote::waitForDriver(std::chrono::milliseconds timeout) const {
    return device_ && device_->waitForDriver(timeout);
}

std::string RawUhidRemote::driver() const { return device_ ? device_->driver() : ""; }

namespace {
// The kernel lists a module with underscores even where its file name has hyphens. Both
// /sys/module and delete_module need this form, unlike driverName.
constexpr const char *kModuleName = "hid_kestrovane_remote";
}

std::string RemoteModule::path() {
    const char *path = std::getenv("KR_REMOTE_MODULE");
    return path != nullptr ? path : "";
}

std::string RemoteModule::load() {
    if (isLoaded()) return "";
    const std::string file = path();
    if (file.empty()) return "KR_REMOTE_MODULE is not set: the VM did not build the module";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return file + ": " + std::strerror(errno);
    const long loaded = ::syscall(SYS_finit_module, fd, "", 0);
    // Saved at once, because close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    // EEXIST means the module was loaded between the isLoaded() check and this call, which is the
    // wanted state, so it counts as success.
    if (loaded != 0 && error != EEXIST) return "finit_module " + file + ": " + std::strerror(error);
    return "";
}

std::string RemoteModule::unload() {
    if (!isLoaded()) return "";
    // With O_NONBLOCK a module still in use makes the call fail at once instead of waiting, and
    // the caller gets the error text.
    if (::syscall(SYS_delete_module, kModuleName, O_NONBLOCK) != 0) {
        return std::string("delete_module: ") + std::strerror(errno);
    }
    return "";
}

bool RemoteModule::isLoaded() { return std::filesystem::exists(std::string("/sys/module/") + kModuleName); }

} // namespace kestrovane::kerneltest
