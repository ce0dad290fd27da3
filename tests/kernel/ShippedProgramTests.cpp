// The shipped program as users run it: `kestrovane` as its own process (offscreen, setup finished
// by its configuration file, Back's click mapped to a key with no double click or hold, so the click
// fires on press), against interception-tools' bare grab-and-re-emit pipe
// (`interception -g NODE | uinput -d NODE`) in the same guest. Each figure is taken with the
// settings window shown (as every start leaves it) and hidden (the remote's TV double click, the
// fixed toggle). Under TCG every time is inflated alike; the ratios are what count.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/ConfigurationJSON.h"
#include "kernel/support/GrabPipeline.h"
#include "kernel/support/Timing.h"
#include "kernel/support/KernelDevices.h"
#include "kernel/support/RawRemote.h"
#include "kernel/support/RemoteCapture.h"
#include "support/ProgramProcess.h"
#include "support/TemporaryDirectory.h"

extern char **environ;

using namespace kestrovane;
using namespace kestrovane::kerneltest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLatencyPresses = 200;
constexpr int kRatePresses = 1000;   // at 100 per second
constexpr auto kRatePeriod = 10ms;
constexpr uint16_t kConsumer = 0x0C, kMenu = 0x40, kDataOnScreen = 0x60;   // Back and TV of an A1513
constexpr uint16_t kVirtualA = 0;

double ticksToMilliseconds(long ticks) { return 1000.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)); }

// The first press of any key on `node` within 10 s; its stamp, or none.
std::optional<double> nextPressStamp(EvdevNode &node, std::optional<uint16_t> key = std::nullopt) {
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
        for (const input_event &event : node.readFor(0ms)) {
            if (event.type == EV_KEY && event.value == 1 && (!key || event.code == *key)) return stampMicroseconds(event);
        }
        pollfd readable{node.fd(), POLLIN, 0};
        ::poll(&readable, 1, 100);
    }
    return std::nullopt;
}

// Reads a node on a thread of its own (an evdev client's buffer is small) and counts what came.
class NodeCounter {
public:
    // Counts key presses (EV_KEY value 1) and reports (SYN_REPORT) that moved the pointer.
    explicit NodeCounter(EvdevNode &node) : node_(node), thread_([this] { run(); }) {}
    ~NodeCounter() { stop(); }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    int presses() const { return presses_; }
    int motions() const { return motions_; }

private:
    void run() {
        bool moved = false;
        while (running_) {
            pollfd readable{node_.fd(), POLLIN, 0};
            if (::poll(&readable, 1, 20) <= 0) continue;
            input_event events[64];
            const ssize_t got = ::read(node_.fd(), events, sizeof events);
            if (got <= 0) continue;
            for (ssize_t i = 0; i < got / static_cast<ssize_t>(sizeof(input_event)); ++i) {
                const input_event &event = events[i];
                if (event.type == EV_KEY && event.value == 1) ++presses_;
                if (event.type == EV_ABS || event.type == EV_REL) moved = true;
                if (event.type == EV_SYN && event.code == SYN_REPORT) {
                    if (moved) ++motions_;
                    moved = false;
                }
            }
        }
    }

    EvdevNode &node_;
    std::atomic<bool> running_{true};
    std::atomic<int> presses_{0};
    std::atomic<int> motions_{0};
    std::thread thread_;
};

// `kestrovane` as a fresh user starts it in the guest: offscreen, no bus, no sound server, with a
// configuration whose setup is finished.
class ShippedProgram {
public:
    explicit ShippedProgram(const AppConfiguration &configuration) {
        for (const char *sub : {"config/kestrovane", "runtime", "home"}) std::filesystem::create_directories(folder_ / sub);
        std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);
        folder_.write("config/kestrovane/configuration.json", ConfigurationJSON::encode(configuration).value());
        std::vector<std::string> environment = {
            "QT_QPA_PLATFORM=offscreen",
            "LANG=C.UTF-8",
            "HOME=" + (folder_ / "home").string(),
            "XDG_CONFIG_HOME=" + (folder_ / "config").string(),
            "XDG_RUNTIME_DIR=" + (folder_ / "runtime").string(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder_ / "no-session-bus").string(),
            "PULSE_SERVER=unix:" + (folder_ / "no-pulse").string(),
        };
        if (const char *path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
        program_ = std::make_unique<kestrovane::testing::Program>(KR_PROGRAM, environment, folder_ / "program.log");
    }
    ~ShippedProgram() {
        if (program_->running()) {
            program_->signal(SIGTERM);
            program_->waitForExit(10s);
        }
    }
    kestrovane::testing::Program &process() { return *program_; }
    std::string log() const { return program_->log(); }

private:
    kestrovane::testing::TemporaryDirectory folder_{"kestrovane-shipped"};
    std::unique_ptr<kestrovane::testing::Program> program_;
};

