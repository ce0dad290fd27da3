#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrovane {

class MappingAction;

// The remote's eight buttons. The order of `allCases` is also the recogniser's tie-break order.
class RemoteButton {
public:
    enum Value : uint8_t { tv, siri, back, playPause, center, volumeUp, volumeDown, mute };

    constexpr RemoteButton(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static const std::array<RemoteButton, 8> allCases;
    // Exact, case-sensitive match of a case name.
    static std::optional<RemoteButton> fromRawValue(std::string_view raw);

    std::string_view rawValue() const;
    // "TV" and "Siri" as they are; the others rendered in the active language.
    std::string title() const;
    // The click action when the configuration maps nothing.
    MappingAction defaultAction() const;
    bool canCustomize(bool inApplicationProfile) const;

private:
    Value value_;
};

inline constexpr std::array<RemoteButton, 8> RemoteButton::allCases{
    tv, siri, back, playPause, center, volumeUp, volumeDown, mute};

class ButtonGesture {
public:
    enum Value : uint8_t { click, doubleClick, hold };

    constexpr ButtonGesture(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static const std::array<ButtonGesture, 3> allCases;
    static std::optional<ButtonGesture> fromRawValue(std::string_view raw);

    std::string_view rawValue() const;
    std::string title() const;

private:
    Value value_;
};

inline constexpr std::array<ButtonGesture, 3> ButtonGesture::allCases{click, doubleClick, hold};

// One edge of one button as the input layer reports it.
enum class ButtonTransition : uint8_t { pressed, released };

// One recognised gesture.
struct ButtonGestureEvent {
    RemoteButton button;
    ButtonGesture gesture;
    friend bool operator==(const ButtonGestureEvent &, const ButtonGestureEvent &) = default;
};

} // namespace kestrovane

template <>
struct std::hash<kestrovane::RemoteButton> {
    size_t operator()(kestrovane::RemoteButton b) const noexcept { return static_cast<size_t>(b); }
};
template <>
struct std::hash<kestrovane::ButtonGesture> {
    size_t operator()(kestrovane::ButtonGesture g) const noexcept { return static_cast<size_t>(g); }
};
