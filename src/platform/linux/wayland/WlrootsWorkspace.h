#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/workspace/ReportedWorkspace.h"

struct wl_display;
struct wl_registry;
struct wl_callback;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;
class QSocketNotifier;

namespace kestrovane::platform {

// The front application on wlroots compositors (sway, Hyprland, river, labwc, Wayfire, ...) from
// zwlr_foreign_toplevel_manager_v1: the activated toplevel's app id is the desktop-entry
// identifier of native Wayland clients, named from its desktop entry. Events are read from the
// socket as they come, never waiting; a compositor that goes away is connected to again with
// growing pauses. ext_foreign_toplevel_list_v1 lists toplevels but says nothing of which one is
// active, so it cannot tell the front application and is not used.
class WlrootsWorkspace final : public ReportedWorkspace {
    Q_OBJECT

public:
    // `displayName` is WAYLAND_DISPLAY (a socket name under XDG_RUNTIME_DIR, or a path).
    WlrootsWorkspace(std::string displayName, QUrl permissionHelpPage = {},
                     std::shared_ptr<DesktopEntries> entries = {},
                     std::chrono::milliseconds firstRetry = std::chrono::seconds(1), QObject *parent = nullptr);
    ~WlrootsWorkspace() override;

    bool isConnected() const { return display_ != nullptr; }
    // Whether the compositor offers the toplevel manager.
    bool offersToplevels() const { return manager_ != nullptr; }

    struct Toplevel;

private:
    void connectToCompositor();
    void disconnectFromCompositor();
    void lostCompositor();
    void readEvents();
    void flush();
    void reportChanges();

    static void registryGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface,
                               uint32_t version);
    static void registryGlobalRemove(void *data, wl_registry *registry, uint32_t name);
    static void listingDone(void *data, wl_callback *callback, uint32_t serial);
    static void managerToplevel(void *data, zwlr_foreign_toplevel_manager_v1 *manager,
                                zwlr_foreign_toplevel_handle_v1 *handle);
    static void managerFinished(void *data, zwlr_foreign_toplevel_manager_v1 *manager);

    std::string displayName_;
    std::chrono::milliseconds firstRetry_;
    std::chrono::milliseconds nextRetry_;
    wl_display *display_ = nullptr;
    wl_registry *registry_ = nullptr;
    wl_callback *listing_ = nullptr;
    zwlr_foreign_toplevel_manager_v1 *manager_ = nullptr;
    uint32_t managerName_ = 0;
    std::vector<std::unique_ptr<Toplevel>> toplevels_;
    uint64_t activations_ = 0;            // orders toplevels by when they became active
    uint64_t toplevelsSeen_ = 0;
    uint64_t reportedSerial_ = 0;   // the toplevel last reported in front (0: none), with its app id
    std::string reportedAppID_;
    bool reportedAny_ = false;
    bool hinted_ = false;
    QSocketNotifier *readNotifier_ = nullptr;
    QSocketNotifier *writeNotifier_ = nullptr;
};

} // namespace kestrovane::platform
