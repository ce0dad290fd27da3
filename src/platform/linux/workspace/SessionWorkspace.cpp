/*
 * Turns four environment variables into one choice of backend and then builds it. Reading the
 * variables and choosing are kept apart from construction, so the choice depends on nothing but
 * the four strings. The desktop entries are created once and handed to whichever backend is built;
 * where none fits, the reason is logged and a plain ReportedWorkspace is returned, so callers get
 * a workspace in each case.
 */
#include "platform/linux/workspace/SessionWorkspace.h"

#include "platform/linux/files/DesktopEntries.h"
#include "platform/linux/wayland/WlrootsWorkspace.h"
#include "platform/linux/workspace/DesktopUrls.h"
#include "platform/linux/workspace/GnomeShellWorkspace.h"
#include "platform/linux/workspace/KWinWorkspace.h"
#include "platform/linux/workspace/ReportedWorkspace.h"
#include "platform/linux/workspace/WorkspaceLog.h"
#include "platform/linux/x11/X11Workspace.h"

namespace kestrovane::platform {

SessionDesktop sessionDesktop(const Environment &environment) {
    // An unset variable becomes an empty string, so unset and empty count the same in the choice
    // of backend.
    const auto read = [&environment](std::string_view name) { return environment.variable(name).value_or(""); };
    return {read("XDG_SESSION_TYPE"), read("XDG_CURRENT_DESKTOP"), read("WAYLAND_DISPLAY"), read("DISPLAY")};
}

WorkspaceBackend workspaceBackendFor(const SessionDesktop &session) {
    const bool wayland = session.sessionType == "wayland" || !session.waylandDisplay.empty();
    // DISPLAY counts only once Wayland is ruled out: with no session type, WAYLAND_DISPLAY
    // "wayland-0" and DISPLAY ":0", the session is Wayland and this line is passed over.
    if (!wayland) return session.x11Display.empty() ? WorkspaceBackend::none : WorkspaceBackend::x11;
    // GNOME and KDE are tested before the socket because their backends work over the session bus:
    // a session of type "wayland" with an empty WAYLAND_DISPLAY still gets them.
    if (containsToken(session.currentDesktop, "GNOME")) return WorkspaceBackend::gnomeShell;
    if (containsToken(session.currentDesktop, "KDE")) return WorkspaceBackend::kwin;
    // Any other compositor may offer the foreign-toplevel protocol; without a socket none can.
    return session.waylandDisplay.empty() ? WorkspaceBackend::none : WorkspaceBackend::wlroots;
}

std::unique_ptr<Workspace> makeWorkspace(const Environment &environment, const WorkspaceResources &resources) {
    auto entries = std::make_shared<DesktopEntries>(environment);
    const SessionDesktop session = sessionDesktop(environment);
    switch (workspaceBackendFor(session)) {
    case WorkspaceBackend::x11:
        return std::make_unique<X11Workspace>(resources.permissionHelpPage, entries);
    case WorkspaceBackend::gnomeShell:
        return std::make_unique<GnomeShellWorkspace>(QDBusConnection::sessionBus(), resources.permissionHelpPage,
                                                     entries);
    case WorkspaceBackend::wlroots:
        return std::make_unique<WlrootsWorkspace>(session.waylandDisplay, resources.permissionHelpPage, entries);
    case WorkspaceBackend::kwin:
        return std::make_unique<KWinWorkspace>(QDBusConnection::sessionBus(), resources.kwinScript,
                                               resources.permissionHelpPage, entries);
    case WorkspaceBackend::none:
        break;
    }
    logFrontUnknown(QStringLiteral("no way is known to ask the desktop \"%1\" (session type \"%2\"); GNOME on "
                                   "Wayland, KDE Plasma, wlroots compositors and X11 sessions are covered")
                        .arg(QString::fromStdString(session.currentDesktop),
                             QString::fromStdString(session.sessionType)));
    return std::make_unique<ReportedWorkspace>(resources.permissionHelpPage, entries);
}

} // namespace kestrovane::platform
