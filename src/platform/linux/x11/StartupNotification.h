#pragma once

#include <cstdint>
#include <string>

struct xcb_connection_t;

namespace kestrovane::platform {

// For a start of the program that handed over to the running one: ends the desktop's startup
// notification `startupId` (the launcher's busy cursor) and lets the window manager raise
// `window` for it. The window's _NET_STARTUP_ID becomes the id, whose "_TIME" part tells the
// window manager the user asked (so it is not taken for focus stealing), and _NET_ACTIVE_WINDOW
// is asked with that time. Waits on the X server: call it off the main thread (xcb connections
// may be shared between threads).
void completeStartup(xcb_connection_t *connection, uint32_t root, uint32_t window, const std::string &startupId);

// The startup-notification message that ends `startupId`: remove: ID="..." with '"' and '\'
// escaped.
std::string startupRemoveMessage(const std::string &startupId);
// The time in a startup id ("..._TIME<n>"), 0 (the current time) without one.
uint32_t startupTime(const std::string &startupId);

} // namespace kestrovane::platform
