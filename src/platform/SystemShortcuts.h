#pragma once

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrovane::platform {

struct SystemShortcutsError {
    std::string description;   // system text, shown as an argument of a message
    friend bool operator==(const SystemShortcutsError &, const SystemShortcutsError &) = default;
};

// The desktop's own keyboard shortcuts. Each entry is an object with
// "kHISymbolicHotKeyEnabled" (bool), "kHISymbolicHotKeyCode" (key code of EventPoster.h) and
// "kHISymbolicHotKeyModifiers" (0x100 command, 0x200 shift, 0x800 option, 0x1000 control; any
// other bit stands for a modifier the program cannot press).
class SystemShortcuts {
public:
    virtual ~SystemShortcuts() = default;
    virtual std::expected<std::vector<nlohmann::json>, SystemShortcutsError> symbolicHotKeys() = 0;
};

} // namespace kestrovane::platform
