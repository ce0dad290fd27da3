#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/EventPoster.h"

namespace kestrovane::platform {

// What the desktop tells about the pointer, the screens and the keyboard, where it tells it.
class UinputDesktop {
public:
    virtual ~UinputDesktop() = default;
    // None when the desktop does not reveal the pointer (Wayland).
    virtual std::optional<Point> cursor() = 0;
    virtual std::vector<Rect> displays() = 0;
    virtual double doubleClickInterval() = 0;
    // Modifier flags of the whole keyboard state; none when the desktop does not tell.
    virtual std::optional<uint64_t> modifierFlags() = 0;
};

// Qt's screens and pointer. On X11 everything is in device pixels, the space of the root
// window that an absolute pointer spans; elsewhere in Qt's logical pixels.
class QtUinputDesktop final : public UinputDesktop {
public:
    std::optional<Point> cursor() override;
    std::vector<Rect> displays() override;
    double doubleClickInterval() override;
    std::optional<uint64_t> modifierFlags() override;
};

// Qt's logical position on a screen to device pixels: screens keep their native top-left
// corner, and only the distance from it is scaled.
Point logicalToDevice(Point logical, Rect screenGeometry, double devicePixelRatio);

} // namespace kestrovane::platform
