#include "platform/linux/x11/X11Workspace.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "platform/linux/x11/EwmhDecoding.h"

namespace kestrovane::platform {

namespace {

std::string_view envOrEmpty(const char *name) {
    const char *value = std::getenv(name);
    return value == nullptr ? std::string_view{} : std::string_view(value);
}

// One connection of the watching thread, with the atoms it needs.
struct Display {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_atom_t activeWindow = XCB_NONE;
    xcb_atom_t gtkApplicationID = XCB_NONE;

    Display() = default;
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;
    ~Display() {
        if (connection != nullptr) xcb_disconnect(connection);
    }

    // Connects to `name` and asks for property changes on the root window. Blocking.
    bool open(const std::string &name) {
        int screenNumber = 0;
        connection = xcb_connect(name.c_str(), &screenNumber);
        if (xcb_connection_has_error(connection) != 0) return false;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
        if (screens.rem == 0) return false;
        root = screens.data->root;
        // Both names in one round trip.
        static constexpr char activeName[] = "_NET_ACTIVE_WINDOW";
        static constexpr char gtkName[] = "_GTK_APPLICATION_ID";
        const xcb_intern_atom_cookie_t activeCookie =
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(activeName)), activeName);
        const xcb_intern_atom_cookie_t gtkCookie =
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(gtkName)), gtkName);
        activeWindow = atomOf(xcb_intern_atom_reply(connection, activeCookie, nullptr));
        gtkApplicationID = atomOf(xcb_intern_atom_reply(connection, gtkCookie, nullptr));
        if (activeWindow == XCB_NONE) return false;
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
        return xcb_connection_has_error(connection) == 0;
    }

    // The application of the window in front; none when no window is. Blocking.
    std::optional<RunningApplication> front() const {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, activeWindow, XCB_ATOM_WINDOW, 0, 1), nullptr);
        if (reply == nullptr) return std::nullopt;
        const std::optional<uint32_t> window =
            ewmh::decodeActiveWindow(reply->format, reply->value_len, xcb_get_property_value(reply));
        std::free(reply);
        if (!window) return std::nullopt;
        // Both properties in one round trip.
        const auto ask = [&](xcb_atom_t property) {
            return xcb_get_property(connection, 0, *window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
        };
        const std::optional<xcb_get_property_cookie_t> gtkCookie =
            gtkApplicationID != XCB_NONE ? std::optional(ask(gtkApplicationID)) : std::nullopt;
        const xcb_get_property_cookie_t classCookie = ask(XCB_ATOM_WM_CLASS);
        std::optional<std::string> gtkID;
        if (gtkCookie) {
            if (auto raw = text(xcb_get_property_reply(connection, *gtkCookie, nullptr))) gtkID = ewmh::decodeText(*raw);
        }
        std::optional<ewmh::WmClass> wmClass;
        if (auto raw = text(xcb_get_property_reply(connection, classCookie, nullptr))) {
            wmClass = ewmh::decodeWmClass(*raw);
        }
        return ewmh::applicationOf(gtkID, wmClass);
    }

private:
    static xcb_atom_t atomOf(xcb_intern_atom_reply_t *reply) {
        const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
        std::free(reply);
        return atom;
    }

    // An 8-bit property's bytes (at most the 4 KiB asked for); none for any other. Frees `reply`.
    static std::optional<std::string> text(xcb_get_property_reply_t *reply) {
        if (reply == nullptr) return std::nullopt;
        std::optional<std::string> bytes;
        const int length = xcb_get_property_value_length(reply);
        if (reply->format == 8 && length > 0) {
            bytes = std::string(static_cast<const char *>(xcb_get_property_value(reply)), static_cast<size_t>(length));
        }
        std::free(reply);
        return bytes;
    }
};

} // namespace

// What the watching thread and the workspace share. The thread is never joined: it may be stuck
// in a wait on a server that never answers, so it holds this state itself and ends on its own
// once told to stop and out of any wait.
struct X11Workspace::Watcher {
    std::mutex mutex;
    X11Workspace *owner = nullptr;   // cleared by the workspace's destructor, under `mutex`
    std::atomic<bool> stopping = false;
    int wake = -1;                   // eventfd that ends the thread's waits
    const std::string displayName;
    const std::chrono::milliseconds retryInterval;

