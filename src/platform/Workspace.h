#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include "platform/ObserverHandle.h"

namespace kestrovane::platform {

// A running application as the desktop names it.
struct RunningApplication {
    // The identifier per-application profiles key on; none when the desktop gives none.
    std::optional<std::string> bundleID;
    // The name the user sees; none when the desktop gives none.
    std::optional<std::string> localizedName;
    friend bool operator==(const RunningApplication &, const RunningApplication &) = default;
};

// Addresses of the desktop's settings pages. The workspace backend maps each to what the
// desktop offers (a settings program, or our help page where the desktop has no such page).
namespace settings {
inline constexpr std::string_view bluetoothURL = "kestrovane-settings:bluetooth";
inline constexpr std::string_view accessibilityURL = "kestrovane-settings:privacy-accessibility";
inline constexpr std::string_view inputMonitoringURL = "kestrovane-settings:privacy-input-monitoring";
} // namespace settings

// The desktop around the program: which application is in front, and opening addresses.
// Main thread only; handlers run on the main thread and may drop their own subscription.
class Workspace {
public:
    // Removes its handler when destroyed.
    using Subscription = ObserverHandle;

    virtual ~Workspace() = default;

    // The application in front, or none when it is unknown (no window, or a desktop that does
    // not tell other programs).
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // Called whenever an application becomes the active one; the argument is none when the
    // desktop could not say which application it is.
    [[nodiscard]] virtual std::unique_ptr<Subscription>
    observeActivation(std::function<void(const std::optional<RunningApplication> &)> handler) = 0;
    // Opens an absolute address; false when nothing could be opened.
    virtual bool openURL(const std::string &url) = 0;
    // The local file a settings address stands for where the desktop has no such settings page
    // (our help page), for telling the user where to read it when it cannot be opened; none
    // for other addresses or when the file is not there.
    virtual std::optional<std::string> helpFile(const std::string &url) const {
        (void)url;
        return std::nullopt;
    }
};

} // namespace kestrovane::platform