AppConfiguration backClickConfiguration() {
    AppConfiguration configuration;
    configuration.completedSetup = true;
    configuration.setAction(MappingAction::shortcut({kVirtualA, {}, "A"}), RemoteButton::back, ButtonGesture::click);
    configuration.setAction(MappingAction::none(), RemoteButton::back, ButtonGesture::doubleClick);
    configuration.setAction(MappingAction::none(), RemoteButton::back, ButtonGesture::hold);
    return configuration;
}

struct RoadFigures {
    Summary latency;          // microseconds
    std::vector<double> latencies;
    double cpuPerPress = 0;   // milliseconds per press and release
    double inputThreadCpuPerPress = 0;   // of it, the capture's reader thread
    int lost = 0;
    int doubled = 0;   // keys put out beyond one per press
};

// Press to output key over `presses` presses, each waited for; then 1000 at 100/s with the CPU
// `ticks` reports used over them.
template <typename Ticks>
RoadFigures measureRoad(UhidRemote &remote, EvdevNode &output, std::optional<uint16_t> key, Ticks ticks,
                        const std::function<bool()> &alive, std::optional<pid_t> program = std::nullopt) {
    RoadFigures figures;
    std::vector<double> latencies;
    for (int i = 0; i < kLatencyPresses + 10; ++i) {   // the first ten warm up
        const double pressed = nowMicroseconds();
        EXPECT_TRUE(remote.press(kConsumer, kMenu));
        std::optional<double> out = nextPressStamp(output, key);
        if (!out || !alive()) {
            ADD_FAILURE() << "press " << i << " gave no key";
            return figures;
        }
        if (i >= 10) latencies.push_back(*out - pressed);
        EXPECT_TRUE(remote.releaseAll(kConsumer, kMenu));
        std::this_thread::sleep_for(20ms);
        (void)output.readFor(0ms);
    }
    figures.latency = summarize(latencies);
    figures.latencies = std::move(latencies);

    std::this_thread::sleep_for(500ms);
    (void)output.readFor(0ms);
    NodeCounter counter(output);
    const long before = ticks();
    const long inputBefore = program ? threadTicks(*program, "kr-input") : 0;
    const auto start = Clock::now();
    for (int i = 0; i < kRatePresses; ++i) {
        std::this_thread::sleep_until(start + i * kRatePeriod);
        EXPECT_TRUE(remote.press(kConsumer, kMenu));
        std::this_thread::sleep_until(start + i * kRatePeriod + kRatePeriod / 2);
        EXPECT_TRUE(remote.releaseAll(kConsumer, kMenu));
    }
    waitFor([&] { return counter.presses() >= kRatePresses; }, 5s);
    std::this_thread::sleep_for(200ms);
    const long used = ticks() - before;
    const long inputUsed = program ? threadTicks(*program, "kr-input") - inputBefore : 0;
    counter.stop();
    figures.cpuPerPress = ticksToMilliseconds(used) / kRatePresses;
    figures.inputThreadCpuPerPress = ticksToMilliseconds(inputUsed) / kRatePresses;
    figures.lost = std::max(0, kRatePresses - counter.presses());
    figures.doubled = std::max(0, counter.presses() - kRatePresses);
    return figures;
}

// Two runs taken as one: their presses together, the mean of their CPU.
RoadFigures combined(const RoadFigures &first, const RoadFigures &second) {
    RoadFigures both;
    both.latencies = first.latencies;
    both.latencies.insert(both.latencies.end(), second.latencies.begin(), second.latencies.end());
    both.latency = summarize(both.latencies);
    both.cpuPerPress = (first.cpuPerPress + second.cpuPerPress) / 2;
    both.lost = std::max(first.lost, second.lost);
    both.doubled = std::max(first.doubled, second.doubled);
    return both;
}

