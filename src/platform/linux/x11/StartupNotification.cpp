/*
 * Ends a launcher's startup notification and asks the window manager to activate a window on its
 * behalf. completeStartup tags the window with the startup id, broadcasts the removal text in
 * pieces, then sends the activation request stamped with the time parsed from the same id. The two
 * helpers are pure string functions, and the X server handles the requests in the order they are
 * sent.
 */
#include "platform/linux/x11/StartupNotification.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

#include "platform/linux/x11/XcbAtom.h"

namespace kestrovane::platform {

std::string startupRemoveMessage(const std::string &startupId) {
    std::string quoted;
    for (char c : startupId) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return "remove: ID=\"" + quoted + "\"";
}

uint32_t startupTime(const std::string &startupId) {
    const size_t mark = startupId.rfind("_TIME");
    if (mark == std::string::npos) return 0;
    uint64_t time = 0;
    size_t digits = 0;
    // Ten digits are enough for UINT32_MAX and cannot overflow the 64-bit sum. "host_TIME1234"
    // gives 1234; "_TIME12a" gives 0 because of the letter, and "_TIME4294967296" gives 0 because
    // it exceeds 32 bits.
    for (size_t i = mark + 5; i < startupId.size() && digits < 10; ++i, ++digits) {
        const char c = startupId[i];
        if (c < '0' || c > '9') return 0;
        time = time * 10 + static_cast<uint64_t>(c - '0');
    }
    return digits == 0 || time > UINT32_MAX ? 0 : static_cast<uint32_t>(time);
}

void completeStartup(xcb_connection_t *connection, uint32_t root, uint32_t window, const std::string &startupId) {
    if (connection == nullptr || xcb_connection_has_error(connection) != 0 || startupId.empty()) return;
    const xcb_atom_t startupIdAtom = internAtom(connection, "_NET_STARTUP_ID");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    const xcb_atom_t begin = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO");
    const xcb_atom_t activeWindow = internAtom(connection, "_NET_ACTIVE_WINDOW");

    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, startupIdAtom, utf8, 8,
                        static_cast<uint32_t>(startupId.size()), startupId.data());

    // The message travels to the root window in pieces of 20 bytes, its closing nul included.
    const std::string message = startupRemoveMessage(startupId);
    // A 40-character message has length 41 and goes out in three pieces, at offsets 0, 20 and 40,
    // the last carrying just the nul.
    const size_t length = message.size() + 1;
    for (size_t offset = 0; offset < length; offset += 20) {
        // Zeroed for each piece, so the bytes after a short last piece are nul and not leftovers.
        xcb_client_message_event_t piece{};
        piece.response_type = XCB_CLIENT_MESSAGE;
        piece.format = 8;
        piece.window = window;
        // The first piece has its own type, which tells receivers where a new message starts; the
        // rest continue it for the same window.
        piece.type = offset == 0 ? begin : more;
        std::memcpy(piece.data.data8, message.c_str() + offset, std::min<size_t>(20, length - offset));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char *>(&piece));
    }

    xcb_client_message_event_t activate{};
    activate.response_type = XCB_CLIENT_MESSAGE;
    activate.format = 32;
    activate.window = window;
    activate.type = activeWindow;
    activate.data.data32[0] = 1;   // from an application
    activate.data.data32[1] = startupTime(startupId);
    // Sent to the root with the substructure masks, since the window manager is the client that
    // selects redirection there.
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&activate));
    // xcb buffers requests, so without a flush these could stay unsent after the function returns.
    xcb_flush(connection);
}

} // namespace kestrovane::platform
