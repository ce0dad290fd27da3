#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/EventPoster.h"
#include "platform/linux/output/UinputDesktop.h"
#include "platform/linux/output/UinputDevices.h"

struct input_event;

namespace kestrovane::platform {

// Synthetic input through one virtual keyboard and one absolute pointer, created once at
// start-up: events written right after a device appears are lost while the desktop opens it.
// Key codes are translated here and nowhere else (Command = Super, Option = Alt).
class UinputEventPoster final : public EventPoster {
public:
    // Full range of the absolute axes; the desktop spreads it over all screens.
    static constexpr int32_t absMax = 65535;
    // High-resolution wheel units (120 per notch) per scrolled pixel: one notch ≈ 40 pixels.
    static constexpr int64_t hiResPerPixel = 3;

    UinputEventPoster(std::unique_ptr<UinputDevices> devices, std::unique_ptr<UinputDesktop> desktop);
    ~UinputEventPoster() override;
    UinputEventPoster(const UinputEventPoster &) = delete;
    UinputEventPoster &operator=(const UinputEventPoster &) = delete;

    // Accessibility = the uinput node can be opened for writing and both devices exist; a
    // device that could not be created earlier is tried again here.
    bool isAccessibilityTrusted() override;

    // Fails for keys without an evdev code or above 247 (Fn), and while the device is missing.
    std::optional<KeyboardEvent> createKeyboardEvent(uint16_t keyCode, bool isDown) override;
    // Media keys (subtype 8) only.
    std::optional<SystemDefinedEvent> createSystemDefinedEvent(int16_t subtype, int64_t data1,
                                                              int64_t data2) override;
    // Moves fail while no screen is known: an absolute position needs the desktop's size.
    std::optional<MouseEvent> createMouseEvent(MouseEventType type, Point location, uint32_t button) override;
    std::optional<MouseEvent> createScrollWheelEvent(int32_t wheel1, int32_t wheel2) override;

    bool post(std::span<const InputEvent> events) override;
    bool resetKeyboard() override;
    bool resetPointer() override;
    // Lets go of every key and button these devices hold. Safe from any thread (the program's
    // last action when it must end while the main thread is stuck): it writes an up for every
    // key and button the devices declare, and the kernel passes on only those that were down.
    void releaseHeldInput();

    std::optional<Point> cursorLocation() override;
    std::vector<Rect> displayBounds() override { return desktop_->displays(); }
    double doubleClickInterval() override { return desktop_->doubleClickInterval(); }
    uint64_t flagsState() override;
    bool isKeyDown(uint16_t keyCode) override;
    // Keyboard and media-key events only; refused unless every key they press they release.
    bool postTapFromAnyThread(std::span<const InputEvent> events) override;

private:
    void ensureDevices();
    // Appends the events of one step, ending with its own SYN_REPORT.
    void encode(const InputEvent &event, std::vector<input_event> &out);
    void encodeMove(Point to, std::vector<input_event> &out);
    void encodeScroll(int32_t wheel1, int32_t wheel2, std::vector<input_event> &out);

    std::unique_ptr<UinputDevices> devices_;
    std::unique_ptr<UinputDesktop> desktop_;
    // Held while the keyboard is written, created or destroyed: a tap from another thread must
    // never write to a descriptor number that was closed and handed out again.
    std::mutex keyboardMutex_;
    std::atomic<int> keyboard_ = -1;   // atomic for `releaseHeldInput`
    std::atomic<int> pointer_ = -1;
    std::set<uint16_t> heldKeys_;        // evdev codes this keyboard holds down
    std::optional<Point> lastPointer_;   // where this pointer last went
    Rect desktopBox_;                    // screens' bounding box while encoding one batch
    int64_t wheelRemainder_ = 0;         // high-resolution units not yet a whole notch
    int64_t hwheelRemainder_ = 0;
};

// The keys the virtual keyboard declares: every translatable key up to 247, and the media keys.
std::vector<uint16_t> uinputKeyboardKeys();

} // namespace kestrovane::platform
