/*
 * Creates HID devices through /dev/uhid and reads back what the kernel makes of them: sysfs
 * entries, hidraw reports and evdev events. A UhidDevice is found again by its phys_ string, which
 * the constructor makes unique and the sysfs searches compare against. Nodes appear some time
 * after creation, so the waiting methods poll those searches until a timeout. Descriptors are
 * opened non-blocking, and the readers pair a read with a poll bounded by a deadline. An optional
 * thread answers the kernel's report requests and has to end before the device's descriptor is
 * closed.
 */
#include "kernel/support/KernelDevices.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/kd.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kestrovane::kerneltest {

namespace fs = std::filesystem;

// The low two bits of a HID short item's prefix hold the data size, where 3 stands for four bytes.
// They are set here from the data, so the caller's own size bits do not matter; data must be 0, 1,
// 2 or 4 bytes long.
HidDescriptor &HidDescriptor::item(uint8_t prefix, std::initializer_list<uint8_t> data) {
    uint8_t sizeCode = data.size() == 4 ? 3 : static_cast<uint8_t>(data.size());
    bytes_.push_back(static_cast<uint8_t>((prefix & 0xFC) | sizeCode));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
}

// Picks the shortest little-endian form that keeps the sign. 127 fits in one byte, but 205 goes
// out as CD 00, since a lone CD would read as -51 in a signed item.
HidDescriptor &HidDescriptor::value(uint8_t tag, int32_t value) {
    auto byte = [&](int shift) { return static_cast<uint8_t>((value >> shift) & 0xFF); };
    if (value >= -128 && value <= 127) return item(tag, {byte(0)});
    if (value >= -32768 && value <= 32767) return item(tag, {byte(0), byte(8)});
    return item(tag, {byte(0), byte(8), byte(16), byte(24)});
}

// The condition is tested before the clock, so even a zero timeout checks once, and a change
// during the last sleep still counts.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Bit n of the report is usages[n]. Page and usage are written anew for each bit, because a usage
// applies only up to the next input item and the bits may come from different pages.
std::vector<uint8_t> buttonReportDescriptor(uint8_t reportID, std::span<const HidUsageBit> usages) {
    HidDescriptor d;
    d.usagePage(0x0C).usage(0x01).collection(0x01).reportID(reportID);
    for (const HidUsageBit &bit : usages) {
        d.usagePage(bit.page).usage(bit.usage).logical(0, 1).size(1, 1).input(0x02);
    }
    // Constant bits fill the last byte: 10 usages leave a rest of 2, so 6 bits are added and the
    // report is 2 bytes. A multiple of 8 needs none.
    if (size_t rest = usages.size() % 8; rest != 0) d.size(static_cast<uint8_t>(8 - rest), 1).input(0x03);
    d.endCollection();
    return d.bytes();
}

