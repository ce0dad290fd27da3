#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QUrl>

namespace kestrovane::platform {

// A program and its arguments, started without a shell.
struct LaunchCommand {
    std::string program;
    std::vector<std::string> arguments;
    friend bool operator==(const LaunchCommand &, const LaunchCommand &) = default;
};

// Whether a colon-separated list such as XDG_CURRENT_DESKTOP holds `token` as a whole entry.
bool containsToken(std::string_view list, std::string_view token);

// The Bluetooth settings program of the desktop named by XDG_CURRENT_DESKTOP (colon-separated),
// else the first installed one of a fixed list; none when none is installed.
std::optional<LaunchCommand> bluetoothSettingsCommand(std::string_view currentDesktop,
                                                      const std::function<bool(const std::string &)> &isInstalled);

// The privacy settings pages (kestrovane-settings:<page>) and the help page's anchor for each.
struct PrivacyHelpTopic {
    std::string_view page;
    std::string_view anchor;
};
const std::vector<PrivacyHelpTopic> &privacyHelpTopics();

// The help page in `language` (a tag such as "zh-Hans"): "<name>.<language>.html" beside `page`
// when that file exists, else `page` itself.
QUrl localizedHelpPage(const QUrl &page, std::string_view language);

// Opens an absolute address through the desktop, as every workspace backend does: settings pages
// map to the desktop's settings program, privacy pages to `permissionHelpPage` in the active display
// language (without one they cannot be opened). False when nothing could be opened.
bool openDesktopURL(const std::string &url, const QUrl &permissionHelpPage);
// The file of the help page a privacy page address opens (in the active display language), when
// it is a local file that exists; none for any other address.
std::optional<std::string> desktopHelpFile(const std::string &url, const QUrl &permissionHelpPage);

} // namespace kestrovane::platform
