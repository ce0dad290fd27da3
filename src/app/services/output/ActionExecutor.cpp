/*
 * Turns mapping actions into synthetic input. A keyboard action reads the held modifiers, is
 * planned by KeyboardEventPlan, built into platform events and posted as one batch; media keys
 * build their own pair of events, and clicks go to the mouse output. A batch is built whole before
 * any of it is posted, so a creation failure leaves no key half pressed. Push-to-talk keeps its
 * release between calls: beginPushToTalk stores it once the press has gone out, and endPushToTalk
 * or the next begin takes it out and runs it.
 */
#include "app/services/output/ActionExecutor.h"

#include "app/services/output/ModifierKey.h"

namespace kestrovane {

namespace {

// Caps lock, numeric pad and Fn: carried by every event of a call as the keyboard has them.
constexpr uint64_t kExtraFlagMask = 0xA10000;

constexpr int16_t kMediaKeySubtype = 8;
constexpr int64_t kMediaKeyDown = 0x0A00;
constexpr int64_t kMediaKeyUp = 0x0B00;

int64_t mediaKeyType(MediaAction action) {
    switch (action) {
    case MediaAction::playPause: return 16;
    case MediaAction::volumeUp: return 0;
    case MediaAction::volumeDown: return 1;
    case MediaAction::mute: return 7;
    }
    return 16;
}

} // namespace

LocalizedMessage ExecutionError::message() const {
    switch (value_) {
    case permissionRequired: return LocalizedMessage(KR_KEY("需要辅助功能权限"));
    case eventCreationFailed: return LocalizedMessage(KR_KEY("无法创建完整按键事件"));
    case postingFailed: return LocalizedMessage(KR_KEY("按键事件发送失败"));
    }
    return {};
}

LocalizedMessage ActionError::message() const {
    return std::visit([](const auto &error) { return error.message(); }, value_);
}

// The index check comes first so that std::get below cannot throw: once the indexes match, both
// sides hold the same alternative.
bool operator==(const ActionError &a, const ActionError &b) {
    if (a.value_.index() != b.value_.index()) return false;
    return std::visit(
        [&](const auto &left) {
            using Error = std::decay_t<decltype(left)>;
            return static_cast<typename Error::Value>(left) ==
                   static_cast<typename Error::Value>(std::get<Error>(b.value_));
        },
        a.value_);
}

// Errors from tap and media are rewrapped as ActionError. A toggle whose callback is unset, and
// the voice and none kinds, succeed without doing anything.
std::expected<void, ActionError> ActionExecutor::execute(const MappingAction &action) {
    switch (action.kind()) {
    case MappingAction::Kind::shortcut:
        if (auto done = tap(action.as<MappingAction::Shortcut>()->shortcut); !done) {
            return std::unexpected(done.error());
        }
        return {};
    case MappingAction::Kind::pushToTalk:
        // As an ordinary action it is one complete tap; holding is `beginPushToTalk`.
        if (auto done = tap(action.as<MappingAction::PushToTalk>()->shortcut); !done) {
            return std::unexpected(done.error());
        }
        return {};
    case MappingAction::Kind::media:
        if (auto done = media(action.as<MappingAction::Media>()->action); !done) {
            return std::unexpected(done.error());
        }
        return {};
    case MappingAction::Kind::mouseClick: {
        auto done = mouseOutput_.perform({PointerAction::click(action.as<MappingAction::MouseClick>()->button)});
        if (!done) return std::unexpected(done.error());
        return {};
    }
    case MappingAction::Kind::toggleApp:
        if (toggleSettings) toggleSettings();
        return {};
    case MappingAction::Kind::toggleMapping:
        if (toggleMapping) toggleMapping();
        return {};
    case MappingAction::Kind::voice:
    case MappingAction::Kind::none:
        return {};
    }
    return {};
}

std::expected<platform::KeyboardEvent, ExecutionError> ActionExecutor::event(const KeyboardEventPlan &plan,
                                                                            uint64_t extraFlags) {
    std::optional<platform::KeyboardEvent> created = poster_.createKeyboardEvent(plan.keyCode, plan.isDown);
    if (!created) return std::unexpected(ExecutionError::eventCreationFailed);
    created->flags = eventFlags(plan.modifiers) | extraFlags;
    // Modifier keys are sent as flag changes. ShortcutModifiers has no Fn member, so a plan cannot
    // carry that flag; it is added here on the press, and the release carries it only if
    // extraFlags does.
    if (ModifierKey::flag(plan.keyCode)) {
        created->isFlagsChanged = true;
        if (plan.keyCode == ModifierKey::fn && plan.isDown) created->flags |= platform::EventFlags::secondaryFunction;
    }
    return *created;
}

std::expected<std::vector<platform::InputEvent>, ExecutionError>
ActionExecutor::events(std::span<const KeyboardEventPlan> plans, uint64_t extraFlags) {
    std::vector<platform::InputEvent> result;
    result.reserve(plans.size());
    for (const KeyboardEventPlan &plan : plans) {
        auto created = event(plan, extraFlags);
        if (!created) return std::unexpected(created.error());
        result.emplace_back(*created);
    }
    return result;
}

std::expected<void, ExecutionError> ActionExecutor::postKeys(std::span<const platform::InputEvent> events,
                                                             bool retry) {
    if (poster_.post(events)) return {};
    // The whole batch is repeated, which suits a push-to-talk release because it holds only
    // key-ups. Taps, media keys and presses pass false, since a second attempt could press a key
    // twice.
    if (retry && poster_.post(events)) return {};
    // Part of the batch may have gone out; a recreated keyboard holds nothing down.
    poster_.resetKeyboard();
    return std::unexpected(ExecutionError::postingFailed);
}

std::expected<void, ExecutionError> ActionExecutor::tap(const KeyboardShortcut &shortcut) {
    if (!poster_.isAccessibilityTrusted()) return std::unexpected(ExecutionError::permissionRequired);
    // One snapshot serves both uses: with 0x30000, shortcutModifiers takes Shift (0x20000) and the
    // mask keeps 0x10000.
    uint64_t flags = poster_.flagsState();
    std::vector<KeyboardEventPlan> plans = KeyboardEventPlan::make(shortcut, shortcutModifiers(flags));
    auto built = events(plans, flags & kExtraFlagMask);
    if (!built) return std::unexpected(built.error());
    // Permission may have been withdrawn while the events were being built, so it is asked again
    // just before posting.
    if (!poster_.isAccessibilityTrusted()) return std::unexpected(ExecutionError::permissionRequired);
    return postKeys(*built, false);
}

std::expected<std::vector<platform::InputEvent>, ExecutionError> ActionExecutor::mediaEvents(MediaAction action) {
    // The key type sits above the low 16 bits, which hold the down or up state, so the two never
    // overlap: volumeDown gives 0x10000, and 0x10A00 when pressed.
    int64_t data1 = mediaKeyType(action) << 16;
    auto down = poster_.createSystemDefinedEvent(kMediaKeySubtype, data1 | kMediaKeyDown, -1);
    auto up = poster_.createSystemDefinedEvent(kMediaKeySubtype, data1 | kMediaKeyUp, -1);
    // Both halves must exist, otherwise a press could go out with no release to follow it.
    if (!down || !up) return std::unexpected(ExecutionError::eventCreationFailed);
    return std::vector<platform::InputEvent>{*down, *up};
}

std::expected<void, ExecutionError> ActionExecutor::media(MediaAction action) {
    if (!poster_.isAccessibilityTrusted()) return std::unexpected(ExecutionError::permissionRequired);
    auto batch = mediaEvents(action);
    if (!batch) return std::unexpected(batch.error());
    if (!poster_.isAccessibilityTrusted()) return std::unexpected(ExecutionError::permissionRequired);
    return postKeys(*batch, false);
}

// Builds events without posting them or checking permission, so both are left to the caller. A
// failed creation also comes back as none.
std::optional<std::vector<platform::InputEvent>> ActionExecutor::expressOutput(const MappingAction &action) {
    switch (action.kind()) {
    case MappingAction::Kind::shortcut: {
        // Held modifiers change what a shortcut with modifiers, or a modifier key, puts out; only
        // the main thread can ask the desktop which are held.
        const KeyboardShortcut &shortcut = action.as<MappingAction::Shortcut>()->shortcut;
        if (!shortcut.modifiers.isEmpty() || ModifierKey::flag(shortcut.keyCode)) return std::nullopt;
        auto built = events(KeyboardEventPlan::make(shortcut, ShortcutModifiers()), 0);
        if (!built) return std::nullopt;
        return std::move(*built);
    }
    case MappingAction::Kind::media: {
        auto built = mediaEvents(action.as<MappingAction::Media>()->action);
        if (!built) return std::nullopt;
        return std::move(*built);
    }
    default: return std::nullopt;
    }
}

std::expected<void, ExecutionError> ActionExecutor::beginPushToTalk(const KeyboardShortcut &shortcut) {
    if (!poster_.isAccessibilityTrusted()) return std::unexpected(ExecutionError::permissionRequired);
    if (pendingPushToTalkRelease_) {
        // The member is emptied before the call, so the old release cannot run twice. If it fails,
        // the new hold is not started and the old one is not kept for another try.
        Release previous = std::move(pendingPushToTalkRelease_);
        pendingPushToTalkRelease_ = nullptr;
        if (auto released = previous(); !released) return released;
    }

    // Read after the previous release was posted, so the plan does not start from a snapshot taken
    // during the earlier hold.
    uint64_t flags = poster_.flagsState();
    ShortcutModifiers held = shortcutModifiers(flags);
    KeyboardEventPlan::PushToTalk plans =
        shortcut.keyCode == ModifierKey::rightCommand && shortcut.modifiers.isEmpty()
            ? KeyboardEventPlan::rightCommandPushToTalk(held, poster_.isKeyDown(ModifierKey::leftCommand),
                                                        poster_.isKeyDown(ModifierKey::rightCommand))
            : KeyboardEventPlan::makePushToTalk(shortcut, held);

    uint64_t extra = flags & kExtraFlagMask;
    auto down = events(plans.down, extra);
    if (!down) return std::unexpected(down.error());
    // The release is built before the press is posted, so a key never goes down without its key-up
    // ready. It reuses the extra flags read at the start of the hold.
    auto up = events(plans.up, extra);
    if (!up) return std::unexpected(up.error());
    if (!poster_.isAccessibilityTrusted()) return std::unexpected(ExecutionError::permissionRequired);

    // The press is empty when the requested modifier is already held. A release is still stored
    // below, possibly an empty one that succeeds without posting.
    if (!down->empty()) {
        if (auto posted = postKeys(*down, false); !posted) return posted;
    }
    pendingPushToTalkRelease_ = [this, up = std::move(*up)]() -> std::expected<void, ExecutionError> {
        if (up.empty()) return {};
        return postKeys(up, true);
    };
    return {};
}

std::expected<void, ExecutionError> ActionExecutor::endPushToTalk() {
    // Ending without a hold succeeds, so a repeated call does no harm. The release is cleared
    // before it runs, so a failed one is not tried again by a later call.
    if (!pendingPushToTalkRelease_) return {};
    Release release = std::move(pendingPushToTalkRelease_);
    pendingPushToTalkRelease_ = nullptr;
    return release();
}

} // namespace kestrovane
