// Key and pointer output through the kernel's uinput, read back from the virtual devices' nodes
// as the desktop would read them.
#include <algorithm>
#include <cmath>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "app/shell/TerminationWatchdog.h"
#include "kernel/support/OutputDevices.h"
#include "platform/linux/output/UinputDevices.h"
#include "platform/KeyCodes.h"

using namespace kestrovane;
using namespace kestrovane::kerneltest;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

namespace {

constexpr uint16_t kA = 0;   // virtual key codes as the configuration stores them

KeyboardShortcut shortcut(uint16_t keyCode, ShortcutModifiers modifiers = {}) { return {keyCode, modifiers, ""}; }

struct AxisEvent {
    uint16_t type;
    uint16_t code;
    int32_t value;
    friend bool operator==(const AxisEvent &, const AxisEvent &) = default;
};

void PrintTo(const AxisEvent &event, std::ostream *out) {
    *out << "{" << event.type << ", " << event.code << ", " << event.value << "}";
}

std::vector<AxisEvent> axisEvents(const std::vector<input_event> &events) {
    std::vector<AxisEvent> result;
    for (const input_event &event : events) {
        if (event.type == EV_ABS || event.type == EV_REL) result.push_back({event.type, event.code, event.value});
    }
    return result;
}

TEST(OutputTest, EveryDeclaredKeyArrivesAsItsEvdevCode) {
    OutputHarness output;
    auto keyboard = output.openKeyboard();
    ASSERT_TRUE(keyboard);
    EXPECT_THAT(keyboard->declaredKeys(), ElementsAreArray(platform::uinputKeyboardKeys()));

    size_t tried = 0;
    for (const platform::KeyCodePair &pair : platform::KeyCodes::table()) {
        if (pair.evdev > platform::KeyCodes::highestDeliverableEvdev) continue;
        SCOPED_TRACE(::testing::Message() << "virtual key " << pair.virtualKey);
        ASSERT_TRUE(output.executor.execute(MappingAction::shortcut(shortcut(pair.virtualKey))));
        EXPECT_THAT(keyEdges(keyboard->readKeys(2)), ElementsAreArray({KeyEdge{pair.evdev, 1}, KeyEdge{pair.evdev, 0}}));
        ++tried;
    }
    EXPECT_GT(tried, 100u);
    EXPECT_THAT(keyboard->keysDown(), IsEmpty());
}

TEST(OutputTest, MediaKeysArriveAsTheirKeys) {
    OutputHarness output;
    auto keyboard = output.openKeyboard();
    ASSERT_TRUE(keyboard);
    const std::pair<MediaAction, uint16_t> cases[] = {{MediaAction::playPause, KEY_PLAYPAUSE},
                                                      {MediaAction::volumeUp, KEY_VOLUMEUP},
                                                      {MediaAction::volumeDown, KEY_VOLUMEDOWN},
                                                      {MediaAction::mute, KEY_MUTE}};
    for (const auto &[action, key] : cases) {
        ASSERT_TRUE(output.executor.execute(MappingAction::media(action)));
        EXPECT_THAT(keyEdges(keyboard->readKeys(2)), ElementsAreArray({KeyEdge{key, 1}, KeyEdge{key, 0}}));
    }
}

// Command = Super, Option = Alt; modifiers go down before the key and up after it, in reverse.
TEST(OutputTest, ShortcutsPressModifiersAroundTheKeyInOrder) {
    OutputHarness output;
    auto keyboard = output.openKeyboard();
    ASSERT_TRUE(keyboard);

    ASSERT_TRUE(output.executor.execute(
        MappingAction::shortcut(shortcut(kA, ShortcutModifiers::command | ShortcutModifiers::shift))));
    EXPECT_THAT(keyEdges(keyboard->readKeys(6)),
                ElementsAreArray({KeyEdge{KEY_LEFTMETA, 1}, KeyEdge{KEY_LEFTSHIFT, 1}, KeyEdge{KEY_A, 1},
                                  KeyEdge{KEY_A, 0}, KeyEdge{KEY_LEFTSHIFT, 0}, KeyEdge{KEY_LEFTMETA, 0}}));

    const ShortcutModifiers all = ShortcutModifiers::command | ShortcutModifiers::option |
                                  ShortcutModifiers::control | ShortcutModifiers::shift;
    ASSERT_TRUE(output.executor.execute(MappingAction::shortcut(shortcut(53 /* Escape */, all))));
    EXPECT_THAT(keyEdges(keyboard->readKeys(10)),
                ElementsAreArray({KeyEdge{KEY_LEFTMETA, 1}, KeyEdge{KEY_LEFTALT, 1}, KeyEdge{KEY_LEFTCTRL, 1},
                                  KeyEdge{KEY_LEFTSHIFT, 1}, KeyEdge{KEY_ESC, 1}, KeyEdge{KEY_ESC, 0},
                                  KeyEdge{KEY_LEFTSHIFT, 0}, KeyEdge{KEY_LEFTCTRL, 0}, KeyEdge{KEY_LEFTALT, 0},
                                  KeyEdge{KEY_LEFTMETA, 0}}));
}

// Each step is a frame of its own, so a consumer sees the modifiers down before the key.
TEST(OutputTest, EveryKeyChangeIsItsOwnFrame) {
    OutputHarness output;
    auto keyboard = output.openKeyboard();
    ASSERT_TRUE(keyboard);
    ASSERT_TRUE(output.executor.execute(MappingAction::shortcut(shortcut(kA, ShortcutModifiers::control))));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(keyEdges(keyboard->readFrame()).size(), 1u) << "frame " << i;
}

TEST(OutputTest, ResettingTheKeyboardReleasesEveryHeldKey) {
    OutputHarness output;
    auto keyboard = output.openKeyboard();
    ASSERT_TRUE(keyboard);
    ASSERT_TRUE(output.executor.beginPushToTalk(shortcut(kA, ShortcutModifiers::command | ShortcutModifiers::shift)));
    EXPECT_THAT(keyEdges(keyboard->readKeys(3)),
                ElementsAreArray({KeyEdge{KEY_LEFTMETA, 1}, KeyEdge{KEY_LEFTSHIFT, 1}, KeyEdge{KEY_A, 1}}));
    EXPECT_THAT(keyboard->keysDown(), UnorderedElementsAreArray({KEY_LEFTMETA, KEY_LEFTSHIFT, KEY_A}));

    // The kernel releases the keys inside, but a reader of the old node only learns that the
    // device is gone (a read fails before it returns queued events): the desktop's input stack
    // releases the keys of a device that goes away.
    ASSERT_TRUE(output.poster.resetKeyboard());
    EXPECT_THAT(keyboard->readFor(100ms), IsEmpty());
    EXPECT_EQ(keyboard->lastError(), ENODEV);

    auto replacement = output.openKeyboard();
    ASSERT_TRUE(replacement);
    EXPECT_THAT(replacement->keysDown(), IsEmpty());
    ASSERT_TRUE(output.executor.execute(MappingAction::shortcut(shortcut(kA))));
    EXPECT_THAT(keyEdges(replacement->readKeys(2)), ElementsAreArray({KeyEdge{KEY_A, 1}, KeyEdge{KEY_A, 0}}));
}

// As the keyboard: a recreated pointer holds no button (the old device's buttons go with it).
TEST(OutputTest, ResettingThePointerReleasesItsButtons) {
    OutputHarness output;
    auto pointer = output.openPointer();
    ASSERT_TRUE(pointer);
    auto down = output.poster.createMouseEvent(platform::MouseEventType::leftMouseDown, {10, 10}, 0);
    ASSERT_TRUE(down);
    ASSERT_TRUE(output.poster.post(std::vector<platform::InputEvent>{*down}));
    EXPECT_THAT(keyEdges(pointer->readKeys(1)), ElementsAreArray({KeyEdge{BTN_LEFT, 1}}));
    EXPECT_THAT(pointer->keysDown(), ElementsAreArray({BTN_LEFT}));

    ASSERT_TRUE(output.poster.resetPointer());
    EXPECT_THAT(pointer->readFor(100ms), IsEmpty());
    EXPECT_EQ(pointer->lastError(), ENODEV);
    auto replacement = output.openPointer();
    ASSERT_TRUE(replacement);
    EXPECT_THAT(replacement->keysDown(), IsEmpty());
}

// The last action of a program whose main thread is stuck: from another thread, every key and
// button the program holds goes up, as releases the desktop reads, and nothing else moves.
TEST(OutputTest, ReleasingHeldInputFromAnotherThreadLetsGoOfEverything) {
    OutputHarness output;
    auto keyboard = output.openKeyboard();
    auto pointer = output.openPointer();
    ASSERT_TRUE(keyboard && pointer);
    ASSERT_TRUE(output.executor.beginPushToTalk(shortcut(kA, ShortcutModifiers::command | ShortcutModifiers::shift)));
    auto down = output.poster.createMouseEvent(platform::MouseEventType::rightMouseDown, {10, 10}, 1);
    ASSERT_TRUE(down);
    ASSERT_TRUE(output.poster.post(std::vector<platform::InputEvent>{*down}));
    EXPECT_EQ(keyEdges(keyboard->readKeys(3)).size(), 3u);
    EXPECT_EQ(keyEdges(pointer->readKeys(1)).size(), 1u);

    std::thread([&] { output.poster.releaseHeldInput(); }).join();
    // Only the keys that were down are passed on, by code.
    EXPECT_THAT(keyEdges(keyboard->readKeys(3)),
                ElementsAreArray({KeyEdge{KEY_A, 0}, KeyEdge{KEY_LEFTSHIFT, 0}, KeyEdge{KEY_LEFTMETA, 0}}));
    EXPECT_THAT(keyEdges(pointer->readKeys(1)), ElementsAreArray({KeyEdge{BTN_RIGHT, 0}}));
    EXPECT_THAT(keyboard->keysDown(), IsEmpty());
    EXPECT_THAT(pointer->keysDown(), IsEmpty());
    EXPECT_THAT(keyEdges(keyboard->readFor(100ms)), IsEmpty());
    EXPECT_THAT(keyEdges(pointer->readFor(100ms)), IsEmpty());
}

// A child process that holds Command-A on its own virtual keyboard, as the program does while
// Siri is held, and whose main thread then sticks. `ready` hears "1" once the keys are down.
pid_t startHoldingChild(int ready, int proceed, bool withWatchdog) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    platform::UinputEventPoster poster(std::make_unique<platform::KernelUinputDevices>(),
                                       std::make_unique<FixedDesktop>(std::vector<platform::Rect>{{0, 0, 1920, 1080}}));
    std::optional<TerminationWatchdog> watchdog;
    std::vector<TerminationWatchdog::LastAction> actions;
    if (withWatchdog) {
        watchdog.emplace(TerminationWatchdog::Options{.grace = 0.2});
        actions.push_back(watchdog->addLastAction([&poster] { poster.releaseHeldInput(); }));
        // Lets the test read the releases before the device goes away with the process.
        actions.push_back(watchdog->addLastAction([proceed] {
            pollfd wanted{proceed, POLLIN, 0};
            ::poll(&wanted, 1, 5000);
        }));
    }
    auto command = poster.createKeyboardEvent(55, true);
    auto a = poster.createKeyboardEvent(0, true);
    if (!command || !a || !poster.post(std::vector<platform::InputEvent>{*command, *a})) ::_exit(1);
    (void)!::write(ready, "1", 1);
    for (;;) ::pause();
}

