#pragma once

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace kestrovane::platform {

// The atom of `name` on `connection`, XCB_NONE when the server did not answer. Waits on the
// X server.
inline xcb_atom_t internAtom(xcb_connection_t *connection, const char *name) {
    auto *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

} // namespace kestrovane::platform
