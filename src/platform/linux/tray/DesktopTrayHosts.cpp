/*
 * Watches for a tray by two independent routes, the owner of an X selection and a property on the
 * session bus, and merges both into one state. Each route sends its questions without waiting and
 * takes the answers later from the event loop; only connecting to the X server blocks, and that
 * runs on a helper thread. Results pass through update(), which notifies observers only when the
 * state really changed. A route sets its settled flag before calling update(), because the
 * combined flag is worked out there.
 */
#include "platform/linux/tray/DesktopTrayHosts.h"

#include <cstdlib>
#include <cstring>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <QThread>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>   // xcb_poll_for_reply: answers read without waiting

#include "platform/linux/x11/XcbAtom.h"

namespace kestrovane::platform {

// Our own connection to the X server, and what we asked it for that has not been answered.
struct DesktopTrayHosts::X11 {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_atom_t traySelection = XCB_NONE;
    xcb_atom_t manager = XCB_NONE;
    xcb_atom_t colors = XCB_NONE;
    // The tray window being followed, or XCB_NONE while no tray is known.
    xcb_window_t owner = XCB_NONE;
    // Sequence numbers of requests still to be answered; an empty one means there is nothing to
    // poll for.
    std::optional<unsigned int> ownerRequest;
    std::optional<unsigned int> colorsRequest;

    ~X11() {
        if (connection != nullptr) xcb_disconnect(connection);
    }
    // xcb_connect returns a connection object even when it fails, so the pointer alone doesn't
    // tell whether it works.
    bool usable() const { return connection != nullptr && xcb_connection_has_error(connection) == 0; }

    // Blocking: run on the helper thread only.
    void open(const std::string &display) {
        int screenNumber = 0;
        connection = xcb_connect(display.c_str(), &screenNumber);
        // Leaving early keeps traySelection at XCB_NONE, which adoptDisplay takes to mean that
        // this display offers no tray.
        if (xcb_connection_has_error(connection) != 0) return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // xcb_connect sets the number from the display string: ":0.1" gives screen 1, so one step
        // forward here and the selection _NET_SYSTEM_TRAY_S1.
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
        if (screens.rem == 0) return;
        root = screens.data->root;
        const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber);
        traySelection = internAtom(connection, selection.c_str());
        manager = internAtom(connection, "MANAGER");
        colors = internAtom(connection, "_NET_SYSTEM_TRAY_COLORS");
        // A starting tray announces itself to the root window's structure listeners.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Asked for before queryOwner runs, so a tray starting in between is either found as the
        // owner or heard through its announcement.
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
    }
};

DesktopTrayHosts::DesktopTrayHosts(std::optional<std::string> x11Display, QDBusConnection bus, QObject *parent)
    : QObject(parent), bus_(std::move(bus)) {
    if (x11Display) {
        // Connecting waits on the X server: on a helper thread, then handed to this one.
        auto x11 = std::make_shared<X11>();
        // The thread captures the shared X11 and its own copy of the display name but not this
        // object, so it can finish even if this object is gone by then.
        QThread *opener = QThread::create([x11, display = *x11Display] { x11->open(display); });
        // With this object as context, adoptDisplay runs on its thread and only after open() has
        // returned, so the X11 needs no lock. If this object is destroyed first, the call is
        // dropped.
        connect(opener, &QThread::finished, this, [this, x11] { adoptDisplay(x11); });
        connect(opener, &QThread::finished, opener, &QObject::deleteLater);
        opener->start();
    } else {
        // Without a display this route has nothing to wait for and must not hold up the settled
        // state.
        x11Settled_ = true;
    }

    if (!bus_.isConnected()) {
        busSettled_ = true;
    } else {
        // Subscribed before the first read of the property, so a host that registers meanwhile
        // causes another read.
        bus_.connect(QString::fromLatin1(watcherService), QString::fromLatin1(watcherPath),
                     QString::fromLatin1(watcherInterface), QStringLiteral("StatusNotifierHostRegistered"), this,
                     SLOT(hostRegistered()));
        watcher_ = new QDBusServiceWatcher(QString::fromLatin1(watcherService), bus_,
                                           QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString &, const QString &, const QString &owner) {
                    // Advanced before the new read, which must carry the new number; answers still
                    // under way from the former owner are then ignored.
                    ++busGeneration_;
                    // An empty owner means that the watcher left the bus, and without it there is
                    // no host to ask about.
                    if (owner.isEmpty()) {
                        update([](State &state) { state.statusNotifier = false; });
                    } else {
                        readHostProperty();
                    }
                });
        readHostProperty();
    }
    // Changes no field itself but recomputes settled, which matters when both routes were ruled
    // out above.
    update([](State &) {});
}