bool readyWithin(int fd, int milliseconds) {
    pollfd wanted{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&wanted, 1, milliseconds) == 1 && ::read(fd, &byte, 1) == 1 && byte == '1';
}

// SIGTERM while the main thread is stuck: the program's watchdog releases the held keys itself
// before it ends the process (with 128 + SIGTERM); the desktop reads the releases.
TEST(OutputTest, SigtermWithAStuckMainThreadReleasesHeldKeys) {
    int ready[2], proceed[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(proceed, O_CLOEXEC), 0);
    const pid_t child = startHoldingChild(ready[1], proceed[0], true);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(readyWithin(ready[0], 10000));
    std::optional<std::string> node = waitForEventNode("name", kVirtualKeyboardName, true);
    ASSERT_TRUE(node);
    EvdevNode keyboard(*node);
    EXPECT_THAT(keyboard.keysDown(), UnorderedElementsAreArray({KEY_A, KEY_LEFTMETA}));

    ::kill(child, SIGTERM);
    EXPECT_THAT(keyEdges(keyboard.readFrame(5s)), ElementsAreArray({KeyEdge{KEY_A, 0}, KeyEdge{KEY_LEFTMETA, 0}}));
    EXPECT_THAT(keyboard.keysDown(), IsEmpty());
    (void)!::write(proceed[1], "1", 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    for (int fd : {ready[0], ready[1], proceed[0], proceed[1]}) ::close(fd);
}

// SIGKILL (or a crash) leaves the program no last word: the kernel destroys the uinput devices
// with the process, and the input core lets go of their keys. A reader only learns that the
// device is gone; the desktop drops a gone device's keys.
TEST(OutputTest, AKilledProcessLeavesNoKeyboardHoldingKeys) {
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = startHoldingChild(ready[1], -1, false);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(readyWithin(ready[0], 10000));
    std::optional<std::string> node = waitForEventNode("name", kVirtualKeyboardName, true);
    ASSERT_TRUE(node);
    EvdevNode keyboard(*node);
    EXPECT_THAT(keyboard.keysDown(), UnorderedElementsAreArray({KEY_A, KEY_LEFTMETA}));

    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_THAT(keyboard.readFor(100ms), IsEmpty());
    EXPECT_EQ(keyboard.lastError(), ENODEV);
    EXPECT_TRUE(waitFor([] { return eventNodesWhere("name", kVirtualKeyboardName, true).empty(); }))
        << "the killed program's keyboard is still there";
    for (int fd : ready) ::close(fd);
}

// Two screens side by side, the second higher up: the absolute axes span their bounding box, and
// the pixel the desktop computes from an axis value is the one the pointer was sent to.
TEST(OutputTest, AbsoluteMovesLandOnTheirPixelAcrossTheScreenBox) {
    const platform::Rect box{0, -200, 3200, 1280};
    OutputHarness output({{0, 0, 1920, 1080}, {1920, -200, 1280, 1024}});
    auto pointer = output.openPointer();
    ASSERT_TRUE(pointer);
    for (uint16_t axis : {ABS_X, ABS_Y}) {
        auto info = pointer->absInfo(axis);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->minimum, 0);
        EXPECT_EQ(info->maximum, platform::UinputEventPoster::absMax);
    }

    struct Move {
        double dx, dy;
        platform::Point lands;   // from the main screen's centre, clamped to the nearest screen
    };
    const Move moves[] = {{100, 50, {1060, 590}},
                          {1500, -600, {2560, -10}},
                          {5000, -5000, {3199, -200}},
                          {-10000, 10000, {0, 1079}}};
    for (const Move &move : moves) {
        SCOPED_TRACE(::testing::Message() << "to " << move.lands.x << "," << move.lands.y);
        ASSERT_TRUE(output.mouse.perform({PointerAction::move(move.dx, move.dy)}));
        int32_t x = -1, y = -1;
        for (const input_event &event : pointer->readFrame()) {
            if (event.type == EV_ABS && event.code == ABS_X) x = event.value;
            if (event.type == EV_ABS && event.code == ABS_Y) y = event.value;
        }
        ASSERT_GE(x, 0);
        ASSERT_GE(y, 0);
        EXPECT_EQ(box.x + std::floor(x * box.width / 65536.0), move.lands.x);
        EXPECT_EQ(box.y + std::floor(y * box.height / 65536.0), move.lands.y);
    }
}

