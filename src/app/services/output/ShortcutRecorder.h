#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/MappingAction.h"
#include "platform/KeySource.h"

namespace kestrovane {

// What one key event means to a recording.
struct ShortcutRecording {
    enum class Kind : uint8_t { recorded, cancelled, ignored };
    Kind kind = Kind::ignored;
    std::optional<KeyboardShortcut> shortcut;   // set for `recorded`

    static ShortcutRecording recorded(KeyboardShortcut shortcut) { return {Kind::recorded, std::move(shortcut)}; }
    static ShortcutRecording cancelled() { return {Kind::cancelled, std::nullopt}; }
    static ShortcutRecording ignored() { return {Kind::ignored, std::nullopt}; }

    // Escape cancels; a modifier key alone is ignored; any other key is recorded with the
    // held Super, Alt, Ctrl and Shift and a label such as Shift+Super+A.
    static ShortcutRecording convert(uint16_t keyCode, uint64_t flags,
                                     const std::optional<std::string> &characters);

    friend bool operator==(const ShortcutRecording &, const ShortcutRecording &) = default;
};

// Records the user's next key press inside the application. `onFinish` gets the shortcut, or
// none when the user cancelled or switched away; it runs at most once per recording and never
// after `stop`. Main thread only.
class ShortcutRecorder final {
public:
    explicit ShortcutRecorder(platform::KeySource &source) : source_(source) {}
    ~ShortcutRecorder();
    ShortcutRecorder(const ShortcutRecorder &) = delete;
    ShortcutRecorder &operator=(const ShortcutRecorder &) = delete;

    std::function<void(std::optional<KeyboardShortcut>)> onFinish;

    // Begins recording, replacing one in progress.
    void start();
    // Ends recording without calling `onFinish`.
    void stop();
    bool isRecording() const { return monitor_ != nullptr; }

private:
    bool handle(const platform::LocalKeyEvent &event);
    void resignedActive();
    void finish(std::optional<KeyboardShortcut> shortcut);

    platform::KeySource &source_;
    std::unique_ptr<platform::KeySource::Subscription> monitor_;
    std::unique_ptr<platform::KeySource::Subscription> observer_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

} // namespace kestrovane