DesktopTrayHosts::~DesktopTrayHosts() {
    if (bus_.isConnected()) {
        bus_.disconnect(QString::fromLatin1(watcherService), QString::fromLatin1(watcherPath),
                        QString::fromLatin1(watcherInterface), QStringLiteral("StatusNotifierHostRegistered"), this,
                        SLOT(hostRegistered()));
    }
}

std::unique_ptr<ObserverHandle> DesktopTrayHosts::observeChanges(std::function<void()> handler) {
    return observe(observers_, std::move(handler));
}

// Works on a copy, so a change that ends in the same values notifies nobody. The new state is
// stored before the observers run, and they can read it through state().
void DesktopTrayHosts::update(const std::function<void(State &)> &change) {
    State next = state_;
    change(next);
    next.settled = x11Settled_ && busSettled_;
    if (next == state_) return;
    state_ = next;
    observers_.notify();
}

void DesktopTrayHosts::hostRegistered() { readHostProperty(); }

void DesktopTrayHosts::readHostProperty() {
    // Without a watcher the call fails at once; with one, it says whether a host listens.
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(watcherService),
                                                      QString::fromLatin1(watcherPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QString::fromLatin1(watcherInterface) << QStringLiteral("IsStatusNotifierHostRegistered");
    const uint64_t generation = busGeneration_;
    // Gives up after 5000 milliseconds, which arrives as an error reply. Being a child of this
    // object, the pending call's watcher goes away with it.
    auto *pending = new QDBusPendingCallWatcher(bus_.asyncCall(get, 5000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        if (generation != busGeneration_) return;
        const QDBusMessage reply = done->reply();
        // Get wraps the value in a D-Bus variant, hence the two steps of unwrapping. An error or
        // an empty reply counts as no host, and still settles this route.
        const bool host = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                          reply.arguments().first().value<QDBusVariant>().variant().toBool();
        busSettled_ = true;
        update([host](State &state) { state.statusNotifier = host; });
    });
}

void DesktopTrayHosts::adoptDisplay(std::shared_ptr<X11> x11) {
    // Gives up on X11 for good: x11_ stays null, so readDisplay does nothing, and the route counts
    // as settled without a tray.
    if (!x11->usable() || x11->traySelection == XCB_NONE) {
        x11Settled_ = true;
        update([](State &) {});
        return;
    }
    x11_ = std::move(x11);
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(x11_->connection), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readDisplay(); });
    queryOwner();
}

void DesktopTrayHosts::queryOwner() {
    x11_->ownerRequest = xcb_get_selection_owner(x11_->connection, x11_->traySelection).sequence;
    // xcb buffers requests; without the flush the question could stay unsent while the notifier
    // waits for its answer.
    xcb_flush(x11_->connection);
    // The notifier sees only the socket, not what xcb has already read from it into its own
    // queues.
    readDisplay();   // the answer may already be in
}

void DesktopTrayHosts::takeOwner(uint32_t owner) {
    X11 &x = *x11_;
    x.owner = owner;
    // An answer about the previous owner's colours must not be taken for the new one's.
    x.colorsRequest.reset();
    if (owner != XCB_NONE) {
        // Its end (the tray quitting) comes as a DestroyNotify; its colours as a property.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(x.connection, owner, XCB_CW_EVENT_MASK, &mask);
        x.colorsRequest = xcb_get_property(x.connection, 0, owner, x.colors, XCB_ATOM_CARDINAL, 0, 12).sequence;
        xcb_flush(x.connection);
    }
    // The tray is reported at once and its colour in a later update. When one tray directly
    // replaces another, the earlier colour stays until the new answer is in.
    update([owner](State &state) {
        state.xembed = owner != XCB_NONE;
        if (owner == XCB_NONE) state.xembedForeground.reset();
    });
}

