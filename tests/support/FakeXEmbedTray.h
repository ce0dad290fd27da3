#pragma once

// An XEmbed system tray on an X server, as far as programs looking for one can tell: it owns the
// screen's _NET_SYSTEM_TRAY_S0 selection on a window of its own, announces itself with the
// MANAGER message, may set _NET_SYSTEM_TRAY_COLORS, and records the dock requests it gets.
// Header-only.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "platform/linux/x11/XcbAtom.h"

namespace kestrovane::testing {

class FakeXEmbedTray {
public:
    FakeXEmbedTray() = default;
    FakeXEmbedTray(const FakeXEmbedTray &) = delete;
    FakeXEmbedTray &operator=(const FakeXEmbedTray &) = delete;
    ~FakeXEmbedTray() { stop(); }

    // Starts the tray on `display`; with `foreground` (0xRRGGBB) it asks icons for that colour.
    bool start(const std::string &display, std::optional<uint32_t> foreground = std::nullopt) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_) != 0) return false;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        selection_ = atom("_NET_SYSTEM_TRAY_S0");
        opcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
        window_ = xcb_generate_id(connection_);
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        if (foreground) {
            auto channel = [](uint32_t value, int shift) { return ((value >> shift) & 0xff) * 0x101u; };
            uint32_t colors[12] = {};
            for (int i = 0; i < 4; ++i) {
                colors[i * 3] = channel(*foreground, 16);
                colors[i * 3 + 1] = channel(*foreground, 8);
                colors[i * 3 + 2] = channel(*foreground, 0);
            }
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_SYSTEM_TRAY_COLORS"),
                                XCB_ATOM_CARDINAL, 32, 12, colors);
        }
        xcb_set_selection_owner(connection_, window_, selection_, XCB_CURRENT_TIME);
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = root_;
        manager.type = atom("MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection_;
        manager.data.data32[2] = window_;
        xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&manager));
        xcb_flush(connection_);
        return true;
    }

    // The tray quits: its window goes, and the selection with it.
    void stop() {
        if (connection_ == nullptr) return;
        xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }

    // The windows that asked to be docked so far.
    const std::vector<xcb_window_t> &dockRequests() {
        while (connection_ != nullptr) {
            xcb_generic_event_t *event = xcb_poll_for_event(connection_);
            if (event == nullptr) break;
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                // SYSTEM_TRAY_REQUEST_DOCK is opcode 0; the window to dock comes third.
                if (message->type == opcode_ && message->data.data32[1] == 0) docked_.push_back(message->data.data32[2]);
            }
            std::free(event);
        }
        return docked_;
    }

private:
    xcb_atom_t atom(const char *name) { return platform::internAtom(connection_, name); }

    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t selection_ = XCB_NONE;
    xcb_atom_t opcode_ = XCB_NONE;
    std::vector<xcb_window_t> docked_;
};

} // namespace kestrovane::testing
