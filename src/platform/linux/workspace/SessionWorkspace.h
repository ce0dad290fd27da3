#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <QUrl>

#include "platform/Environment.h"
#include "platform/Workspace.h"

namespace kestrovane::platform {

// What the session says about its desktop, from XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP,
// WAYLAND_DISPLAY and DISPLAY.
struct SessionDesktop {
    std::string sessionType;
    std::string currentDesktop;   // colon-separated, e.g. "ubuntu:GNOME"
    std::string waylandDisplay;
    std::string x11Display;
    friend bool operator==(const SessionDesktop &, const SessionDesktop &) = default;
};

SessionDesktop sessionDesktop(const Environment &environment);

// Where the front application comes from.
enum class WorkspaceBackend {
    x11,          // EWMH on the X server
    gnomeShell,   // Kestrovane's GNOME Shell extension over the session bus
    kwin,         // a KWin script that calls Kestrovane over the session bus
    wlroots,      // the compositor's foreign-toplevel protocol (sway, Hyprland, river, labwc, ...)
    none,         // nothing can tell: the front application is unknown
};

// The backend for a session. A Wayland session (its type says so, or WAYLAND_DISPLAY is set) is
// never read through X: XWayland only sees X's own clients.
WorkspaceBackend workspaceBackendFor(const SessionDesktop &session);

// What the program installs beside itself for the workspace backends.
struct WorkspaceResources {
    // Opened for the privacy settings pages (kestrovane-settings:privacy-*).
    QUrl permissionHelpPage;
    // The KWin script that reports activations (installed as share/kestrovane/kwin/kestrovane-focus.js).
    std::filesystem::path kwinScript;
};

// The program's workspace, called once at start by `main` (on the main thread, with a running
// or soon running Qt event loop): picks the backend for the session in `environment`, names
// applications by the installed desktop entries, and logs once why the front application is
// unknown where no backend can tell. Never blocks on the desktop.
std::unique_ptr<Workspace> makeWorkspace(const Environment &environment, const WorkspaceResources &resources);

} // namespace kestrovane::platform
