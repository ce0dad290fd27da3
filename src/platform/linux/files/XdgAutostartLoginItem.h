#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LoginItem.h"

namespace kestrovane::platform {

class Environment;

// The login item as an XDG autostart entry of the user ($XDG_CONFIG_HOME/autostart). Its
// states: no entry is not registered; an entry the desktop switched off (Hidden, or GNOME's
// X-GNOME-Autostart-enabled=false, which is what startup-application settings write) waits for
// the user to switch it on there, as an approval would; an entry that cannot be read or whose
// program is gone is not found; otherwise it is enabled.
class XdgAutostartLoginItem final : public LoginItem {
public:
    XdgAutostartLoginItem(std::filesystem::path entryFile, std::filesystem::path program);
    // $XDG_CONFIG_HOME (absolute only, else ~/.config)/autostart/<name>.desktop
    static std::filesystem::path entryFile(const Environment &environment, std::string_view name);

    LoginItemStatus status() const override;
    std::expected<void, std::string> setEnabled(bool enabled) override;

    // The value of an Exec key that runs `arguments`: each argument quoted where the
    // desktop-entry rules ask for it, then escaped as a string value.
    static std::string execValue(const std::vector<std::string> &arguments);
    // The arguments of an Exec value; none when its quoting is broken.
    static std::optional<std::vector<std::string>> execArguments(std::string_view value);

private:
    std::filesystem::path entryFile_;
    std::filesystem::path program_;
};

} // namespace kestrovane::platform