// The remote's TV double click: the fixed toggle of the settings window.
void doubleClickTV(UhidRemote &remote) {
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(remote.press(kConsumer, kDataOnScreen));
        std::this_thread::sleep_for(30ms);
        ASSERT_TRUE(remote.releaseAll(kConsumer, kDataOnScreen));
        std::this_thread::sleep_for(30ms);
    }
}

void print(const char *window, const RoadFigures &ours, const RoadFigures &theirs) {
    std::printf("kernel-test: shipped program, window %s: press to output key (%d presses) median %.0f us, p90 %.0f us; "
                "interception-tools median %.0f us, p90 %.0f us; ratio of medians %.2f, of p90s %.2f\n",
                window, kLatencyPresses, ours.latency.median, ours.latency.p90, theirs.latency.median,
                theirs.latency.p90, ours.latency.median / theirs.latency.median, ours.latency.p90 / theirs.latency.p90);
    std::printf("kernel-test: shipped program, window %s: CPU per press and release at 100/s (%d presses) %.2f ms "
                "(input thread %.2f ms), interception-tools %.2f ms, ratio %.2f; presses lost %d, interception-tools %d\n",
                window, kRatePresses, ours.cpuPerPress, ours.inputThreadCpuPerPress, theirs.cpuPerPress,
                theirs.cpuPerPress > 0 ? ours.cpuPerPress / theirs.cpuPerPress : 0.0, ours.lost, theirs.lost);
}

// The goals: no slower than the bare pipe at the median, at most half again its CPU, nothing lost,
// nothing put out twice. The timing goals are printed as met or missed: the guest's two emulated
// CPUs make them swing with the host's load, and a CI run must not fail on the host's load; so is
// losing a press, up to a tenth (a breakdown fails). Putting a press's key out twice fails.
void expectGoals(const char *window, const RoadFigures &ours, const RoadFigures &theirs) {
    SCOPED_TRACE(window);
    const double cpuFloor = std::max(theirs.cpuPerPress, ticksToMilliseconds(1) / kRatePresses);
    std::printf("kernel-test: shipped program, window %s: goals: press to output <= 1.0x interception-tools %s, "
                "CPU per press <= 1.5x %s, no press lost %s\n",
                window, ours.latency.median <= 1.0 * theirs.latency.median ? "met" : "missed",
                ours.cpuPerPress <= 1.5 * cpuFloor ? "met" : "missed", ours.lost == 0 ? "met" : "missed");
    EXPECT_LT(ours.lost, kRatePresses / 10);
    EXPECT_EQ(ours.doubled, 0) << "a press put out its key more than once";
}

