/*
 * Answers event creation, permission and posting from a script while logging the attempts, refused
 * ones included, in one ordered list. Creating an event only returns a value; it enters the posted
 * list when post delivers it. The counters drive the script as well as reporting on it, since the
 * chosen failing call is compared with them.
 */
#include "support/FakeEventPoster.h"

namespace kestrovane::testing {

namespace {
// Keeps the events of one type in posting order and skips the rest, so the order between different
// types has to be read from the posted list.
template <typename Event>
std::vector<Event> eventsOf(const std::vector<platform::InputEvent> &posted) {
    std::vector<Event> out;
    for (const auto &event : posted) {
        if (const auto *e = std::get_if<Event>(&event)) out.push_back(*e);
    }
    return out;
}
} // namespace

std::vector<platform::KeyboardEvent> FakeEventPoster::keyboardEvents() const {
    return eventsOf<platform::KeyboardEvent>(posted);
}

std::vector<platform::MouseEvent> FakeEventPoster::mouseEvents() const {
    return eventsOf<platform::MouseEvent>(posted);
}

std::vector<platform::SystemDefinedEvent> FakeEventPoster::systemDefinedEvents() const {
    return eventsOf<platform::SystemDefinedEvent>(posted);
}

// Zeroing the counters also restarts the script's numbering: with failCreationAtCall at 1, the
// first creation after this fails again. Posts still due to fail and tapsFromAnyThread are kept.
void FakeEventPoster::clearRecord() {
    posted.clear();
    accessibilityChecks = creations = postCalls = keyboardResets = pointerResets = 0;
    calls.clear();
}

bool FakeEventPoster::isAccessibilityTrusted() {
    ++accessibilityChecks;
    calls.emplace_back("trust");
    // Counted before the comparison, and the refusal lasts: with 2, the first check gives the
    // scripted answer and the second and later ones give false.
    if (withdrawPermissionAtCheck && accessibilityChecks >= *withdrawPermissionAtCheck) return false;
    return trusted;
}

bool FakeEventPoster::creationSucceeds() {
    ++creations;
    calls.emplace_back("create");
    // Unlike the permission check, this fails one call only: with 3, the third creation fails and
    // the fourth succeeds.
    return !(failCreationAtCall && creations == *failCreationAtCall);
}

std::optional<platform::KeyboardEvent> FakeEventPoster::createKeyboardEvent(uint16_t keyCode, bool isDown) {
    // The creation is counted first, so a refused key uses up a number in the script too.
    if (!creationSucceeds() || uncreatableKeys.contains(keyCode)) return std::nullopt;
    return platform::KeyboardEvent{keyCode, isDown, 0, false};
}

std::optional<platform::SystemDefinedEvent> FakeEventPoster::createSystemDefinedEvent(int16_t subtype,
                                                                                     int64_t data1,
                                                                                     int64_t data2) {
    if (!creationSucceeds()) return std::nullopt;
    return platform::SystemDefinedEvent{subtype, data1, data2, 0};
}

std::optional<platform::MouseEvent> FakeEventPoster::createMouseEvent(platform::MouseEventType type,
                                                                      platform::Point location,
                                                                      uint32_t button) {
    if (!creationSucceeds()) return std::nullopt;
    platform::MouseEvent event;
    event.type = type;
    event.location = location;
    event.button = button;
    return event;
}

std::optional<platform::MouseEvent> FakeEventPoster::createScrollWheelEvent(int32_t wheel1, int32_t wheel2) {
    if (!creationSucceeds()) return std::nullopt;
    platform::MouseEvent event;
    event.type = platform::MouseEventType::scrollWheel;
    event.wheel1 = wheel1;
    event.wheel2 = wheel2;
    return event;
}

bool FakeEventPoster::post(std::span<const platform::InputEvent> events) {
    ++postCalls;
    // Failures are used up first: with 2, two posts deliver nothing and the third goes through.
    if (failNextPosts > 0) {
        --failNextPosts;
        calls.emplace_back("post failed");
        return false;
    }
    calls.emplace_back("post");
    posted.insert(posted.end(), events.begin(), events.end());
    // Runs after the events are stored, so the hook sees them in the posted list.
    if (onPost) onPost();
    return true;
}

bool FakeEventPoster::resetKeyboard() {
    ++keyboardResets;
    calls.emplace_back("reset");
    return true;
}

bool FakeEventPoster::resetPointer() {
    ++pointerResets;
    calls.emplace_back("reset pointer");
    return true;
}

} // namespace kestrovane::testing
