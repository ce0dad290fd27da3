/*
 * Collects startup messages that other X clients send to the root window and reads window
 * properties as text. The constructor connects, subscribes and looks up the two message types;
 * after that nothing arrives by itself, as received() drains the event queue and joins the pieces
 * when called. Check connected() first, since a failed connection leaves the root and atoms unset.
 */
#pragma once

// Listens on an X server's root window for startup-notification messages, as a launcher showing
// a busy cursor does, and puts their 20-byte pieces back together. Header-only.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "platform/linux/x11/XcbAtom.h"

namespace kestrovane::testing {

class StartupMessages {
public:
    explicit StartupMessages(const std::string &display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(connection_) != 0) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // Startup messages are sent to the root with this event mask, so only clients that
        // selected it receive them.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        begin_ = atom("_NET_STARTUP_INFO_BEGIN");
        more_ = atom("_NET_STARTUP_INFO");
    }
    ~StartupMessages() { xcb_disconnect(connection_); }
    StartupMessages(const StartupMessages &) = delete;
    StartupMessages &operator=(const StartupMessages &) = delete;

    bool connected() const { return root_ != XCB_NONE; }

    // The whole messages received so far.
    const std::vector<std::string> &received() {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
            // The top bit marks events sent by another client, as these are, and is masked off
            // before comparing.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *piece = reinterpret_cast<xcb_client_message_event_t *>(event);
                if (piece->type == begin_) partial_.clear();
                if (piece->type == begin_ || piece->type == more_) {
                    const char *data = reinterpret_cast<const char *>(piece->data.data8);
                    const size_t length = strnlen(data, 20);
                    partial_.append(data, length);
                    // A piece with a zero byte within its 20 ends the message. 45 characters come
                    // as 20, 20 and 5; exactly 40 need a third, empty piece.
                    if (length < 20) messages_.push_back(partial_);
                }
            }
            std::free(event);
        }
        // The list grows over the object's life and is not cleared by reading it.
        return messages_;
    }

    // A window property as text.
    std::string property(uint32_t window, const char *name) {
        // Reads at most 1024 four-byte units, so text beyond 4096 bytes is cut off. A failed
        // request gives an empty string, as an unset property does.
        auto *reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        if (reply == nullptr) return {};
        std::string value(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        std::free(reply);
        return value;
    }

private:
    xcb_atom_t atom(const char *name) { return platform::internAtom(connection_, name); }

    xcb_connection_t *connection_;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t begin_ = XCB_NONE;
    xcb_atom_t more_ = XCB_NONE;
    std::string partial_;
    std::vector<std::string> messages_;
};

} // namespace kestrovane::testing
