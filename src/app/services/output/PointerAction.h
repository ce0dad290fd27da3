#pragma once

#include <variant>

#include "core/MappingAction.h"

namespace kestrovane {

// A pointer move (screen points, y downwards), a scroll step (scroll units; whole units become
// pixels of one scroll-wheel event) or a click.
class PointerAction {
public:
    struct Move {
        double deltaX = 0;
        double deltaY = 0;
        friend bool operator==(const Move &, const Move &) = default;
    };
    struct Scroll {
        double deltaX = 0;
        double deltaY = 0;
        friend bool operator==(const Scroll &, const Scroll &) = default;
    };
    struct Click {
        MouseButton button = MouseButton::left;
        friend bool operator==(const Click &, const Click &) = default;
    };
    using Variant = std::variant<Move, Scroll, Click>;

    PointerAction(Variant value) : value_(value) {}
    static PointerAction move(double deltaX, double deltaY) { return Variant(Move{deltaX, deltaY}); }
    static PointerAction scroll(double deltaX, double deltaY) { return Variant(Scroll{deltaX, deltaY}); }
    static PointerAction click(MouseButton button) { return Variant(Click{button}); }

    const Variant &value() const { return value_; }
    template <typename Case>
    const Case *as() const { return std::get_if<Case>(&value_); }

    friend bool operator==(const PointerAction &, const PointerAction &) = default;

private:
    Variant value_;
};

} // namespace kestrovane
