// How long a remote press takes to come out as a key on an output node: our capture and
// executor in this process against Debian's interception-tools grabbing and re-emitting the node
// (`interception -g NODE | uinput -d NODE`), in the same guest. Under TCG every time is inflated
// alike; the ratio is what counts.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>

#include <gmock/gmock.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include "kernel/support/GrabPipeline.h"
#include "kernel/support/Timing.h"
#include "kernel/support/OutputDevices.h"
#include "kernel/support/RemoteCapture.h"

extern char **environ;

using namespace kestrovane;
using namespace kestrovane::kerneltest;

namespace {

constexpr int kPresses = 200;
constexpr uint16_t kConsumer = 0x0C, kPlayPause = 0xCD;

// Waits for the key's press on `node`, running `pump` between reads; its stamp, or none.
template <typename Pump>
std::optional<double> pressStamp(EvdevNode &node, uint16_t key, Pump pump) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const input_event &event : node.readFor(0ms)) {
            if (event.type == EV_KEY && event.code == key && event.value == 1) return stampMicroseconds(event);
        }
        pump();
    }
    return std::nullopt;
}

TEST(PerformanceTest, RemotePressToOutputKeyAgainstInterceptionTools) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "timings of an instrumented build say nothing";
#endif
    const ConsoleKeyboardOff consoleKeyboardOff;
    UhidRemote remote(remoteModel("A1513"));
    std::vector<std::string> nodes = remote.waitForEventNodes();
    ASSERT_EQ(nodes.size(), 1u);
    std::vector<double> ours, theirs;

    {
        CaptureHarness capture;
        OutputHarness output;
        auto keyboard = output.openKeyboard();
        ASSERT_TRUE(keyboard);
        const MappingAction action = MappingAction::shortcut({0, {}, "A"});
        int edges = 0;
        capture.service().onInput = [&](RemoteButton, ButtonTransition transition, bool) {
            ++edges;
            if (transition == ButtonTransition::pressed) (void)output.executor.execute(action);
        };
        capture.service().setMode(RemoteCaptureMode::mapping);
        ASSERT_TRUE(capture.waitForInterfaces(1));
        ASSERT_TRUE(capture.service().status().isExclusive);
        // Sleeps in the event loop as the program does; the capture's 0.75 s timer bounds it.
        auto pump = [] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); };
        for (int i = 0; i < kPresses + 10; ++i) {   // the first ten warm up
            const double pressed = nowMicroseconds();
            ASSERT_TRUE(remote.press(kConsumer, kPlayPause));
            std::optional<double> out = pressStamp(*keyboard, KEY_A, pump);
            ASSERT_TRUE(out) << "press " << i << " gave no key";
            if (i >= 10) ours.push_back(*out - pressed);
            ASSERT_TRUE(remote.releaseAll(kConsumer, kPlayPause));
            ASSERT_TRUE(capture.waitUntil([&] { return edges == 2 * (i + 1); }));
        }
    }

    {
        Pipeline pipe("exec 2>/dev/null; interception -g " + nodes[0] + " | uinput -d " + nodes[0]);
        ASSERT_TRUE(pipe.isRunning());
        // Two programs start on the guest's own time: uinput makes its device, and interception
        // opens and grabs the node, each when it gets there. A press sent before the grab never
        // reaches the pipe.
        std::optional<std::string> cloneNode = waitForEventNode("name", "Siri Remote", true, 30s);
        ASSERT_TRUE(cloneNode) << "uinput -d made no device";
        ASSERT_TRUE(waitFor([&] { return grabbedByAnother(nodes[0]); }, 30s)) << "interception -g grabbed nothing";
        EvdevNode clone(*cloneNode);
        ASSERT_TRUE(clone.isOpen());
        auto idle = [&] {
            pollfd readable{clone.fd(), POLLIN, 0};
            ::poll(&readable, 1, 100);
        };
        for (int i = 0; i < kPresses + 10; ++i) {
            const double pressed = nowMicroseconds();
            ASSERT_TRUE(remote.press(kConsumer, kPlayPause));
            std::optional<double> out = pressStamp(clone, KEY_PLAYPAUSE, idle);
            ASSERT_TRUE(out) << "press " << i << " did not come through the pipe";
            if (i >= 10) theirs.push_back(*out - pressed);
            ASSERT_TRUE(remote.releaseAll(kConsumer, kPlayPause));
            ASSERT_TRUE(clone.readKeys(1).size() == 1) << "release " << i << " did not come through the pipe";
        }
    }

    const Summary a = summarize(ours), b = summarize(theirs);
    std::printf("kernel-test: remote press to output key, %d presses: Kestrovane median %.0f us (p90 %.0f), "
                "interception-tools median %.0f us (p90 %.0f), ratio %.2f\n",
                kPresses, a.median, a.p90, b.median, b.p90, a.median / b.median);
    ::testing::Test::RecordProperty("kestrovane_median_us", static_cast<int>(a.median));
    ::testing::Test::RecordProperty("interception_median_us", static_cast<int>(b.median));
}

} // namespace
