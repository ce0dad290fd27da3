/*
 * Sends button reports through uhid devices and records what the real remote service makes of
 * them. The model table lists usages per HID interface; UhidRemote makes one kernel device for
 * each interface and turns a usage into a bit of that device's report. CaptureHarness runs a
 * RemoteService over the udev manager and stores its edges, statuses and disconnects. Capture
 * depends on the Qt loop, so a test must call waitUntil() or spin() after sending for results to
 * come in.
 */
#include "kernel/support/RemoteCapture.h"

#include <ostream>
#include <stdexcept>
#include <thread>

#include <QCoreApplication>
#include <QEvent>

#include "platform/linux/input/UdevHidManager.h"

namespace kestrovane::kerneltest {

namespace {

constexpr uint16_t kGenericDesktop = 0x01, kButton = 0x09, kConsumer = 0x0C, kVendor = 0xFF00;
using B = RemoteButton;

} // namespace

// Every usage the README names for a button appears on some model; the two ways of the third
// generation put every button on a vendor-defined page.
std::vector<RemoteModel> remoteModels() {
    const std::vector<RemoteUsage> vendorPage{{kVendor, 0x01, std::nullopt}, {kVendor, 0x02, std::nullopt},
                                              {kVendor, 0x03, std::nullopt}, {kVendor, 0x04, std::nullopt}};
    // Each inner list of usages is one interface: A1962 and A2540 have two, the others one. A
    // usage's place in its list is also its bit in the report, so reordering a list changes the
    // report layout.
    return {
        {"A1513",
         {"Siri Remote", "a4:83:e7:00:15:13", BUS_BLUETOOTH, 0x004C, 0x0266},
         {{{kConsumer, 0x40, B::back},
           {kConsumer, 0x41, B::center},
           {kConsumer, 0x60, B::tv},
           {kConsumer, 0xCD, B::playPause},
           {kConsumer, 0xE9, B::volumeUp},
           {kConsumer, 0xEA, B::volumeDown},
           {kConsumer, 0x04, B::siri}}}},
        {"A1962",
         {"Siri Remote", "a4:83:e7:00:19:62", BUS_BLUETOOTH, 0x004C, 0x026D},
         {{{kConsumer, 0x40, B::back},
           {kConsumer, 0x80, B::center},
           {kConsumer, 0x223, B::tv},
           {kConsumer, 0xCD, B::playPause},
           {kConsumer, 0xE9, B::volumeUp},
           {kConsumer, 0xEA, B::volumeDown},
           {kConsumer, 0x04, B::siri}},
          {{kGenericDesktop, 0x86, B::back}, {kButton, 0x01, B::center}}}},
        {"A2540",
         {"Siri Remote", "a4:83:e7:00:25:40", BUS_BLUETOOTH, 0x004C, 0x0314},
         {{{kConsumer, 0x224, B::back},
           {kConsumer, 0x41, B::center},
           {kConsumer, 0x223, B::tv},
           {kConsumer, 0xCD, B::playPause},
           {kConsumer, 0xE9, B::volumeUp},
           {kConsumer, 0xEA, B::volumeDown},
           {kConsumer, 0xE2, B::mute},
           {kConsumer, 0x04, B::siri}},
          {{kConsumer, 0x20, B::mute}, {kGenericDesktop, 0x40, B::back}}}},
        {"A2854", {"Siri Remote", "a4:83:e7:00:28:54", BUS_BLUETOOTH, 0x004C, 0x0315}, {vendorPage}},
        {"A2854 USB", {"Siri Remote", "A2854USB0001", BUS_USB, 0x05AC, 0x0315}, {vendorPage}},
    };
}

RemoteModel remoteModel(const std::string &model) {
    for (RemoteModel &candidate : remoteModels()) {
        if (candidate.model == model) return candidate;
    }
    throw std::invalid_argument(model);
}

UhidRemote::UhidRemote(const RemoteModel &model) : model_(model) {
    for (const std::vector<RemoteUsage> &usages : model_.interfaces) {
        std::vector<HidUsageBit> bits;
        for (const RemoteUsage &usage : usages) bits.push_back({usage.page, usage.usage});
        // Interfaces of one remote share the identity, including uniq, and differ in the phys text
        // UhidDevice gives each. The report ID 1 must match the first byte that send() writes.
        devices_.push_back(std::make_unique<UhidDevice>(model_.identity, buttonReportDescriptor(1, bits)));
    }
}

bool UhidRemote::isCreated() const {
    for (const auto &device : devices_) {
        if (!device->isCreated()) return false;
    }
    // A model without interfaces has made nothing, so it doesn't count as created.
    return !devices_.empty();
}

std::vector<std::string> UhidRemote::waitForEventNodes(size_t perInterface) const {
    std::vector<std::string> nodes;
    for (const auto &device : devices_) {
        // Devices are waited for one after another, each with the full default timeout, so a
        // remote with two interfaces may take up to 20 s to fail. The nodes come out grouped in
        // interface order.
        for (std::string &node : device->waitForEventNodes(perInterface)) nodes.push_back(std::move(node));
    }
    return nodes;
}

bool UhidRemote::send(uint16_t page, uint16_t usage, bool down) {
    for (size_t i = 0; i < model_.interfaces.size(); ++i) {
        const std::vector<RemoteUsage> &usages = model_.interfaces[i];
        for (size_t bit = 0; bit < usages.size(); ++bit) {
            // The first match wins, so a usage listed on two interfaces would go out on the
            // earlier one only.
            if (usages[bit].page != page || usages[bit].usage != usage) continue;
            // One byte for the report ID, then the bits rounded up to whole bytes: 8 usages give 1
            // + 15 / 8 = 2 bytes, and 9 would give 3.
            std::vector<uint8_t> report(1 + (usages.size() + 7) / 8, 0);
            report[0] = 1;
            // A report states all buttons of its interface, so pressing one releases any other
            // held there. For A2540, mute (0xE2) is bit 6 of the first interface, which makes the
            // report {0x01, 0x40}.
            if (down) report[1 + bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
            return devices_[i]->send(report);
        }
    }
    // A usage the model doesn't have sends nothing.
    return false;
}

bool UhidRemote::press(uint16_t page, uint16_t usage) { return send(page, usage, true); }

// The usage only selects the interface: the report has no bits set, so every button there goes up,
// while another interface's buttons stay as they are.
bool UhidRemote::releaseAll(uint16_t page, uint16_t usage) { return send(page, usage, false); }

void UhidRemote::destroy() {
    for (auto &device : devices_) device->destroy();
}

CaptureHarness::CaptureHarness() {
    // The permission callback reports both permissions as granted, so capture isn't held back for
    // lack of them.
    service_ = std::make_unique<RemoteService>(
        [] { return std::make_unique<platform::UdevHidManager>(); }, scheduler_, sleep_,
        [] { return PermissionSnapshot{.accessibility = true, .inputMonitoring = true}; });
    service_->onInput = [this](RemoteButton button, ButtonTransition transition, bool exclusive) {
        edges.push_back({button, transition, exclusive});
    };
    service_->onStatus = [this](const RemoteStatus &status) { statuses.push_back(status); };
    service_->onDisconnect = [this] { ++disconnects; };
}

CaptureHarness::~CaptureHarness() {
    // The service goes first, while the scheduler, the sleep source and the recording members its
    // callbacks use still exist. Only then can the loop clear what its closing left behind.
    service_.reset();
    spin(0ms);   // deletes the closed nodes' notifiers
}

bool CaptureHarness::waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // zero timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents() alone doesn't carry out deleteLater() requests when no outer event loop
        // is running, so they are delivered explicitly; otherwise such objects would pile up
        // during a test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void CaptureHarness::spin(std::chrono::milliseconds window) {
    const auto deadline = std::chrono::steady_clock::now() + window;
    // The body runs before the time is checked, so a window of 0 ms still makes one full pass,
    // which the destructor relies on.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (std::chrono::steady_clock::now() < deadline);
}

std::string describe(const RemoteEdge &edge) {
    return std::string(edge.button.rawValue()) +
           (edge.transition == ButtonTransition::pressed ? " pressed" : " released") +
           (edge.exclusive ? " (exclusive)" : " (shared)");
}

// GoogleTest finds this overload by its name and the argument's namespace, and uses it to show an
// edge as readable text in failure messages.
void PrintTo(const RemoteEdge &edge, std::ostream *out) { *out << describe(edge); }

} // namespace kestrovane::kerneltest
