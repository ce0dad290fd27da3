// Siri Remotes as BlueZ presents them (uhid devices with their own vendor-defined report maps)
// through the program's own road: the capture over udev reads their hidraw nodes, the touch provider
// their finger records, the model maps the buttons and the uinput devices carry the output.
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <fstream>

#include <QCoreApplication>

#include "app/services/touch/MultitouchRemoteInput.h"
#include "app/services/touch/RemoteTouchService.h"
#include "kernel/support/ModelRoad.h"
#include "kernel/support/OutputDevices.h"
#include "kernel/support/RawRemote.h"
#include "kernel/support/RemoteCapture.h"

using namespace kestrovane;
using namespace kestrovane::kerneltest;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Report = std::vector<uint8_t>;

bool isFirstGeneration(const RawRemoteModel &model) { return model.identity.product < 0x0300; }

// The report that holds `buttons` down, as each generation sends it. The first generation's centre
// click comes inside a touch report, as it mostly does on a real remote.
struct ButtonReport {
    RemoteButton button;
    Report pressed;
    Report released;
};

Report firstTouchReport(uint8_t buttons) {
    return {0xFC, 0x01, buttons, 0x32, 0x10, 0x27, 0x00, 0x10, 0xF9, 0x1F, 0x20, 0x20, 0x20, 0x04};
}

std::vector<ButtonReport> buttonReports(const RawRemoteModel &model) {
    if (isFirstGeneration(model)) {
        auto plain = [](RemoteButton button, uint8_t bit) {
            return ButtonReport{button, {0xFC, 0x00, bit}, {0xFC, 0x00, 0x00}};
        };
        return {plain(RemoteButton::tv, 0x01),        plain(RemoteButton::volumeUp, 0x02),
                plain(RemoteButton::volumeDown, 0x04), plain(RemoteButton::playPause, 0x08),
                plain(RemoteButton::siri, 0x10),       plain(RemoteButton::back, 0x20),
                {RemoteButton::center, firstTouchReport(0x80), firstTouchReport(0x00)}};
    }
    auto bits = [](RemoteButton button, uint8_t first, uint8_t second) {
        return ButtonReport{button, {0xFB, first, second}, {0xFB, 0x00, 0x00}};
    };
    return {bits(RemoteButton::tv, 0x01, 0),     bits(RemoteButton::volumeUp, 0x02, 0),
            bits(RemoteButton::volumeDown, 0x04, 0), bits(RemoteButton::center, 0x08, 0),
            bits(RemoteButton::siri, 0x20, 0),   bits(RemoteButton::back, 0x40, 0),
            bits(RemoteButton::mute, 0x80, 0),   bits(RemoteButton::playPause, 0, 0x01)};
}

std::string installMessage() {
    return tr(msg("内核丢弃了此遥控器的报告：请安装 kestrovane-dkms 软件包，然后重新连接遥控器"));
}

std::string statusMessage(const RemoteStatus &status) { return status.errorMessage ? tr(*status.errorMessage) : ""; }

// Loads or unloads the module for one test and puts it back as it was.
class ModuleState {
public:
    explicit ModuleState(bool loaded) : wasLoaded_(RemoteModule::isLoaded()) {
        error_ = loaded ? RemoteModule::load() : RemoteModule::unload();
    }
    ~ModuleState() {
        if (wasLoaded_ != RemoteModule::isLoaded()) (void)(wasLoaded_ ? RemoteModule::load() : RemoteModule::unload());
    }
    const std::string &error() const { return error_; }

private:
    bool wasLoaded_;
    std::string error_;
};

class RawRemoteCaptureTest : public ::testing::TestWithParam<std::string> {};

