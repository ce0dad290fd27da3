// Ending a launcher's startup notification for a start that handed over to the running program.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <xcb/xcb.h>

#include "platform/linux/x11/StartupNotification.h"
#include "support/StartupMessages.h"
#include "support/XvfbServer.h"

using namespace kestrovane::platform;

namespace {

TEST(StartupNotificationTest, MessageAndTime) {
    EXPECT_EQ(startupRemoveMessage("kestrovane-1-host_TIME42"), "remove: ID=\"kestrovane-1-host_TIME42\"");
    // Quotes and backslashes inside the identifier each get a backslash in front, so they cannot
    // end the quoted value early.
    EXPECT_EQ(startupRemoveMessage("a\"b\\c"), "remove: ID=\"a\\\"b\\\\c\"");
    // The time is the number after _TIME. Zero stands for no usable time: no marker, trailing
    // characters, or a value such as 99999999999 that does not fit in 32 bits.
    EXPECT_EQ(startupTime("launcher-12-host-kestrovane-0_TIME4242"), 4242u);
    EXPECT_EQ(startupTime("no-time"), 0u);
    EXPECT_EQ(startupTime("bad_TIME12x"), 0u);
    EXPECT_EQ(startupTime("huge_TIME99999999999"), 0u);
}

TEST(StartupNotificationTest, EndsTheStartupAndMarksTheWindow) {
    if (!kestrovane::testing::XvfbServer::installed()) GTEST_SKIP() << "no Xvfb to run an X server on";
    kestrovane::testing::XvfbServer server;
    ASSERT_TRUE(server.start());
    // Connects before the message is sent, since X does not replay events to clients that start
    // listening later.
    kestrovane::testing::StartupMessages launcher(server.display());
    ASSERT_TRUE(launcher.connected());

    xcb_connection_t *program = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(program), 0);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(program)).data;
    const xcb_window_t window = xcb_generate_id(program);
    // The window is never mapped; it only has to exist so that a property can be set on it.
    xcb_create_window(program, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    // Longer than one 20-byte piece, with characters that need quoting.
    const std::string id = "launcher-4711-host-kestrovane-0 \"quoted\"_TIME1234";
    // The identifier has 49 characters. With the prefix, two escapes and the closing quote the
    // message has 64, so it takes at least four pieces, which the receiver must join again.
    completeStartup(program, screen->root, window, id);

    // The launcher is polled, with a limit of five seconds so that a lost message fails the test
    // and does not hang it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (launcher.received().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Exactly one message: the pieces must not show up as several. Stopping here also protects the
    // index below.
    ASSERT_EQ(launcher.received().size(), 1u);
    EXPECT_EQ(launcher.received()[0], startupRemoveMessage(id));
    // The window property holds the identifier as given, without the escapes used in the message.
    EXPECT_EQ(launcher.property(window, "_NET_STARTUP_ID"), id);
    xcb_disconnect(program);
}

} // namespace