void DesktopTrayHosts::readDisplay() {
    if (!x11_) return;
    X11 &x = *x11_;
    // Events are drained before the replies are looked at, so an announcement can cancel an older
    // owner request first.
    while (xcb_generic_event_t *event = xcb_poll_for_event(x.connection)) {
        // The top bit marks events sent by another client, as a tray's announcement is: 161 & 0x7f
        // = 33, XCB_CLIENT_MESSAGE. Without the mask it would match no case.
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            // Managers of other selections announce themselves with the same message type, so the
            // selection in the second value must match. The third value is the owner window.
            if (message->type == x.manager && message->format == 32 && message->data.data32[1] == x.traySelection) {
                x.ownerRequest.reset();   // the announcement is newer than any answer on its way
                takeOwner(message->data.data32[2]);
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto *destroyed = reinterpret_cast<xcb_destroy_notify_event_t *>(event);
            if (destroyed->window == x.owner && x.owner != XCB_NONE) {
                takeOwner(XCB_NONE);
                // Another tray may have taken over already.
                std::free(event);
                // queryOwner calls readDisplay again, and that nested call handles the rest of the
                // queue. This one has to free its event first and then return.
                queryOwner();
                return;
            }
            break;
        }
        default: break;
        }
        std::free(event);
    }
    void *reply = nullptr;
    xcb_generic_error_t *error = nullptr;
    // Nonzero means answered, by a reply or by an error; zero leaves the request in place for the
    // next wake-up. An error leaves the reply null and counts as no owner.
    if (x.ownerRequest && xcb_poll_for_reply(x.connection, *x.ownerRequest, &reply, &error) != 0) {
        x.ownerRequest.reset();
        const xcb_window_t owner =
            reply != nullptr ? static_cast<xcb_get_selection_owner_reply_t *>(reply)->owner : XCB_NONE;
        std::free(reply);
        std::free(error);
        // The colours poll below uses the same two pointers and frees them again, so they must not
        // keep the freed addresses.
        reply = nullptr;
        error = nullptr;
        // Set before takeOwner, whose update publishes it together with the owner.
        x11Settled_ = true;
        takeOwner(owner);
    }
    if (x.colorsRequest && xcb_poll_for_reply(x.connection, *x.colorsRequest, &reply, &error) != 0) {
        x.colorsRequest.reset();
        std::optional<uint32_t> foreground;
        auto *property = static_cast<xcb_get_property_reply_t *>(reply);
        // A property that is absent, in another format or too short leaves the foreground empty.
        if (property != nullptr && property->format == 32 && property->value_len >= 12) {
            // Red, green and blue of the foreground in 16 bits each, then error, warning and success.
            const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(property));
            // Keeps the high byte of each 16-bit channel and packs them as 0xRRGGBB: 0xffff,
            // 0x8080 and 0 become 0xff8000.
            foreground = ((values[0] >> 8) & 0xff) << 16 | ((values[1] >> 8) & 0xff) << 8 | ((values[2] >> 8) & 0xff);
        }
        std::free(reply);
        std::free(error);
        update([foreground](State &state) { state.xembedForeground = foreground; });
    }
    // Checked last, so whatever arrived before the connection broke is still used. The notifier is
    // then switched off, because a closed socket stays readable and would wake it without end.
    if (xcb_connection_has_error(x.connection) != 0) {
        // The X server went away: nothing more to hear on this connection.
        notifier_->setEnabled(false);
        x11Settled_ = true;
        update([](State &state) {
            state.xembed = false;
            state.xembedForeground.reset();
        });
    }
}

} // namespace kestrovane::platform