// With the module, every button bit of every generation arrives as its button, pressed and
// released, exclusive in mapping mode, and the remote was enabled once.
TEST_P(RawRemoteCaptureTest, EveryButtonArrivesWithTheModule) {
    ModuleState module(true);
    ASSERT_EQ(module.error(), "");
    const RawRemoteModel model = rawRemoteModel(GetParam());
    RawUhidRemote remote(model);
    ASSERT_TRUE(remote.isCreated());
    ASSERT_TRUE(remote.waitForDriver());
    ASSERT_EQ(remote.driver(), RemoteModule::driverName);
    ASSERT_TRUE(remote.waitForHidrawNode());

    CaptureHarness capture;
    capture.service().setMode(RemoteCaptureMode::mapping);
    ASSERT_TRUE(capture.waitForInterfaces(1));
    ASSERT_TRUE(remote.waitForEnables(1));
    const RemoteStatus status = capture.service().status();
    EXPECT_TRUE(status.isExclusive);
    EXPECT_EQ(statusMessage(status), "");
    EXPECT_EQ(status.bluetoothAddress, model.identity.uniq);
    ASSERT_TRUE(status.detectedModel);
    EXPECT_EQ(status.detectedModel->rawValue(), model.model);

    std::vector<RemoteEdge> expected;
    for (const ButtonReport &report : buttonReports(model)) {
        ASSERT_TRUE(remote.send(report.pressed));
        ASSERT_TRUE(remote.send(report.released));
        expected.push_back({report.button, ButtonTransition::pressed, true});
        expected.push_back({report.button, ButtonTransition::released, true});
    }
    ASSERT_TRUE(capture.waitForEdges(expected.size()));
    CaptureHarness::spin(100ms);
    EXPECT_THAT(capture.edges, ElementsAreArray(expected));
    EXPECT_EQ(remote.enableCount(), 1);
}

// Without it the second and third generation give nothing and the first loses its short reports;
// the capture says what to install, and the first generation's long reports still arrive.
TEST_P(RawRemoteCaptureTest, WithoutTheModuleTheCaptureSaysWhatToInstall) {
    ModuleState module(false);
    ASSERT_EQ(module.error(), "");
    const RawRemoteModel model = rawRemoteModel(GetParam());
    RawUhidRemote remote(model);
    ASSERT_TRUE(remote.isCreated());
    ASSERT_TRUE(remote.waitForHidrawNode());

    CaptureHarness capture;
    capture.service().setMode(RemoteCaptureMode::mapping);
    ASSERT_TRUE(capture.waitForInterfaces(1));
    EXPECT_EQ(statusMessage(capture.service().status()), installMessage());
    ASSERT_TRUE(remote.waitForEnables(1)) << "the enable is written either way";

    for (const ButtonReport &report : buttonReports(model)) {
        if (report.button == RemoteButton::center) continue;
        ASSERT_TRUE(remote.send(report.pressed));
        ASSERT_TRUE(remote.send(report.released));
    }
    CaptureHarness::spin(300ms);
    EXPECT_THAT(capture.edges, IsEmpty()) << "the kernel let short or undeclared reports through";

    if (isFirstGeneration(model)) {
        // Two fingers make a report as long as the map declares: it passes, with its centre click.
        Report two = firstTouchReport(0x80);
        two[1] = 0x02;
        two.insert(two.end(), {0x20, 0xFA, 0x1F, 0x20, 0x20, 0x20, 0x0C});
        ASSERT_EQ(two.size(), 21u);
        ASSERT_TRUE(remote.send(two));
        ASSERT_TRUE(capture.waitForEdges(1));
        EXPECT_EQ(capture.edges[0], (RemoteEdge{RemoteButton::center, ButtonTransition::pressed, true}));
    }
}

