#include "platform/linux/x11/X11Workspace.h"

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QSocketNotifier>

#include "platform/linux/x11/EwmhDecoding.h"

namespace kestrovane::platform {

namespace {

std::string_view envOrEmpty(const char *name) {
    const char *value = std::getenv(name);
    return value == nullptr ? std::string_view{} : std::string_view(value);
}

} // namespace

struct X11Workspace::Atoms {
    xcb_ewmh_connection_t ewmh{};
    xcb_atom_t gtkApplicationID = XCB_ATOM_NONE;
    bool ewmhReady = false;
};

X11Workspace::X11Workspace(QUrl permissionHelpPage, std::shared_ptr<DesktopEntries> entries, QObject *parent)
    : QObject(parent), permissionHelpPage_(std::move(permissionHelpPage)), entries_(std::move(entries)) {
    connectToDisplay();
}

X11Workspace::~X11Workspace() { disconnectFromDisplay(); }

void X11Workspace::connectToDisplay() {
    // Through XWayland the active window is only ever one of X's own clients: reporting it
    // would pin profiles to the wrong application.
    if (!envOrEmpty("WAYLAND_DISPLAY").empty() || envOrEmpty("XDG_SESSION_TYPE") == "wayland") return;
    if (envOrEmpty("DISPLAY").empty()) return;
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    root_ = screens.data->root;
    atoms_ = std::make_unique<Atoms>();

    xcb_intern_atom_cookie_t *ewmhCookies = xcb_ewmh_init_atoms(connection_, &atoms_->ewmh);
    static constexpr char gtkName[] = "_GTK_APPLICATION_ID";
    xcb_intern_atom_cookie_t gtkCookie =
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(gtkName)), gtkName);
    atoms_->ewmhReady = xcb_ewmh_init_atoms_replies(&atoms_->ewmh, ewmhCookies, nullptr) != 0;
    if (xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection_, gtkCookie, nullptr)) {
        atoms_->gtkApplicationID = reply->atom;
        std::free(reply);
    }
    if (!atoms_->ewmhReady) {
        disconnectFromDisplay();
        return;
    }
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);

    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

void X11Workspace::disconnectFromDisplay() {
    if (notifier_ != nullptr) {
        // This may run inside the notifier's own signal: let the loop delete it afterwards.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    if (atoms_ && atoms_->ewmhReady) xcb_ewmh_connection_wipe(&atoms_->ewmh);
    atoms_.reset();
    if (connection_ != nullptr) xcb_disconnect(connection_);
    connection_ = nullptr;
}

void X11Workspace::scheduleDrain() const {
    // A reply wait reads the socket and leaves any event that came with it in xcb's queue,
    // where the socket notifier never sees it: look at the queue again on the next turn.
    if (drainScheduled_ || connection_ == nullptr) return;
    drainScheduled_ = true;
    auto *self = const_cast<X11Workspace *>(this);
    QMetaObject::invokeMethod(self, [self] {
        self->drainScheduled_ = false;
        if (self->connection_ != nullptr) self->readEvents();
    }, Qt::QueuedConnection);
}

void X11Workspace::readEvents() {
    bool activated = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (property->window == root_ && property->atom == atoms_->ewmh._NET_ACTIVE_WINDOW) activated = true;
        }
        std::free(event);
    }
    if (xcb_connection_has_error(connection_) != 0) {
        // The server went away: from now on the front application is unknown.
        disconnectFromDisplay();
        return;
    }
    if (!activated) return;
    const std::optional<RunningApplication> application = frontmostApplication();
    observers_.notify(application);
}

std::optional<std::string> X11Workspace::textProperty(uint32_t window, uint32_t property) const {
    if (property == XCB_ATOM_NONE) return std::nullopt;
    xcb_get_property_cookie_t cookie =
        xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection_, cookie, nullptr);
    scheduleDrain();
    if (reply == nullptr) return std::nullopt;
    std::optional<std::string> text;
    if (reply->format == 8) {
        const int length = xcb_get_property_value_length(reply);
        if (length > 0) {
            text = std::string(static_cast<const char *>(xcb_get_property_value(reply)),
                               static_cast<size_t>(length));
        }
    }
    std::free(reply);
    return text;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const {
    if (connection_ == nullptr) return std::nullopt;
    xcb_get_property_cookie_t cookie = xcb_get_property(connection_, 0, root_, atoms_->ewmh._NET_ACTIVE_WINDOW,
                                                        XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection_, cookie, nullptr);
    scheduleDrain();
    if (reply == nullptr) return std::nullopt;
    const std::optional<uint32_t> window =
        ewmh::decodeActiveWindow(reply->format, reply->value_len, xcb_get_property_value(reply));
    std::free(reply);
    if (!window) return std::nullopt;

    std::optional<std::string> gtkID;
    if (auto raw = textProperty(*window, atoms_->gtkApplicationID)) gtkID = ewmh::decodeText(*raw);
    std::optional<ewmh::WmClass> wmClass;
    if (auto raw = textProperty(*window, XCB_ATOM_WM_CLASS)) wmClass = ewmh::decodeWmClass(*raw);
    RunningApplication application = ewmh::applicationOf(gtkID, wmClass);
    if (entries_) application = entries_->describe(std::move(application));
    return application;
}

std::unique_ptr<Workspace::Subscription>
X11Workspace::observeActivation(std::function<void(const std::optional<RunningApplication> &)> handler) {
    return observe(observers_, std::move(handler));
}

bool X11Workspace::openURL(const std::string &url) { return openDesktopURL(url, permissionHelpPage_); }

std::optional<std::string> X11Workspace::helpFile(const std::string &url) const {
    return desktopHelpFile(url, permissionHelpPage_);
}

} // namespace kestrovane::platform
