/*
 * Follows the activated toplevel over its own Wayland connection, driven by the Qt event loop.
 * Connecting binds the toplevel manager and sets up two socket notifiers, one leading to
 * readEvents and one to flush. Dispatching runs the static listeners, which only update the
 * manager and the Toplevel records; after a whole read, reportChanges picks the front record and
 * reports it if it differs from the last report. A failed connect, read or flush ends in
 * lostCompositor, which tears everything down and schedules another try.
 */
#include "platform/linux/wayland/WlrootsWorkspace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <wayland-client.h>

#include <QSocketNotifier>
#include <QTimer>

#include "platform/linux/workspace/WorkspaceLog.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace kestrovane::platform {

namespace {
// The listener table below goes up to parent, an event that came with version 3. Binding higher
// could bring events that have no handler.
constexpr uint32_t managerVersion = 3;
// Upper limit of the doubling in lostCompositor: with a first retry of 1 s the pauses are 1, 2, 4,
// 8, 16, 30 and then 30 s again.
constexpr std::chrono::milliseconds longestRetry = std::chrono::seconds(30);
} // namespace

// One window as the compositor lists it; changes take effect at `done`.
struct WlrootsWorkspace::Toplevel {
    WlrootsWorkspace *owner = nullptr;
    zwlr_foreign_toplevel_handle_v1 *handle = nullptr;
    // The compositor sends only what changed, so pending values are kept after `done` and not
    // cleared.
    std::string appID, pendingAppID;
    bool activated = false, pendingActivated = false;
    uint64_t serial = 0;        // never reused, unlike the address
    // Value of the owner's activations_ counter at the last activation; 0 until the window first
    // becomes active.
    uint64_t activatedAt = 0;