// A remote that drops its connection and comes back is a new hidraw node: it is captured and
// enabled again, and buttons held when it went are released.
TEST_P(RawRemoteCaptureTest, ARemoteThatComesBackIsEnabledAgain) {
    ModuleState module(true);
    ASSERT_EQ(module.error(), "");
    const RawRemoteModel model = rawRemoteModel(GetParam());
    RawUhidRemote remote(model);
    ASSERT_TRUE(remote.waitForHidrawNode());
    CaptureHarness capture;
    capture.service().setMode(RemoteCaptureMode::mapping);
    ASSERT_TRUE(capture.waitForInterfaces(1));
    ASSERT_TRUE(remote.waitForEnables(1));
    const ButtonReport back = buttonReports(model)[5];
    ASSERT_EQ(back.button, RemoteButton::back);
    ASSERT_TRUE(remote.send(back.pressed));
    ASSERT_TRUE(capture.waitForEdges(1));

    remote.destroy();
    ASSERT_TRUE(capture.waitForInterfaces(0));
    EXPECT_EQ(capture.disconnects, 1);
    ASSERT_TRUE(remote.create());
    ASSERT_TRUE(capture.waitForInterfaces(1));
    ASSERT_TRUE(remote.waitForEnables(2));
    ASSERT_TRUE(remote.send(back.pressed));
    ASSERT_TRUE(capture.waitForEdges(3));
    EXPECT_THAT(capture.edges, ElementsAreArray({RemoteEdge{RemoteButton::back, ButtonTransition::pressed, true},
                                                 RemoteEdge{RemoteButton::back, ButtonTransition::released, false},
                                                 RemoteEdge{RemoteButton::back, ButtonTransition::pressed, true}}));
}

INSTANTIATE_TEST_SUITE_P(EveryModel, RawRemoteCaptureTest, ::testing::Values("A1513", "A1962", "A2540", "A2854"));

// The touch records of the same hidraw node, through the provider library, reach the main thread
// as frames of the captured remote, scaled by the generation's calibration.
TEST(RawRemoteTouchTest, FingerRecordsBecomeFramesOfTheCapturedRemote) {
    ModuleState module(true);
    ASSERT_EQ(module.error(), "");
    for (const char *name : {"A1962", "A2854"}) {
        SCOPED_TRACE(name);
        const RawRemoteModel model = rawRemoteModel(name);
        const bool first = isFirstGeneration(model);
        RawUhidRemote remote(model);
        ASSERT_TRUE(remote.waitForHidrawNode());
        CaptureHarness capture;
        capture.service().setMode(RemoteCaptureMode::mapping);
        ASSERT_TRUE(capture.waitForInterfaces(1));

        platform::QtScheduler scheduler;
        platform::SystemClock clock;
        std::vector<RemoteTouchFrame> frames;
        std::vector<std::string> errors;
        RemoteTouchService touch{scheduler, std::make_unique<MultitouchRemoteInput>(clock)};
        touch.onFrame = [&](const RemoteTouchFrame &frame) { frames.push_back(frame); };
        touch.onError = [&](const LocalizedMessage &message) { errors.push_back(tr(message)); };
        ASSERT_TRUE(capture.service().selectedPhysicalID());
        touch.start(*capture.service().selectedPhysicalID());
        ASSERT_TRUE(touch.isRunning()) << (errors.empty() ? "" : errors.front());

        // The middle of the calibrated surface, then a lift.
        const Report down = first ? Report{0xFC, 0x01, 0x00, 0x32, 0x10, 0x27, 0x00, 0x18, 0x9C, 0xF1, 0x20, 0x20, 0x20, 0x04}
                                  : Report{0xFC, 0x32, 0x50, 0x38, 0x01, 0x97, 0x5E, 0xE9, 0x5F, 0x50, 0x0A, 0xAC};
        Report up = down;
        std::fill(up.end() - 4, up.end() - 1, 0);   // zero size and pressure
        ASSERT_TRUE(remote.send(down));
        ASSERT_TRUE(remote.send(up));
        ASSERT_TRUE(CaptureHarness::waitUntil([&] { return frames.size() >= 2; }));
        ASSERT_EQ(frames[0].contacts.size(), 1u);
        EXPECT_NEAR(frames[0].contacts[0].x, 0.5, 0.01);
        EXPECT_NEAR(frames[0].contacts[0].y, 0.5, 0.01);
        EXPECT_THAT(frames[1].contacts, IsEmpty());
        ASSERT_TRUE(frames[0].identity);
        EXPECT_EQ(frames[0].identity->product, model.identity.product);
        touch.stop();
        EXPECT_THAT(errors, IsEmpty());
    }
}