TEST(ShippedProgramTest, PressToOutputAgainstInterceptionToolsWindowShownAndHidden) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "timings of an instrumented build say nothing";
#endif
    const ConsoleKeyboardOff consoleKeyboardOff;
    UhidRemote remote(remoteModel("A1513"));
    std::vector<std::string> nodes = remote.waitForEventNodes();
    ASSERT_EQ(nodes.size(), 1u);

    // interception-tools before the program and after it: the guest's speed drifts with the host's
    // load over the minute the program's runs take, and both sides should see the same drift.
    auto interception = [&](RoadFigures &figures) {
        ASSERT_TRUE(waitFor([&] { return !grabbedByAnother(nodes[0]); }, 10s));
        std::optional<std::string> cloneNode;
        {
            Pipeline pipe("exec 2>/dev/null; interception -g " + nodes[0] + " | uinput -d " + nodes[0]);
            ASSERT_TRUE(pipe.isRunning());
            cloneNode = waitForEventNode("name", "Siri Remote", true, 30s);
            ASSERT_TRUE(cloneNode) << "uinput -d made no device";
            ASSERT_TRUE(waitFor([&] { return grabbedByAnother(nodes[0]); }, 30s)) << "interception -g grabbed nothing";
            EvdevNode clone(*cloneNode);
            ASSERT_TRUE(clone.isOpen());
            figures = measureRoad(remote, clone, std::nullopt, [&] { return pipe.ticks(); }, [] { return true; });
        }
        // The clone carries the remote's name and numbers: the program must not find it.
        ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(*cloneNode); }, 10s));
    };
    RoadFigures ours[2], before, after;
    interception(before);
    if (::testing::Test::HasFatalFailure()) return;
    {
        ShippedProgram program(backClickConfiguration());
        std::optional<std::string> keyboardNode = waitForEventNode("name", "Kestrovane virtual keyboard", true, 60s);
        ASSERT_TRUE(keyboardNode) << "the program made no keyboard:\n" << program.log();
        ASSERT_TRUE(waitFor([&] { return grabbedByAnother(nodes[0]) || !program.process().running(); }, 60s));
        ASSERT_TRUE(program.process().running()) << program.log();
        EvdevNode keyboard(*keyboardNode);
        ASSERT_TRUE(keyboard.isOpen());
        std::this_thread::sleep_for(2s);   // the window's first paint and the first polls
        auto ticks = [&] { return processTicks(program.process().pid()); };
        auto alive = [&] { return program.process().running(); };
        ours[0] = measureRoad(remote, keyboard, KEY_A, ticks, alive, program.process().pid());

        doubleClickTV(remote);
        std::this_thread::sleep_for(2s);
        // The close rule quits a program whose setup or permissions are not complete.
        ASSERT_TRUE(program.process().running()) << "the toggle ended the program:\n" << program.log();
        (void)keyboard.readFor(0ms);
        ours[1] = measureRoad(remote, keyboard, KEY_A, ticks, alive, program.process().pid());
    }
    // The program's grab is gone with it.
    interception(after);
    if (::testing::Test::HasFatalFailure()) return;
    const RoadFigures theirs = combined(before, after);
    std::printf("kernel-test: interception-tools before the program: median %.0f us, CPU per press %.2f ms; after it: "
                "median %.0f us, CPU per press %.2f ms\n",
                before.latency.median, before.cpuPerPress, after.latency.median, after.cpuPerPress);

    print("shown", ours[0], theirs);
    print("hidden", ours[1], theirs);
    ::testing::Test::RecordProperty("shown_median_us", static_cast<int>(ours[0].latency.median));
    ::testing::Test::RecordProperty("hidden_median_us", static_cast<int>(ours[1].latency.median));
    ::testing::Test::RecordProperty("interception_median_us", static_cast<int>(theirs.latency.median));
    expectGoals("shown", ours[0], theirs);
    expectGoals("hidden", ours[1], theirs);
}

// A later generation's touch report with one finger at raw (x, y), touching or lifted.
std::vector<uint8_t> touchReport(uint8_t counter, int x, int y, bool down) {
    const auto ux = static_cast<uint32_t>(x) & 0xFFF, uy = static_cast<uint32_t>(y) & 0xFFF;
    const uint8_t strength = down ? 0x30 : 0x00;
    return {0xFC, 0x32, counter, 0x38, 0x01, static_cast<uint8_t>(ux & 0xFF),
            static_cast<uint8_t>((ux >> 8) | ((uy & 0x0F) << 4)), static_cast<uint8_t>(uy >> 4),
            strength, strength, strength, 0x0C};
}

struct TouchFigures {
    int movingFrames = 0;   // frames with the finger down after a stroke's first
    int pointerOutputs = 0;
    double cpuPerFrame = 0;        // milliseconds
    double inputThreadPerFrame = 0;   // of which the reader thread's
};

constexpr int kStrokes = 10, kStrokeFrames = 28;   // 280 frames with a finger down, over 3 s at 90/s
constexpr auto kFramePeriod = std::chrono::microseconds(1'000'000 / 90);

