#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/EventPoster.h"

namespace kestrovane::testing {

// Records every posted event in order. Permission can be withdrawn, and creation or posting
// made to fail, at a chosen call.
class FakeEventPoster final : public platform::EventPoster {
public:
    // Scripted answers.
    bool trusted = true;
    std::optional<int> withdrawPermissionAtCheck;   // 1-based: this check and later ones say no
    std::optional<int> failCreationAtCall;          // 1-based over every create… call
    int failNextPosts = 0;                          // that many posts fail, delivering nothing
    std::set<uint16_t> uncreatableKeys;             // key codes the backend cannot post
    std::optional<platform::Point> cursor = platform::Point{100, 100};
    std::vector<platform::Rect> displays{{0, 0, 1920, 1080}};
    double doubleClickIntervalSeconds = 0.5;
    uint64_t flags = 0;
    std::set<uint16_t> keysDown;
    // Called after each delivered post, while the poster's caller still waits on it.
    std::function<void()> onPost;
    // Whether taps from another thread are taken; they are kept apart from `posted`.
    bool takesTapsFromAnyThread = false;
    std::vector<platform::InputEvent> tapsFromAnyThread;

    // What happened.
    std::vector<platform::InputEvent> posted;
    int accessibilityChecks = 0;
    int creations = 0;
    int postCalls = 0;
    int keyboardResets = 0;
    int pointerResets = 0;
    std::vector<std::string> calls;   // "trust", "create", "post", "post failed", "reset", "reset pointer"

    std::vector<platform::KeyboardEvent> keyboardEvents() const;
    std::vector<platform::MouseEvent> mouseEvents() const;
    std::vector<platform::SystemDefinedEvent> systemDefinedEvents() const;
    // Forgets what happened; keeps the script.
    void clearRecord();

    bool isAccessibilityTrusted() override;
    std::optional<platform::KeyboardEvent> createKeyboardEvent(uint16_t keyCode, bool isDown) override;
    std::optional<platform::SystemDefinedEvent> createSystemDefinedEvent(int16_t subtype, int64_t data1,
                                                                        int64_t data2) override;
    std::optional<platform::MouseEvent> createMouseEvent(platform::MouseEventType type,
                                                         platform::Point location, uint32_t button) override;
    std::optional<platform::MouseEvent> createScrollWheelEvent(int32_t wheel1, int32_t wheel2) override;
    bool post(std::span<const platform::InputEvent> events) override;
    bool resetKeyboard() override;
    bool resetPointer() override;
    std::optional<platform::Point> cursorLocation() override { return cursor; }
    std::vector<platform::Rect> displayBounds() override { return displays; }
    double doubleClickInterval() override { return doubleClickIntervalSeconds; }
    uint64_t flagsState() override { return flags; }
    bool isKeyDown(uint16_t keyCode) override { return keysDown.contains(keyCode); }
    bool postTapFromAnyThread(std::span<const platform::InputEvent> events) override {
        if (!takesTapsFromAnyThread) return false;
        tapsFromAnyThread.insert(tapsFromAnyThread.end(), events.begin(), events.end());
        return true;
    }

private:
    bool creationSucceeds();
};

} // namespace kestrovane::testing