    static void title(void *, zwlr_foreign_toplevel_handle_v1 *, const char *) {}
    static void appId(void *data, zwlr_foreign_toplevel_handle_v1 *, const char *appID) {
        static_cast<Toplevel *>(data)->pendingAppID = appID != nullptr ? appID : "";
    }
    static void outputEnter(void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {}
    static void outputLeave(void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {}
    // Each event carries the full set of states, so a set without the activated value means the
    // window is no longer active.
    static void state(void *data, zwlr_foreign_toplevel_handle_v1 *, wl_array *states) {
        bool active = false;
        const size_t count = states->size / sizeof(uint32_t);
        for (size_t i = 0; i < count; ++i) {
            uint32_t value = 0;
            // Copied out bytewise because the array's data is untyped memory.
            std::memcpy(&value, static_cast<const char *>(states->data) + i * sizeof value, sizeof value);
            if (value == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) active = true;
        }
        static_cast<Toplevel *>(data)->pendingActivated = active;
    }
    static void done(void *data, zwlr_foreign_toplevel_handle_v1 *) {
        auto *toplevel = static_cast<Toplevel *>(data);
        // Stamped only on the change from inactive to active: a later `done` that merely brings a
        // new app id keeps the old stamp. This must come before the next line overwrites the old
        // state.
        if (toplevel->pendingActivated && !toplevel->activated) toplevel->activatedAt = ++toplevel->owner->activations_;
        toplevel->activated = toplevel->pendingActivated;
        toplevel->appID = toplevel->pendingAppID;
    }
    // The erase at the end frees the Toplevel itself, so the owner is fetched first, the handle is
    // destroyed while the record still exists, and nothing may use `toplevel` afterwards.
    static void closed(void *data, zwlr_foreign_toplevel_handle_v1 *) {
        auto *toplevel = static_cast<Toplevel *>(data);
        WlrootsWorkspace *owner = toplevel->owner;
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
        std::erase_if(owner->toplevels_, [toplevel](const auto &entry) { return entry.get() == toplevel; });
    }
    static void parent(void *, zwlr_foreign_toplevel_handle_v1 *, zwlr_foreign_toplevel_handle_v1 *) {}

    static constexpr zwlr_foreign_toplevel_handle_v1_listener listener = {
        title, appId, outputEnter, outputLeave, state, done, closed, parent,
    };
};

WlrootsWorkspace::WlrootsWorkspace(std::string displayName, QUrl permissionHelpPage,
                                   std::shared_ptr<DesktopEntries> entries, std::chrono::milliseconds firstRetry,
                                   QObject *parent)
    : ReportedWorkspace(std::move(permissionHelpPage), std::move(entries), parent),
      displayName_(std::move(displayName)), firstRetry_(firstRetry), nextRetry_(firstRetry) {
    // The retry fields are already set here, which matters because a failed connect goes straight
    // to lostCompositor and uses them.
    connectToCompositor();
}

WlrootsWorkspace::~WlrootsWorkspace() { disconnectFromCompositor(); }

void WlrootsWorkspace::connectToCompositor() {
    // An empty name means no connection is ever tried, and no retry is scheduled either. The check
    // for an open display keeps a retry from opening a second one.
    if (display_ != nullptr || displayName_.empty()) return;
    // A local socket: connecting does not wait on the compositor.
    display_ = wl_display_connect(displayName_.c_str());
    if (display_ == nullptr) {
        lostCompositor();
        return;
    }
    static constexpr wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};
    registry_ = wl_display_get_registry(display_);
    // Listeners are attached before anything is dispatched, so no global is missed.
    wl_registry_add_listener(registry_, &registryListener, this);
    // The answer to this sync follows the initial globals: then it is known whether the
    // compositor offers the toplevel manager.
    static constexpr wl_callback_listener listingListener = {listingDone};
    listing_ = wl_display_sync(display_);
    wl_callback_add_listener(listing_, &listingListener, this);

    const int fd = wl_display_get_fd(display_);
    readNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
    writeNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // A socket is writable nearly all the time, so this notifier would fire without pause; flush
    // turns it on only while output is stuck.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, [this] { flush(); });
    // The requests above are only buffered until now; without this the compositor would never see
    // them and never answer.
    flush();
}

// Can be called in any state, since each pointer is checked and then cleared. The proxies go
// before the display, because destroying them still uses the connection that wl_display_disconnect
// frees.
void WlrootsWorkspace::disconnectFromCompositor() {
    // The references let the loop clear the members themselves, not copies of them.
    for (QSocketNotifier *&notifier : {std::ref(readNotifier_), std::ref(writeNotifier_)}) {
        if (notifier == nullptr) continue;
        // This may run inside the notifier's own signal: let the loop delete it afterwards.
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    }
    // Toplevel has no destructor that releases its handle, so this must precede the clear.
    for (const auto &toplevel : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    toplevels_.clear();
    reportedSerial_ = 0;
    if (manager_ != nullptr) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    manager_ = nullptr;
    if (listing_ != nullptr) wl_callback_destroy(listing_);
    listing_ = nullptr;
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    registry_ = nullptr;
    if (display_ != nullptr) wl_display_disconnect(display_);
    display_ = nullptr;
}

// Front and reportedAny_ are reset together, so that after a reconnect the first active window is
// reported even if it equals the last one.
void WlrootsWorkspace::lostCompositor() {
    disconnectFromCompositor();
    forgetFront();
    reportedAny_ = false;
    // The timer is tied to this object, so it does not fire once the workspace is destroyed.
    QTimer::singleShot(nextRetry_, this, [this] { connectToCompositor(); });
    // Doubled after scheduling, so the first pause is firstRetry_ itself. Only binding the manager
    // in registryGlobal resets it.
    nextRetry_ = std::min(nextRetry_ * 2, longestRetry);
}

void WlrootsWorkspace::flush() {
    if (display_ == nullptr) return;
    // A negative result with EAGAIN means part of the output is still buffered, not that the
    // connection broke.
    if (wl_display_flush(display_) >= 0) {
        writeNotifier_->setEnabled(false);
    } else if (errno == EAGAIN) {
        writeNotifier_->setEnabled(true);   // the socket is full: go on once it drains
    } else {
        lostCompositor();
    }
}

void WlrootsWorkspace::readEvents() {
    if (display_ == nullptr) return;
    // Preparing to read fails while events are still queued, so those are dispatched until the
    // queue is empty. Once it succeeds, the read below must follow, as libwayland expects each
    // prepared read to be carried out or cancelled.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) return lostCompositor();
    }
    // Reads what is there without waiting; the socket closing is an error.
    if (wl_display_read_events(display_) < 0) return lostCompositor();
    if (wl_display_dispatch_pending(display_) < 0) return lostCompositor();
    if (display_ == nullptr) return;
    // Handlers may have queued requests, such as a bind, which the flush after this sends.
    reportChanges();
    flush();
}

void WlrootsWorkspace::reportChanges() {
    // After a whole read, so that one window giving up focus to another is one activation.
    const Toplevel *front = nullptr;
    for (const auto &toplevel : toplevels_) {
        // If two windows are marked active, the later activation wins: stamps 4 and 7 give the one
        // with 7.
        if (toplevel->activated && (front == nullptr || toplevel->activatedAt > front->activatedAt)) {
            front = toplevel.get();
        }
    }
    const uint64_t serial = front != nullptr ? front->serial : 0;
    // The app id is compared as well as the serial, so a window that changes its app id while in
    // front is reported again.
    if (reportedAny_ && serial == reportedSerial_ && (front == nullptr || front->appID == reportedAppID_)) return;
    // Before the first report, having no active window is not news: the front stays unknown
    // instead of being reported as none.
    if (!reportedAny_ && front == nullptr) return;
    reportedAny_ = true;
    reportedSerial_ = serial;
    reportedAppID_ = front != nullptr ? front->appID : std::string();
    if (front == nullptr) return reportActivation(std::nullopt);
    RunningApplication application;
    // A window without an app id still counts as a front application, only one without an
    // identifier.
    if (!front->appID.empty()) application.bundleID = front->appID;
    reportActivation(std::move(application));
}

void WlrootsWorkspace::registryGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface,
                                      uint32_t version) {
    auto *self = static_cast<WlrootsWorkspace *>(data);
    // Only the first manager is bound; further ones are ignored while it is held.
    if (self->manager_ != nullptr || std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) != 0) {
        return;
    }
    static constexpr zwlr_foreign_toplevel_manager_v1_listener managerListener = {managerToplevel, managerFinished};
    self->manager_ = static_cast<zwlr_foreign_toplevel_manager_v1 *>(wl_registry_bind(
        registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, managerVersion)));
    self->managerName_ = name;
    zwlr_foreign_toplevel_manager_v1_add_listener(self->manager_, &managerListener, self);
    // Reset here and not on connecting, so a compositor that accepts connections but drops them
    // before offering the manager still meets growing pauses.
    self->nextRetry_ = self->firstRetry_;
}

