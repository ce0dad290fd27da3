// Key and pointer output through the kernel's uinput, read back from the virtual devices' nodes
// as the desktop would read them.
#include <algorithm>
#include <cmath>

#include <gmock/gmock.h>

#include "kernel/support/OutputDevices.h"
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