    Watcher(std::string name, std::chrono::milliseconds retry) : displayName(std::move(name)), retryInterval(retry) {
        wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~Watcher() {
        if (wake >= 0) ::close(wake);
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            owner = nullptr;
        }
        stopping = true;
        const uint64_t one = 1;
        if (wake >= 0) [[maybe_unused]] auto written = ::write(wake, &one, sizeof one);
    }

    // Runs `change` on the GUI thread, unless the workspace is gone by then.
    void post(std::function<void(X11Workspace &)> change) {
        std::lock_guard lock(mutex);
        if (owner == nullptr) return;
        X11Workspace *target = owner;
        QMetaObject::invokeMethod(target, [target, change = std::move(change)] { change(*target); },
                                  Qt::QueuedConnection);
    }

    // Waits up to `timeout` ms (-1: for ever) for `fd` to be readable; false when told to stop.
    bool waitFor(int fd, int timeout) const {
        pollfd fds[2] = {{wake, POLLIN, 0}, {fd, POLLIN, 0}};
        const nfds_t count = fd >= 0 ? 2 : 1;
        while (!stopping) {
            const int ready = ::poll(fds, count, timeout);
            if (ready < 0 && errno == EINTR) continue;
            return !stopping;
        }
        return false;
    }

    void run() {
        while (!stopping) {
            Display display;
            if (display.open(displayName) && !stopping) {
                const std::optional<RunningApplication> front = display.front();
                post([front](X11Workspace &workspace) {
                    workspace.connected_ = true;
                    // A window already in front counts as activated: observers learn of it.
                    if (front) workspace.reportActivation(front);
                });
                watch(display);
                post([](X11Workspace &workspace) {
                    // The server went away: the front application is unknown until it is back.
                    workspace.connected_ = false;
                    workspace.forgetFront();
                });
            }
            if (!waitFor(-1, static_cast<int>(retryInterval.count()))) return;
        }
    }

    // Reports each activation until the connection fails or the thread is told to stop.
    void watch(const Display &display) {
        const int fd = xcb_get_file_descriptor(display.connection);
        while (!stopping) {
            // Reply waits leave events in xcb's queue, so the queue is emptied before each poll.
            bool activated = false;
            while (xcb_generic_event_t *event = xcb_poll_for_event(display.connection)) {
                if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                    const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                    if (property->window == display.root && property->atom == display.activeWindow) activated = true;
                }
                std::free(event);
            }
            if (xcb_connection_has_error(display.connection) != 0) return;
            if (activated) {
                const std::optional<RunningApplication> front = display.front();
                post([front](X11Workspace &workspace) { workspace.reportActivation(front); });
                continue;
            }
            if (!waitFor(fd, -1)) return;
        }
    }
};

X11Workspace::X11Workspace(QUrl permissionHelpPage, std::shared_ptr<DesktopEntries> entries, QObject *parent,
                           std::chrono::milliseconds retryInterval)
    : ReportedWorkspace(std::move(permissionHelpPage), std::move(entries), parent) {
    // Through XWayland the active window is only ever one of X's own clients: reporting it
    // would pin profiles to the wrong application.
    if (!envOrEmpty("WAYLAND_DISPLAY").empty() || envOrEmpty("XDG_SESSION_TYPE") == "wayland") return;
    if (envOrEmpty("DISPLAY").empty()) return;
    watcher_ = std::make_shared<Watcher>(std::string(envOrEmpty("DISPLAY")), retryInterval);
    if (watcher_->wake < 0) {
        watcher_.reset();
        return;
    }
    watcher_->owner = this;
    std::thread([watcher = watcher_] { watcher->run(); }).detach();
}

X11Workspace::~X11Workspace() {
    if (watcher_) watcher_->stop();
}

} // namespace kestrovane::platform
