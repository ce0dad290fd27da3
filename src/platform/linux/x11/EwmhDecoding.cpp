/*
 * Decodes raw X property values into checked C++ values and combines them into the application
 * behind a window. The decoders make no X calls and return none for values that carry nothing
 * usable, so applicationOf can choose among whatever identifiers remain.
 */
#include "platform/linux/x11/EwmhDecoding.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kestrovane::platform::ewmh {

// For "xterm\0XTerm\0" the first NUL is at 5, giving instance "xterm" and class "XTerm". With no
// NUL at all, the whole value is the instance and the class stays empty.
std::optional<WmClass> decodeWmClass(std::string_view bytes) {
    const size_t end = bytes.find('\0');
    WmClass result;
    result.instance = std::string(bytes.substr(0, end));
    if (end != std::string_view::npos) {
        std::string_view rest = bytes.substr(end + 1);
        result.className = std::string(rest.substr(0, rest.find('\0')));
    }
    if (result.instance.empty() && result.className.empty()) return std::nullopt;
    return result;
}

std::optional<uint32_t> decodeActiveWindow(uint8_t format, uint32_t itemCount, const void *items) {
    if (format != 32 || itemCount < 1 || items == nullptr) return std::nullopt;
    uint32_t window = 0;
    // Copied rather than read through a cast pointer, as `items` promises neither alignment nor
    // type.
    std::memcpy(&window, items, sizeof window);
    if (window == 0) return std::nullopt;
    return window;
}

std::optional<std::string> decodeText(std::string_view bytes) {
    std::string text(bytes.substr(0, bytes.find('\0')));
    if (text.empty()) return std::nullopt;
    return text;
}

namespace {
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // std::tolower is undefined for negative values, which a plain char above 127 can be,
        // hence the casts.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}
} // namespace

RunningApplication applicationOf(const std::optional<std::string> &gtkApplicationID,
                                 const std::optional<WmClass> &wmClass) {
    RunningApplication application;
    if (gtkApplicationID && !gtkApplicationID->empty()) {
        application.bundleID = gtkApplicationID;
    } else if (wmClass && !wmClass->className.empty()) {
        application.bundleID = wmClass->className;
    } else if (wmClass && !wmClass->instance.empty()) {
        application.bundleID = wmClass->instance;
    }
    // Class "Firefox" alone becomes the identifier and leaves the name unset; with GTK identifier
    // "org.example.Editor" and class "Editor", the class becomes the name.
    if (wmClass && !wmClass->className.empty() &&
        !(application.bundleID && equalIgnoringCase(*application.bundleID, wmClass->className))) {
        application.localizedName = wmClass->className;
    }
    return application;
}

} // namespace kestrovane::platform::ewmh