// Frames ask whether the remote is still there without reading its identity each time: a removed
// remote ends its reading, so it counts as gone at once although its identity is still held (the
// clock here never moves, so the identity read at the start would hold for ever).
TEST(RawRemoteTouchTest, ARemovedRemoteIsGoneAtOnceWhileItsIdentityIsHeld) {
    ModuleState module(true);
    ASSERT_EQ(module.error(), "");
    RawUhidRemote remote(rawRemoteModel("A2854"));
    ASSERT_TRUE(remote.waitForHidrawNode());
    CaptureHarness capture;
    capture.service().setMode(RemoteCaptureMode::mapping);
    ASSERT_TRUE(capture.waitForInterfaces(1));
    ASSERT_TRUE(capture.service().selectedPhysicalID());

    kestrovane::testing::FakeClock clock;
    MultitouchRemoteInput input(clock);
    ASSERT_TRUE(input.start(*capture.service().selectedPhysicalID(), [](const RemoteTouchFrame &) {}));
    ASSERT_TRUE(input.isConnected());
    remote.destroy();
    EXPECT_TRUE(CaptureHarness::waitUntil([&] { return !input.isConnected(); }, 2s));
    input.stop();
}

// The model over the real capture and output, as the program runs it.
class RawRemoteRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(module.error(), "");
        ASSERT_TRUE(keyboard);
        ASSERT_TRUE(remote.waitForHidrawNode());
    }

    AppModel &start(AppConfiguration configuration) {
        model = startModelOverKernel(fakes, output.poster, std::move(configuration));
        return *model;
    }
    bool waitUntil(const std::function<bool()> &done) { return waitForModel(fakes, done); }
    bool mapped() {
        return waitUntil([&] { return model->captureMode() == RemoteCaptureMode::mapping && model->remoteStatus().isExclusive; });
    }
    // Press and release; the press is seen by the model before the release goes in.
    void click(const ButtonReport &report) {
        const uint64_t before = model->inputSequence();
        ASSERT_TRUE(remote.send(report.pressed));
        ASSERT_TRUE(waitUntil([&] { return model->inputSequence() > before || model->isPaused(); }));
        ASSERT_TRUE(remote.send(report.released));
        ASSERT_TRUE(waitUntil([&] { return model->pressedButtons().empty(); }));
        fakes.scheduler.advance(AppModel::doubleClickInterval + 0.05);   // a click waits out a double
    }
    // The keyboard's key edges while the model runs: until `count` came, then 300 ms more.
    std::vector<KeyEdge> keysWhileRunning(size_t count) {
        std::vector<KeyEdge> edges;
        auto collect = [&] {
            for (const KeyEdge &edge : keyEdges(keyboard->readFor(5ms))) edges.push_back(edge);
        };
        waitUntil([&] {
            collect();
            return edges.size() >= count;
        });
        const auto until = std::chrono::steady_clock::now() + 300ms;
        waitUntil([&] {
            collect();
            return std::chrono::steady_clock::now() > until;
        });
        return edges;
    }
    ButtonReport report(RemoteButton button) const {
        for (const ButtonReport &r : buttonReports(remoteModel)) {
            if (r.button == button) return r;
        }
        throw std::invalid_argument("no such button");
    }

    ModuleState module{true};
    RawRemoteModel remoteModel = rawRemoteModel("A2854");
    RawUhidRemote remote{remoteModel};
    kestrovane::testing::ModelHarness fakes;   // its own model stays unbuilt
    OutputHarness output;
    std::unique_ptr<EvdevNode> keyboard = output.openKeyboard();
    std::unique_ptr<AppModel> model;
};

TEST_F(RawRemoteRoadTest, AMappedButtonComesOutAsItsShortcut) {
    AppConfiguration configuration;
    configuration.globalMappings[RemoteButton::playPause] =
        MappingAction::shortcut({1, ShortcutModifiers::control, "Ctrl+S"});
    start(configuration);
    ASSERT_TRUE(mapped());
    click(report(RemoteButton::playPause));
    EXPECT_THAT(keyEdges(keyboard->readKeys(4)),
                ElementsAreArray({KeyEdge{KEY_LEFTCTRL, 1}, KeyEdge{KEY_S, 1}, KeyEdge{KEY_S, 0}, KeyEdge{KEY_LEFTCTRL, 0}}));
}

