#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SystemShortcuts.h"

namespace kestrovane::platform {

// GNOME's keybindings (window manager, shell, mutter, media keys and the user's custom ones),
// read with `gsettings`. Elsewhere, or where `gsettings` is missing, the list is empty.
class GnomeSystemShortcuts final : public SystemShortcuts {
public:
    struct Output {
        bool started = false;    // false: the program is not installed
        bool finished = false;   // false: it crashed or timed out
        int exitCode = 0;
        std::string text;
    };
    // Runs `gsettings` with these arguments; no shell is involved.
    using Run = std::function<Output(const std::vector<std::string> &arguments)>;

    // Reads XDG_CURRENT_DESKTOP and runs the real program.
    GnomeSystemShortcuts();
    GnomeSystemShortcuts(std::string currentDesktop, Run run)
        : currentDesktop_(std::move(currentDesktop)), run_(std::move(run)) {}

    std::expected<std::vector<nlohmann::json>, SystemShortcutsError> symbolicHotKeys() override;

    // XDG_CURRENT_DESKTOP is a colon list such as "ubuntu:GNOME".
    static bool isGnome(std::string_view currentDesktop);
    // The strings of a GVariant text: 'a', ['a', 'b'], @as []. Other values give nothing.
    static std::vector<std::string> strings(std::string_view gvariantText);
    struct HotKey {
        uint16_t keyCode;
        uint64_t modifiers;   // 0x100 Super, 0x200 Shift, 0x800 Alt, 0x1000 Control, others 0x10000
        friend bool operator==(const HotKey &, const HotKey &) = default;
    };
    // "<Shift><Super>Page_Down" and the like; none for keys that have no virtual key code.
    static std::optional<HotKey> parseAccelerator(std::string_view accelerator);

private:
    std::string currentDesktop_;
    Run run_;
};

} // namespace kestrovane::platform
