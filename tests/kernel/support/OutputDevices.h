#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/services/output/ActionExecutor.h"
#include "app/services/output/MouseOutput.h"
#include "kernel/support/KernelDevices.h"
#include "platform/linux/output/UinputEventPoster.h"
#include "platform/qt/QtScheduler.h"

namespace kestrovane::kerneltest {

// Screens that don't depend on a display server: the guest has none.
class FixedDesktop final : public platform::UinputDesktop {
public:
    explicit FixedDesktop(std::vector<platform::Rect> screens) : screens_(std::move(screens)) {}
    std::optional<platform::Point> cursor() override { return std::nullopt; }
    std::vector<platform::Rect> displays() override { return screens_; }
    double doubleClickInterval() override { return 0.5; }
    std::optional<uint64_t> modifierFlags() override { return std::nullopt; }

private:
    std::vector<platform::Rect> screens_;
};

// The output services over the kernel's uinput, with readers of both virtual devices' nodes.
struct OutputHarness {
    explicit OutputHarness(std::vector<platform::Rect> screens = {{0, 0, 1920, 1080}});

    // The nodes of the devices the poster created, opened for reading.
    std::unique_ptr<EvdevNode> openKeyboard() const;
    std::unique_ptr<EvdevNode> openPointer() const;

    platform::SystemClock clock;
    platform::UinputEventPoster poster;
    MouseOutput mouse{poster, clock};
    ActionExecutor executor{poster, mouse};
};

inline constexpr const char *kVirtualKeyboardName = "Kestrovane virtual keyboard";
inline constexpr const char *kVirtualPointerName = "Kestrovane virtual pointer";

} // namespace kestrovane::kerneltest