namespace {

// Together with the process id this keeps phys_ distinct between devices of one run and between
// test processes running at once.
std::atomic<int> nextDevice{0};

std::string readAttribute(const fs::path &file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text;
}

// An interrupted write is retried; a short one counts as failure, as uhid takes one whole event
// per write.
bool writeEvent(int fd, const uhid_event &event) {
    ssize_t written;
    do {
        written = ::write(fd, &event, sizeof event);
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(sizeof event);
}

// Event nodes of the input devices in /sys/class/input that `accept` takes.
template <typename Accept>
std::vector<std::string> eventNodes(Accept accept) {
    std::vector<std::string> nodes;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator("/sys/class/input", error)) {
        const std::string name = entry.path().filename();
        if (!name.starts_with("event")) continue;
        // The class entry is a link; resolving it gives the real path under /sys/devices, which
        // eventNodesWhere tests by prefix. A device that vanishes during the walk fails here and
        // is skipped.
        const fs::path input = fs::canonical(entry.path() / "device", error);
        if (error || !accept(input)) continue;
        // A node known to sysfs but not yet present in /dev is left out, so that a waiting caller
        // polls on until it can be opened.
        if (fs::exists("/dev/input/" + name)) nodes.push_back("/dev/input/" + name);
    }
    // Oldest first: event9 before event10.
    std::sort(nodes.begin(), nodes.end(), [](const std::string &a, const std::string &b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return nodes;
}

} // namespace

// On failure fd_ stays -1, which send(), destroy() and answerRequests() take as nothing to do.
UhidDevice::UhidDevice(const UhidIdentity &identity, std::span<const uint8_t> descriptor) {
    phys_ = "kestrovane-kernel-test/" + std::to_string(::getpid()) + "/" + std::to_string(nextDevice++);
    fd_ = ::open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return;
    uhid_event event{};
    event.type = UHID_CREATE2;
    auto &create = event.u.create2;
    // The event is zeroed and each copy stops one byte short of its field, so an overlong string
    // is cut but still ends in a zero.
    std::strncpy(reinterpret_cast<char *>(create.name), identity.name.c_str(), sizeof create.name - 1);
    std::strncpy(reinterpret_cast<char *>(create.phys), phys_.c_str(), sizeof create.phys - 1);
    std::strncpy(reinterpret_cast<char *>(create.uniq), identity.uniq.c_str(), sizeof create.uniq - 1);
    create.rd_size = static_cast<uint16_t>(std::min(descriptor.size(), sizeof create.rd_data));
    std::memcpy(create.rd_data, descriptor.data(), create.rd_size);
    create.bus = identity.bus;
    create.vendor = identity.vendor;
    create.product = identity.product;
    if (!writeEvent(fd_, event)) {
        ::close(fd_);
        fd_ = -1;
    }
}

UhidDevice::~UhidDevice() { destroy(); }

// Throws away the kernel's queued notices so that they do not pile up unread. The loop ends
// because the descriptor is non-blocking: an empty queue makes the read fail instead of wait.
void UhidDevice::drainKernelEvents() {
    uhid_event event;
    while (::read(fd_, &event, sizeof event) > 0) {
    }
}

bool UhidDevice::send(std::span<const uint8_t> report) {
    if (fd_ < 0) return false;
    // While the answering thread runs it is the only reader; draining here as well could swallow a
    // request it has to answer.
    if (!answering_.joinable()) drainKernelEvents();
    uhid_event event{};
    event.type = UHID_INPUT2;
    event.u.input2.size = static_cast<uint16_t>(std::min(report.size(), sizeof event.u.input2.data));
    std::memcpy(event.u.input2.data, report.data(), event.u.input2.size);
    return writeEvent(fd_, event);
}

// The thread is joined first because it polls and reads fd_. Setting fd_ to -1 afterwards makes a
// second call harmless, such as the destructor's after a test has already destroyed the device.
void UhidDevice::destroy() {
    if (fd_ < 0) return;
    stopAnswering();
    uhid_event event{};
    event.type = UHID_DESTROY;
    writeEvent(fd_, event);
    ::close(fd_);
    fd_ = -1;
}

// One answerer at a time: a second call is ignored until stopAnswering() has run. The callback
// runs on the new thread, so state it shares with the test needs synchronising.
void UhidDevice::answerRequests(std::function<UhidReply(const UhidRequest &)> answer) {
    if (fd_ < 0 || answering_.joinable()) return;
    // Made before the thread starts, because the loop polls wake_ from its first round.
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return;
    answering_ = std::thread([this, answer = std::move(answer)] { answerLoop(answer); });
}

// The write makes wake_ readable, which ends a poll that has no timeout. An answer in progress is
// finished first, and wake_ is closed only after the join because the thread still polls it until
// then.
void UhidDevice::stopAnswering() {
    if (!answering_.joinable()) return;
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    answering_.join();
    ::close(wake_);
    wake_ = -1;
}

void UhidDevice::answerLoop(std::function<UhidReply(const UhidRequest &)> answer) {
    auto event = std::make_unique<uhid_event>();
    for (;;) {
        // Rebuilt each round, so after an interrupted poll both revents are 0 and the non-blocking
        // read below just finds nothing.
        pollfd watch[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(watch, 2, -1) < 0 && errno != EINTR) return;
        // Checked before the device, so a stop wins over requests still queued.
        if (watch[1].revents != 0) return;
        if (::read(fd_, event.get(), sizeof *event) <= 0) continue;
        // The requester blocks in the kernel until a reply carries its request's id, so the id is
        // copied back unchanged; a nonzero err makes the request fail. Event types other than the
        // two handled here are read and dropped.
        if (event->type == UHID_SET_REPORT) {
            const auto &request = event->u.set_report;
            const uint16_t declared = request.size;   // a packed field: copied, not referenced
            const uint16_t size = std::min<uint16_t>(declared, UHID_DATA_MAX);
            UhidReply reply = answer({UhidRequest::Kind::setReport, request.rnum, request.rtype,
                                      std::vector<uint8_t>(request.data, request.data + size)});
            uhid_event out{};
            out.type = UHID_SET_REPORT_REPLY;
            out.u.set_report_reply.id = request.id;
            out.u.set_report_reply.err = reply.error;
            writeEvent(fd_, out);
        } else if (event->type == UHID_GET_REPORT) {
            const auto &request = event->u.get_report;
            UhidReply reply = answer({UhidRequest::Kind::getReport, request.rnum, request.rtype, {}});
            auto out = std::make_unique<uhid_event>();
            out->type = UHID_GET_REPORT_REPLY;
            out->u.get_report_reply.id = request.id;
            out->u.get_report_reply.err = reply.error;
            // The reply is cut to the event's data field, so a longer answer from the callback
            // cannot overrun it.
            const size_t size = std::min<size_t>(reply.data.size(), UHID_DATA_MAX);
            out->u.get_report_reply.size = static_cast<uint16_t>(size);
            std::copy_n(reply.data.begin(), size, out->u.get_report_reply.data);
            writeEvent(fd_, *out);
        }
    }
}

// Looked up afresh on each call, since the entry appears and goes with the device. The whole
// HID_PHYS line has to match, so a device numbered 1 is not taken for number 10.
std::optional<std::string> UhidDevice::sysfsPath() const {
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator("/sys/bus/hid/devices", error)) {
        std::ifstream uevent(entry.path() / "uevent");
        for (std::string line; std::getline(uevent, line);) {
            if (line == "HID_PHYS=" + phys_) return entry.path().string();
        }
    }
    return std::nullopt;
}

bool UhidDevice::waitForDriver(std::chrono::milliseconds timeout) const {
    return waitFor([&] { return !driver().empty(); }, timeout);
}

// The driver's name is the last part of the link's target. Both an unlisted device and an unbound
// one give an empty string, which is what waitForDriver() polls on.
std::string UhidDevice::driver() const {
    std::optional<std::string> path = sysfsPath();
    std::error_code error;
    if (!path) return "";
    const fs::path bound = fs::read_symlink(fs::path(*path) / "driver", error);
    return error ? "" : bound.filename().string();
}

std::vector<uint8_t> UhidDevice::reportMap() const {
    std::optional<std::string> path = sysfsPath();
    if (!path) return {};
    std::ifstream in(fs::path(*path) / "report_descriptor", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<std::string> UhidDevice::waitForHidrawNode(std::chrono::milliseconds timeout) const {
    std::optional<std::string> node;
    waitFor([&] {
        std::optional<std::string> path = sysfsPath();
        std::error_code error;
        // The bus entry and the hidraw entry's device link are different links to one directory,
        // so both are resolved before comparing. An empty path must be ruled out first: a failed
        // resolve below is empty too and would match it.
        const fs::path device = path ? fs::canonical(*path, error) : fs::path();
        if (device.empty()) return false;
        for (const fs::directory_entry &entry : fs::directory_iterator("/sys/class/hidraw", error)) {
            std::error_code unreadable;
            if (fs::canonical(entry.path() / "device", unreadable) != device) continue;
            const std::string name = "/dev/" + entry.path().filename().string();
            if (fs::exists(name)) node = name;
        }
        return node.has_value();
    }, timeout);
    return node;
}

HidrawNode::HidrawNode(const std::string &path) { fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }

HidrawNode::~HidrawNode() {
    if (fd_ >= 0) ::close(fd_);
}

// Each read returns one report. Reading comes before the clock check, so a zero timeout still
// delivers a report already queued. Timeout, error and an unopened node all give nullopt.
std::optional<std::vector<uint8_t>> HidrawNode::read(std::chrono::milliseconds timeout) {
    if (fd_ < 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::vector<uint8_t> report(UHID_DATA_MAX);
        ssize_t got = ::read(fd_, report.data(), report.size());
        if (got >= 0) {
            report.resize(static_cast<size_t>(got));
            return report;
        }
        if (errno != EAGAIN && errno != EINTR) return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Also keeps a negative value from reaching poll, which would then wait without limit.
        if (left.count() <= 0) return std::nullopt;
        pollfd watch{fd_, POLLIN, 0};
        ::poll(&watch, 1, static_cast<int>(left.count()));
    }
}

std::vector<std::vector<uint8_t>> HidrawNode::readFor(std::chrono::milliseconds window) {
    std::vector<std::vector<uint8_t>> reports;
    const auto deadline = std::chrono::steady_clock::now() + window;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Past the deadline the timeout is held at 0, so reports already queued are still
        // collected; the first empty read ends the loop.
        std::optional<std::vector<uint8_t>> report = read(std::max(left, 0ms));
        if (!report) return reports;
        reports.push_back(std::move(*report));
    }
}

// The first byte is the report's id. The ioctl takes a writable buffer, hence the copy, and the
// result is 0 or an errno value.
int HidrawNode::setFeature(std::span<const uint8_t> report) {
    if (fd_ < 0) return EBADF;
    std::vector<uint8_t> buffer(report.begin(), report.end());
    return ::ioctl(fd_, HIDIOCSFEATURE(buffer.size()), buffer.data()) < 0 ? errno : 0;
}

std::variant<std::vector<uint8_t>, int> HidrawNode::getFeature(uint8_t id, size_t size) {
    if (fd_ < 0) return EBADF;
    // Room for at least one byte, because the id goes in at index 0 and counts towards size. The
    // kernel's returned length then trims the buffer.
    std::vector<uint8_t> buffer(std::max<size_t>(size, 1));
    buffer[0] = id;
    const int got = ::ioctl(fd_, HIDIOCGFEATURE(buffer.size()), buffer.data());
    if (got < 0) return errno;
    buffer.resize(static_cast<size_t>(got));
    return buffer;
}

// On timeout the nodes found so far are returned, possibly fewer than count, so callers check the
// size.
std::vector<std::string> UhidDevice::waitForEventNodes(size_t count, std::chrono::milliseconds timeout) const {
    std::vector<std::string> nodes;
    waitFor([&] {
        nodes = eventNodes([&](const fs::path &input) { return readAttribute(input / "phys").starts_with(phys_); });
        return nodes.size() >= count;
    }, timeout);
    return nodes;
}

std::vector<std::string> eventNodesWhere(const std::string &attribute, const std::string &value, bool virtualOnly) {
    return eventNodes([&](const fs::path &input) {
        // Devices made through uinput sit directly under this directory, while those made through
        // uhid lie below their HID device and are left out.
        if (virtualOnly && !input.string().starts_with("/sys/devices/virtual/input/")) return false;
        return readAttribute(input / attribute) == value;
    });
}

std::optional<std::string> waitForEventNode(const std::string &attribute, const std::string &value, bool virtualOnly,
                                            std::chrono::milliseconds timeout) {
    std::vector<std::string> nodes;
    waitFor([&] {
        nodes = eventNodesWhere(attribute, value, virtualOnly);
        return !nodes.empty();
    }, timeout);
    if (nodes.empty()) return std::nullopt;
    // The list is in ascending order, so of several matches the one with the highest event number
    // is taken.
    return nodes.back();
}

EvdevNode::EvdevNode(const std::string &path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) {
        // Event timestamps then use the monotonic clock, unaffected by changes to the wall time.
        int clock = CLOCK_MONOTONIC;
        ::ioctl(fd_, EVIOCSCLOCKID, &clock);
    }
}

EvdevNode::~EvdevNode() {
    if (fd_ >= 0) ::close(fd_);
}

// The deadline is a point in time, not a duration, so a reader that calls this repeatedly spends
// one budget overall. lastError_ is set for a real read error, such as the device being gone, and
// not for a timeout; both return nullopt.
std::optional<input_event> EvdevNode::next(std::chrono::steady_clock::time_point deadline) {
    if (fd_ < 0) return std::nullopt;
    for (;;) {
        input_event event;
        ssize_t got = ::read(fd_, &event, sizeof event);
        if (got == static_cast<ssize_t>(sizeof event)) return event;
        if (got < 0 && errno != EAGAIN && errno != EINTR) {
            lastError_ = errno;
            return std::nullopt;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd watch{fd_, POLLIN, 0};
        ::poll(&watch, 1, static_cast<int>(left.count()));
    }
}

// The closing SYN_REPORT is consumed but not returned. A timeout gives whatever part of the frame
// had arrived.
std::vector<input_event> EvdevNode::readFrame(std::chrono::milliseconds timeout) {
    std::vector<input_event> events;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (auto event = next(deadline)) {
        if (event->type == EV_SYN && event->code == SYN_REPORT) break;
        events.push_back(*event);
    }
    return events;
}

std::vector<input_event> EvdevNode::readFor(std::chrono::milliseconds window) {
    std::vector<input_event> events;
    const auto deadline = std::chrono::steady_clock::now() + window;
    while (auto event = next(deadline)) events.push_back(*event);
    return events;
}

// Counts edges, not keys: a shortcut with one modifier needs 4. Other events met on the way are
// discarded, later ones stay queued for the next call, and a timeout returns fewer.
std::vector<input_event> EvdevNode::readKeys(size_t count, std::chrono::milliseconds timeout) {
    std::vector<input_event> keys;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (keys.size() < count) {
        auto event = next(deadline);
        if (!event) break;
        if (event->type == EV_KEY) keys.push_back(*event);
    }
    return keys;
}

namespace {
std::vector<uint16_t> keyBits(int fd, unsigned long request) {
    std::vector<uint16_t> keys;
    uint8_t bits[KEY_CNT / 8 + 1] = {};
    if (fd < 0 || ::ioctl(fd, request, bits) < 0) return keys;
    for (uint16_t code = 0; code < KEY_CNT; ++code) {
        // Code 30 (KEY_A), for example, is bit 6 of byte 3.
        if ((bits[code / 8] >> (code % 8)) & 1) keys.push_back(code);
    }
    return keys;
}
} // namespace

std::vector<uint16_t> EvdevNode::declaredKeys() const { return keyBits(fd_, EVIOCGBIT(EV_KEY, KEY_CNT / 8 + 1)); }

// Asks for the kernel's current key state. EVIOCGKEY also drops key events still queued on this
// descriptor, so edges of interest have to be read before this call.
std::vector<uint16_t> EvdevNode::keysDown() const { return keyBits(fd_, EVIOCGKEY(KEY_CNT / 8 + 1)); }

std::optional<input_absinfo> EvdevNode::absInfo(uint16_t axis) const {
    input_absinfo info{};
    if (fd_ < 0 || ::ioctl(fd_, EVIOCGABS(axis), &info) < 0) return std::nullopt;
    return info;
}

std::vector<KeyEdge> keyEdges(const std::vector<input_event> &events) {
    std::vector<KeyEdge> edges;
    for (const input_event &event : events) {
        // Autorepeat events, with value 2, are kept as well.
        if (event.type == EV_KEY) edges.push_back({event.code, event.value});
    }
    return edges;
}

// Keys from the test devices also reach the console's keyboard handler; K_OFF stops it from acting
// on them.
ConsoleKeyboardOff::ConsoleKeyboardOff() {
    fd_ = ::open("/dev/tty0", O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The old mode is read before it is changed, as the destructor puts it back; if either step
    // fails, fd_ becomes -1 and nothing is restored.
    if (fd_ >= 0 && (::ioctl(fd_, KDGKBMODE, &mode_) != 0 || ::ioctl(fd_, KDSKBMODE, K_OFF) != 0)) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) std::printf("kernel-test: the console's keyboard could not be turned off (%s)\n", std::strerror(errno));
}

ConsoleKeyboardOff::~ConsoleKeyboardOff() {
    if (fd_ < 0) return;
    (void)::ioctl(fd_, KDSKBMODE, mode_);
    ::close(fd_);
}

} // namespace kestrovane::kerneltest