// A scroll pixel is three high-resolution units; 120 of them make a notch of the plain wheel.
// Horizontal scrolling runs against REL_HWHEEL's direction.
TEST(OutputTest, ScrollsInHighResolutionStepsWithWholeNotches) {
    OutputHarness output;
    auto pointer = output.openPointer();
    ASSERT_TRUE(pointer);
    std::vector<AxisEvent> seen;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(output.mouse.perform({PointerAction::scroll(0, 10)}));
        for (const AxisEvent &event : axisEvents(pointer->readFrame())) seen.push_back(event);
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(output.mouse.perform({PointerAction::scroll(20, 0)}));
        for (const AxisEvent &event : axisEvents(pointer->readFrame())) seen.push_back(event);
    }
    EXPECT_THAT(seen, ElementsAreArray({AxisEvent{EV_REL, REL_WHEEL_HI_RES, 30}, AxisEvent{EV_REL, REL_WHEEL_HI_RES, 30},
                                        AxisEvent{EV_REL, REL_WHEEL_HI_RES, 30}, AxisEvent{EV_REL, REL_WHEEL_HI_RES, 30},
                                        AxisEvent{EV_REL, REL_WHEEL, 1}, AxisEvent{EV_REL, REL_HWHEEL_HI_RES, -60},
                                        AxisEvent{EV_REL, REL_HWHEEL_HI_RES, -60}, AxisEvent{EV_REL, REL_HWHEEL, -1}}));
}

TEST(OutputTest, MouseClicksArriveAsButtons) {
    OutputHarness output;
    auto pointer = output.openPointer();
    ASSERT_TRUE(pointer);
    ASSERT_TRUE(output.executor.execute(MappingAction::mouseClick(MouseButton::left)));
    ASSERT_TRUE(output.executor.execute(MappingAction::mouseClick(MouseButton::right)));
    EXPECT_THAT(keyEdges(pointer->readKeys(4)), ElementsAreArray({KeyEdge{BTN_LEFT, 1}, KeyEdge{BTN_LEFT, 0},
                                                                  KeyEdge{BTN_RIGHT, 1}, KeyEdge{BTN_RIGHT, 0}}));
}

} // namespace
