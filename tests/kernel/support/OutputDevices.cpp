/*
 * Puts an event poster over real uinput devices and a fixed set of screens, then finds those
 * devices' evdev nodes by name, so tests can read back what was posted.
 */
#include "kernel/support/OutputDevices.h"

#include "platform/linux/output/UinputDevices.h"

namespace kestrovane::kerneltest {

OutputHarness::OutputHarness(std::vector<platform::Rect> screens)
    : poster(std::make_unique<platform::KernelUinputDevices>(), std::make_unique<FixedDesktop>(std::move(screens))) {}

namespace {
std::unique_ptr<EvdevNode> openNamed(const char *name) {
    // `true` leaves out devices that were not made through uinput, even if they share the name.
    std::optional<std::string> node = waitForEventNode("name", name, true);
    if (!node) return nullptr;
    auto reader = std::make_unique<EvdevNode>(*node);
    if (!reader->isOpen()) return nullptr;
    return reader;
}
} // namespace

std::unique_ptr<EvdevNode> OutputHarness::openKeyboard() const { return openNamed(kVirtualKeyboardName); }

std::unique_ptr<EvdevNode> OutputHarness::openPointer() const { return openNamed(kVirtualPointerName); }

} // namespace kestrovane::kerneltest