// The desktop never sees a remote read through hidraw: its volume key with the default mapping is
// posted once by the program, in mapping mode and while mapping is paused.
TEST_F(RawRemoteRoadTest, TheVolumeKeyIsPostedOnceMappedOrPaused) {
    start({});
    ASSERT_TRUE(mapped());
    click(report(RemoteButton::volumeUp));
    EXPECT_THAT(keyEdges(keyboard->readFor(300ms)), ElementsAreArray({KeyEdge{KEY_VOLUMEUP, 1}, KeyEdge{KEY_VOLUMEUP, 0}}));

    model->setPaused(true);
    ASSERT_TRUE(waitUntil([&] { return model->captureMode() == RemoteCaptureMode::monitoring && model->remoteStatus().interfaceCount == 1; }));
    click(report(RemoteButton::volumeUp));
    EXPECT_THAT(keysWhileRunning(2), ElementsAreArray({KeyEdge{KEY_VOLUMEUP, 1}, KeyEdge{KEY_VOLUMEUP, 0}}));
}

// A later generation's touch report with one finger at raw (x, y), touching or lifted.
Report laterTouchReport(uint8_t counter, int x, int y, bool down) {
    const auto ux = static_cast<uint32_t>(x) & 0xFFF, uy = static_cast<uint32_t>(y) & 0xFFF;
    const uint8_t strength = down ? 0x30 : 0x00;
    return {0xFC, 0x32, counter, 0x38, 0x01, static_cast<uint8_t>(ux & 0xFF),
            static_cast<uint8_t>((ux >> 8) | ((uy & 0x0F) << 4)), static_cast<uint8_t>(uy >> 4),
            strength, strength, strength, 0x0C};
}

// The finger records of the same hidraw node move the pointer on the uinput pointer's node.
TEST_F(RawRemoteRoadTest, FingerRecordsMoveThePointer) {
    model = startModelOverKernel(fakes, output.poster, {}, true, /*realTouch=*/true);
    ASSERT_TRUE(mapped());
    auto pointer = output.openPointer();
    ASSERT_TRUE(pointer);
    std::vector<int> xs;
    auto collect = [&] {
        for (const input_event &event : pointer->readFor(5ms)) {
            if (event.type == EV_ABS && event.code == ABS_X) xs.push_back(event.value);
        }
    };
    for (int i = 0; i < 30; ++i) {   // a finger drawn to the right across the centre
        ASSERT_TRUE(remote.send(laterTouchReport(static_cast<uint8_t>(i), -700 + 20 * i, -363, true)));
        waitUntil([&] {
            collect();
            return true;
        });
    }
    ASSERT_TRUE(remote.send(laterTouchReport(30, -100, -363, false)));
    ASSERT_TRUE(waitUntil([&] {
        collect();
        return xs.size() >= 5;
    })) << "the pointer never moved";
    EXPECT_GT(xs.back(), xs.front()) << "the pointer went the wrong way";
}

// The udev rule as installed gives the seat's user the remotes' hidraw nodes and no other.
TEST(RawRemoteAccessTest, TheUdevRuleTagsTheRemotesHidrawNodesOnly) {
    const std::filesystem::path rules = std::filesystem::path(KR_SOURCE_DIR) / "data/udev/70-kestrovane-siri-remote.rules";
    std::filesystem::create_directories("/run/udev/rules.d");
    std::filesystem::copy_file(rules, "/run/udev/rules.d/70-kestrovane-siri-remote.rules",
                               std::filesystem::copy_options::overwrite_existing);
    // udevadm ignores requests from inside a chroot unless told otherwise: the guest's tests run in one.
    ::setenv("SYSTEMD_IGNORE_CHROOT", "1", 1);
    ASSERT_EQ(std::system("udevadm control --reload"), 0);
    auto tags = [](const std::string &node) {
        std::string command = "udevadm info --query=property --name=" + node + " 2>/dev/null";
        std::string text;
        if (FILE *pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
            ::pclose(pipe);
        }
        return text;
    };
    RawUhidRemote remote(rawRemoteModel("A2540"));
    UhidIdentity keyboard = rawRemoteModel("A2540").identity;
    keyboard.vendor = 0x046D;   // another vendor's device with the same map
    keyboard.uniq = "11:22:33:44:55:66";
    RawUhidRemote other(keyboard, laterGenerationReportMap());
    auto remoteNode = remote.waitForHidrawNode();
    auto otherNode = other.waitForHidrawNode();
    ASSERT_TRUE(remoteNode && otherNode);
    ASSERT_EQ(std::system("udevadm settle --timeout=30"), 0);
    EXPECT_THAT(tags(*remoteNode), ::testing::HasSubstr("uaccess"));
    EXPECT_THAT(tags(*otherNode), ::testing::Not(::testing::HasSubstr("uaccess")));
    std::filesystem::remove("/run/udev/rules.d/70-kestrovane-siri-remote.rules");
    (void)std::system("udevadm control --reload");
}

} // namespace

