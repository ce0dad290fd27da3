#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Workspace.h"

namespace kestrovane::platform::ewmh {

// WM_CLASS holds two NUL-terminated strings: the instance name, then the class name.
struct WmClass {
    std::string instance;
    std::string className;
    friend bool operator==(const WmClass &, const WmClass &) = default;
};

// Decodes a WM_CLASS value; none when it holds no non-empty name. A missing final NUL is
// tolerated, as some clients leave it off.
std::optional<WmClass> decodeWmClass(std::string_view bytes);

// The window in a _NET_ACTIVE_WINDOW value (format 32, at least one item); none when the value
// is malformed or names no window (0).
std::optional<uint32_t> decodeActiveWindow(uint8_t format, uint32_t itemCount, const void *items);

// A text property (UTF8_STRING or STRING) up to its first NUL; none when empty.
std::optional<std::string> decodeText(std::string_view bytes);

// The application behind a window: the GTK application identifier when set (it matches the
// desktop entry), else the WM_CLASS class, else the instance. The class is the shown name unless
// it only repeats the identifier.
RunningApplication applicationOf(const std::optional<std::string> &gtkApplicationID,
                                 const std::optional<WmClass> &wmClass);

} // namespace kestrovane::platform::ewmh