// Strokes drawn across the surface's middle at 90 frames per second, each ended by a lift, against
// the pointer reports the program wrote meanwhile.
TouchFigures measureTouch(RawUhidRemote &remote, EvdevNode &pointer, kestrovane::testing::Program &program) {
    TouchFigures figures;
    (void)pointer.readFor(0ms);
    NodeCounter counter(pointer);
    const long before = processTicks(program.pid());
    const long inputBefore = threadTicks(program.pid(), "kr-input");
    auto next = Clock::now();
    uint8_t sequence = 0;
    for (int stroke = 0; stroke < kStrokes; ++stroke) {
        // Right and back left in turns: a pointer held at the screen's edge would not move.
        const int step = stroke % 2 == 0 ? 10 : -10, from = stroke % 2 == 0 ? -700 : -700 + 10 * kStrokeFrames;
        for (int i = 0; i < kStrokeFrames; ++i) {
            std::this_thread::sleep_until(next += kFramePeriod);
            EXPECT_TRUE(remote.send(touchReport(sequence++, from + step * i, -363, true)));
            if (i > 0) ++figures.movingFrames;
        }
        std::this_thread::sleep_until(next += kFramePeriod);
        EXPECT_TRUE(remote.send(touchReport(sequence++, from + step * kStrokeFrames, -363, false)));
    }
    waitFor([&] { return counter.motions() >= figures.movingFrames; }, 5s);
    std::this_thread::sleep_for(200ms);
    const long used = processTicks(program.pid()) - before;
    const long inputUsed = threadTicks(program.pid(), "kr-input") - inputBefore;
    counter.stop();
    figures.pointerOutputs = counter.motions();
    figures.cpuPerFrame = ticksToMilliseconds(used) / (kStrokes * (kStrokeFrames + 1));
    figures.inputThreadPerFrame = ticksToMilliseconds(inputUsed) / (kStrokes * (kStrokeFrames + 1));
    return figures;
}

TEST(ShippedProgramTest, EveryTouchFrameMovesThePointerWindowShownAndHidden) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "timings of an instrumented build say nothing";
#endif
    // Loaded for this test and put back as it was.
    struct LoadedModule {
        bool wasLoaded = RemoteModule::isLoaded();
        std::string error = RemoteModule::load();
        ~LoadedModule() {
            if (!wasLoaded) (void)RemoteModule::unload();
        }
    } module;
    ASSERT_EQ(module.error, "");
    RawUhidRemote remote(rawRemoteModel("A2854"));
    ASSERT_TRUE(remote.waitForHidrawNode());
    ShippedProgram program(backClickConfiguration());
    std::optional<std::string> pointerNode = waitForEventNode("name", "Kestrovane virtual pointer", true, 60s);
    ASSERT_TRUE(pointerNode) << "the program made no pointer:\n" << program.log();
    ASSERT_TRUE(remote.waitForEnables(1, 60s)) << "the program never enabled the remote:\n" << program.log();
    EvdevNode pointer(*pointerNode);
    ASSERT_TRUE(pointer.isOpen());
    // The touch service follows the capture on its 0.75 s check: a first stroke shows it reading.
    uint8_t probe = 200;
    ASSERT_TRUE(waitFor([&] {
        for (int i = 0; i < 5; ++i) (void)remote.send(touchReport(probe++, -700 + 20 * i, -363, i < 4));
        std::this_thread::sleep_for(200ms);
        return !pointer.readFor(0ms).empty() || !program.process().running();
    }, 30s)) << "the touch surface never moved the pointer:\n" << program.log();
    ASSERT_TRUE(program.process().running()) << program.log();
    std::this_thread::sleep_for(1s);
    const TouchFigures shown = measureTouch(remote, pointer, program.process());

    for (int i = 0; i < 2; ++i) {   // TV double click
        ASSERT_TRUE(remote.send({0xFB, 0x01, 0x00}));
        std::this_thread::sleep_for(30ms);
        ASSERT_TRUE(remote.send({0xFB, 0x00, 0x00}));
        std::this_thread::sleep_for(30ms);
    }
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(program.process().running()) << "the toggle ended the program:\n" << program.log();
    const TouchFigures hidden = measureTouch(remote, pointer, program.process());

    for (const auto &[window, figures] : {std::pair{"shown", shown}, std::pair{"hidden", hidden}}) {
        std::printf("kernel-test: shipped program, window %s: touch frames at 90/s: %d moving frames in, %d pointer "
                    "reports out; CPU per frame %.2f ms (%.0f %% of a frame's time; input thread %.2f ms)\n",
                    window, figures.movingFrames, figures.pointerOutputs, figures.cpuPerFrame,
                    100.0 * figures.cpuPerFrame / (1000.0 / 90), figures.inputThreadPerFrame);
        EXPECT_GE(figures.pointerOutputs, figures.movingFrames) << "window " << window;
    }
}

} // namespace