void WlrootsWorkspace::registryGlobalRemove(void *data, wl_registry *, uint32_t name) {
    auto *self = static_cast<WlrootsWorkspace *>(data);
    if (self->manager_ == nullptr || name != self->managerName_) return;
    // Only asks for the end: the manager stays until the compositor answers with the finished
    // event, handled in managerFinished.
    zwlr_foreign_toplevel_manager_v1_stop(self->manager_);
}

void WlrootsWorkspace::listingDone(void *data, wl_callback *callback, uint32_t) {
    auto *self = static_cast<WlrootsWorkspace *>(data);
    wl_callback_destroy(callback);
    self->listing_ = nullptr;
    // hinted_ survives reconnects, so the log gets this line once per workspace.
    if (self->manager_ == nullptr && !self->hinted_) {
        self->hinted_ = true;
        logFrontUnknown("this Wayland compositor does not offer zwlr_foreign_toplevel_manager_v1, the only "
                        "protocol that tells other programs which window is active (sway, Hyprland, river, "
                        "labwc and Wayfire do)");
    }
}

void WlrootsWorkspace::managerToplevel(void *data, zwlr_foreign_toplevel_manager_v1 *,
                                       zwlr_foreign_toplevel_handle_v1 *handle) {
    auto *self = static_cast<WlrootsWorkspace *>(data);
    auto toplevel = std::make_unique<Toplevel>();
    toplevel->owner = self;
    toplevel->handle = handle;
    // Incremented before use, so serials start at 1 and 0 stays free to mean no toplevel.
    toplevel->serial = ++self->toplevelsSeen_;
    // The listener is attached inside this handler, before the handle's own events are dispatched.
    // It keeps the raw address, which stays valid as the vector grows because only the owning
    // pointers move.
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &Toplevel::listener, toplevel.get());
    self->toplevels_.push_back(std::move(toplevel));
}

void WlrootsWorkspace::managerFinished(void *data, zwlr_foreign_toplevel_manager_v1 *manager) {
    auto *self = static_cast<WlrootsWorkspace *>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    // Cleared so that a manager announced later on the same connection can be bound. Known
    // toplevels stay until they are closed or the connection ends.
    self->manager_ = nullptr;
}

} // namespace kestrovane::platform
