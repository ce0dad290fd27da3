#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace kestrovane::platform {

// Global display coordinates: origin at the top-left corner of the main display, y downwards.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point &, const Point &) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    friend bool operator==(const Rect &, const Rect &) = default;
};

// Modifier and state flags of input events. Key codes and flags keep the layout the
// configuration stores everywhere above this layer; backends translate them.
namespace EventFlags {
inline constexpr uint64_t capsLock = 0x10000;
inline constexpr uint64_t shift = 0x20000;
inline constexpr uint64_t control = 0x40000;
inline constexpr uint64_t alternate = 0x80000;
inline constexpr uint64_t command = 0x100000;
inline constexpr uint64_t numericPad = 0x200000;
inline constexpr uint64_t secondaryFunction = 0x800000;
} // namespace EventFlags

// A key event. A flags-changed event is the press or release of a modifier key.
struct KeyboardEvent {
    uint16_t keyCode = 0;
    bool isDown = false;
    uint64_t flags = 0;
    bool isFlagsChanged = false;
    friend bool operator==(const KeyboardEvent &, const KeyboardEvent &) = default;
};

// A system-defined event; subtype 8 carries the media keys in data1.
struct SystemDefinedEvent {
    int16_t subtype = 0;
    int64_t data1 = 0;
    int64_t data2 = 0;
    uint64_t flags = 0;
    friend bool operator==(const SystemDefinedEvent &, const SystemDefinedEvent &) = default;
};

enum class MouseEventType : uint8_t {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    scrollWheel = 22,
};

struct MouseEvent {
    MouseEventType type = MouseEventType::mouseMoved;
    Point location;
    uint32_t button = 0;        // 0 left, 1 right
    int64_t deltaX = 0;         // mouse-moved deltas
    int64_t deltaY = 0;
    int64_t clickState = 0;
    int32_t wheel1 = 0;         // scroll-wheel, pixels: vertical
    int32_t wheel2 = 0;         // horizontal
    uint64_t flags = 0;
    friend bool operator==(const MouseEvent &, const MouseEvent &) = default;
};

using InputEvent = std::variant<KeyboardEvent, SystemDefinedEvent, MouseEvent>;

// Synthetic keyboard, media-key, mouse and scroll output, and the facts it needs. Events are
// created first (creation fails when the backend cannot deliver that event) and posted later
// in one batch. Main thread only.
class EventPoster {
public:
    virtual ~EventPoster() = default;

    // Whether this program may post synthetic input (the Accessibility permission).
    virtual bool isAccessibilityTrusted() = 0;

    virtual std::optional<KeyboardEvent> createKeyboardEvent(uint16_t keyCode, bool isDown) = 0;
    virtual std::optional<SystemDefinedEvent> createSystemDefinedEvent(int16_t subtype, int64_t data1,
                                                                      int64_t data2) = 0;
    // Button and move events; `button` is 0 for left and 1 for right.
    virtual std::optional<MouseEvent> createMouseEvent(MouseEventType type, Point location,
                                                       uint32_t button) = 0;
    // A scroll-wheel event in pixels with two wheels (1 vertical, 2 horizontal).
    virtual std::optional<MouseEvent> createScrollWheelEvent(int32_t wheel1, int32_t wheel2) = 0;

    // Posts the events in order. False when the batch could not be delivered whole.
    [[nodiscard]] virtual bool post(std::span<const InputEvent> events) = 0;
    // Releases every key this program holds down by recreating its keyboard. Used when a
    // key-up could not be delivered, so no key stays held. False when that failed too.
    virtual bool resetKeyboard() = 0;
    // Releases every button this program holds down by recreating its pointer, for the same
    // reason after a pointer batch failed. False when that failed too.
    virtual bool resetPointer() = 0;

    // Location of the pointer; none when it cannot be read.
    virtual std::optional<Point> cursorLocation() = 0;
    // Bounds of every display, in the system's display order.
    virtual std::vector<Rect> displayBounds() = 0;
    // The user's double-click interval, seconds.
    virtual double doubleClickInterval() = 0;
    // The combined modifier flag state of all keyboards.
    virtual uint64_t flagsState() = 0;
    // Whether the key is down in the combined keyboard state.
    virtual bool isKeyDown(uint16_t keyCode) = 0;

    // Posts keyboard and media-key events that leave no key down, from any thread, beside
    // whatever the main thread posts. False when it could not, or when this poster can't do that.
    [[nodiscard]] virtual bool postTapFromAnyThread(std::span<const InputEvent> events) {
        (void)events;
        return false;
    }
};

} // namespace kestrovane::platform
