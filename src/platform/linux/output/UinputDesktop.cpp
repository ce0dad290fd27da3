/*
 * Answers where the pointer is, how the screens lie, and what the double-click interval and held
 * modifiers are, all from Qt. On X11, pointer and screens are both converted to device pixels so
 * they share one space; elsewhere screens stay logical, and pointer and modifiers are reported as
 * unknown.
 */
#include "platform/linux/output/UinputDesktop.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>

namespace kestrovane::platform {

namespace {

bool onX11() {
    // The instance test comes first: these calls may be made in a process without a GUI
    // application.
    return QGuiApplication::instance() != nullptr && QGuiApplication::platformName() == QLatin1String("xcb");
}

Rect toRect(const QRect &r) {
    return {static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
            static_cast<double>(r.height())};
}

} // namespace

// With a screen starting at x 1920 and a ratio of 2, logical 2020 lies 100 from the corner and
// becomes 2120.
Point logicalToDevice(Point logical, Rect screen, double ratio) {
    return {screen.x + (logical.x - screen.x) * ratio, screen.y + (logical.y - screen.y) * ratio};
}

std::optional<Point> QtUinputDesktop::cursor() {
    if (!onX11()) return std::nullopt;
    QPoint pos = QCursor::pos();
    Point logical{static_cast<double>(pos.x()), static_cast<double>(pos.y())};
    QScreen *screen = QGuiApplication::screenAt(pos);
    // Between screens there is no ratio to apply, so the position goes out unscaled.
    if (screen == nullptr) return logical;
    return logicalToDevice(logical, toRect(screen->geometry()), screen->devicePixelRatio());
}

std::vector<Rect> QtUinputDesktop::displays() {
    std::vector<Rect> result;
    if (QGuiApplication::instance() == nullptr) return result;
    bool device = onX11();
    for (QScreen *screen : QGuiApplication::screens()) {
        QRect geometry = screen->geometry();
        if (geometry.isEmpty()) continue;
        Rect rect = toRect(geometry);
        if (device) {
            // Only the size is scaled; the corner stays, as in logicalToDevice, or the pointer
            // would fall outside its screen.
            rect.width *= screen->devicePixelRatio();
            rect.height *= screen->devicePixelRatio();
        }
        result.push_back(rect);
    }
    return result;
}

double QtUinputDesktop::doubleClickInterval() {
    if (QGuiApplication::instance() == nullptr) return 0.4;
    // Qt counts in milliseconds, callers in seconds.
    return QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
}

std::optional<uint64_t> QtUinputDesktop::modifierFlags() {
    if (!onX11()) return std::nullopt;   // elsewhere Qt knows them only while our window has focus
    Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers();
    uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= EventFlags::shift;
    if (modifiers & Qt::ControlModifier) flags |= EventFlags::control;
    if (modifiers & Qt::AltModifier) flags |= EventFlags::alternate;
    if (modifiers & Qt::MetaModifier) flags |= EventFlags::command;
    return flags;
}

} // namespace kestrovane::platform
