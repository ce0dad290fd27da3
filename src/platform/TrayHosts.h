#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/ObserverHandle.h"

namespace kestrovane::platform {

// Where a tray icon can show on this desktop: an XEmbed system tray on the X display, or a
// StatusNotifierItem host on the session bus. Either may start after the program (the usual
// order at login), stop, or start again. Main thread only.
class TrayHosts {
public:
    struct State {
        // A tray manager holds the display's _NET_SYSTEM_TRAY_S<n> selection.
        bool xembed = false;
        // org.kde.StatusNotifierWatcher runs and a host has registered with it.
        bool statusNotifier = false;
        // The colour (0xRRGGBB) the XEmbed tray asks its icons to draw in (_NET_SYSTEM_TRAY_COLORS).
        std::optional<uint32_t> xembedForeground = std::nullopt;
        // The first look at both has finished: until then "no tray" is not known yet.
        bool settled = false;

        bool any() const { return xembed || statusNotifier; }
        friend bool operator==(const State &, const State &) = default;
    };

    virtual ~TrayHosts() = default;
    virtual State state() const = 0;
    // Called on the main thread after the state changed.
    [[nodiscard]] virtual std::unique_ptr<ObserverHandle> observeChanges(std::function<void()> handler) = 0;
};

} // namespace kestrovane::platform