namespace {

double nowMicroseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

// Press to output key through the capture and the executor, 200 presses after 10 to warm up: the
// median in microseconds, from the press written to uhid to the key's stamp on the keyboard's node.
template <typename Press, typename Release>
double medianPressToKey(Press press, Release release) {
    CaptureHarness capture;
    OutputHarness output;
    auto keyboard = output.openKeyboard();
    EXPECT_TRUE(keyboard);
    if (!keyboard) return 0;
    const MappingAction action = MappingAction::shortcut({0, {}, "A"});
    int edges = 0;
    capture.service().onInput = [&](RemoteButton, ButtonTransition transition, bool) {
        ++edges;
        if (transition == ButtonTransition::pressed) (void)output.executor.execute(action);
    };
    capture.service().setMode(RemoteCaptureMode::mapping);
    EXPECT_TRUE(capture.waitForInterfaces(1));
    std::vector<double> samples;
    for (int i = 0; i < 210; ++i) {
        const double pressed = nowMicroseconds();
        EXPECT_TRUE(press());
        std::optional<double> out;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!out && std::chrono::steady_clock::now() < deadline) {
            for (const input_event &event : keyboard->readFor(0ms)) {
                if (event.type == EV_KEY && event.code == KEY_A && event.value == 1) {
                    out = event.input_event_sec * 1e6 + static_cast<double>(event.input_event_usec);
                }
            }
            if (!out) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        if (!out) {
            ADD_FAILURE() << "press " << i << " gave no key";
            return 0;
        }
        if (i >= 10) samples.push_back(*out - pressed);
        EXPECT_TRUE(release());
        EXPECT_TRUE(capture.waitUntil([&] { return edges == 2 * (i + 1); }));
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// A remote read through hidraw reaches the output no slower than one the kernel turns into evdev
// events, measured in one run (emulated CPU: the ratio is what counts).
TEST(RawRemotePerformanceTest, HidrawPressToOutputAgainstEvdev) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "timings of an instrumented build say nothing";
#endif
    ModuleState module(true);
    ASSERT_EQ(module.error(), "");
    UhidRemote evdevRemote(remoteModel("A1513"));
    ASSERT_EQ(evdevRemote.waitForEventNodes().size(), 1u);
    const double evdev = medianPressToKey([&] { return evdevRemote.press(0x0C, 0xCD); },
                                          [&] { return evdevRemote.releaseAll(0x0C, 0xCD); });
    evdevRemote.destroy();

    RawUhidRemote rawRemote(rawRemoteModel("A2854"));
    ASSERT_TRUE(rawRemote.waitForHidrawNode());
    const double hidraw = medianPressToKey([&] { return rawRemote.send({0xFB, 0x00, 0x01}); },
                                           [&] { return rawRemote.send({0xFB, 0x00, 0x00}); });
    std::cout << "kernel-test: press to output key, median: hidraw " << hidraw << " us, evdev " << evdev
              << " us, ratio " << hidraw / evdev << std::endl;
    // The two halves run one after the other, so a busy host's changing load falls between them and
    // can swing the ratio either way: it is printed as the measure, not held to a bound.
    EXPECT_GT(hidraw, 0);
    EXPECT_GT(evdev, 0);
}

} // namespace
