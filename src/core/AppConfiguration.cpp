/*
 * Decides which action a remote button performs, and edits and cleans the tables behind that
 * choice. resolvedAction answers a press: an ordinary click is first looked up in the profile of
 * the frontmost application, then possibly in that of the input method, and otherwise falls to
 * configuredAction, which joins the fixed rules with the user's global tables. setAction writes
 * those tables, and removingLegacyVoice returns a cleaned copy without touching the original.
 */
#include "core/AppConfiguration.h"

#include <algorithm>
#include <array>

#include "core/VoiceShortcutPreset.h"

namespace kestrovane {

const std::vector<AppProfile> &AppProfile::voicePresets() {
    // A function-local static: built once, safely, whichever thread asks first.
    static const std::vector<AppProfile> presets{
        AppProfile{std::string(DoubaoInputMethod::bundleID), DoubaoInputMethod::title(),
                   {{RemoteButton::siri, MappingAction::pushToTalk(DoubaoInputMethod::pushToTalk())}}},
    };
    return presets;
}

MappingAction AppConfiguration::configuredAction(RemoteButton button, ButtonGesture gesture) const {
    switch (button) {
    case RemoteButton::siri:
        // The Siri button follows the selected voice preset; its table entry is never read.
        if (gesture == ButtonGesture::click && selectedVoicePresetID) {
            if (auto preset = VoiceShortcutPreset::fromRawValue(*selectedVoicePresetID)) {
                // Wispr Flow and Codex keep their key in their own settings: nothing fixed here.
                if (auto shortcut = preset->shortcut()) return MappingAction::pushToTalk(*shortcut);
            }
        }
        // Also the answer for other gestures, for no selected preset and for an identifier that
        // names no known preset.
        return MappingAction::none();
    case RemoteButton::center:
        return gesture == ButtonGesture::click ? MappingAction::mouseClick(MouseButton::left)
                                               : MappingAction::none();
    case RemoteButton::tv:
        if (gesture == ButtonGesture::doubleClick) return MappingAction::toggleApp();
        if (gesture == ButtonGesture::hold) return MappingAction::toggleMapping();
        // A TV click leaves the switch and is looked up like that of an ordinary button.
        break;
    default: break;
    }

    if (gesture == ButtonGesture::click) {
        auto it = globalMappings.find(button);
        // A missing entry means the button's default, while a stored none is returned as it is.
        // That is how a button is switched off.
        return it != globalMappings.end() ? it->second : button.defaultAction();
    }
    if (gestureMappings) {
        if (auto outer = gestureMappings->find(button); outer != gestureMappings->end()) {
            if (auto inner = outer->second.find(gesture); inner != outer->second.end()) {
                return inner->second;
            }
        }
    }
    // A default, not a fixed rule: a stored double click for Back, even none, has already been
    // returned above.
    if (button == RemoteButton::back && gesture == ButtonGesture::doubleClick) {
        return MappingAction::mouseClick(MouseButton::right);
    }
    return MappingAction::none();
}

void AppConfiguration::setAction(MappingAction action, RemoteButton button, ButtonGesture gesture) {
    if (button == RemoteButton::center) return;
    // Tested before the TV check below, so a TV click can be changed although its other gestures
    // cannot.
    if (gesture == ButtonGesture::click) {
        globalMappings.insert_or_assign(button, std::move(action));
        return;
    }
    // TV's double click and hold are fixed; Siri has no gestures besides the click.
    if (button == RemoteButton::tv || button == RemoteButton::siri) return;
    // Created with the first gesture, so a configuration without any keeps the optional unset.
    if (!gestureMappings) gestureMappings.emplace();
    (*gestureMappings)[button].insert_or_assign(gesture, std::move(action));
}

namespace {

constexpr std::string_view legacyVoiceProfileIDs[] = {
    "com.openai.codex", "com.anthropic.claudefordesktop", "com.bytedance.inputmethod.doubaoime"};

// Profile entries only ever hold clicks, and never of TV, Siri or centre.
std::optional<MappingAction> contextAction(const std::vector<AppProfile> &profiles,
                                           std::optional<std::string_view> bundleID,
                                           RemoteButton button) {
    if (!bundleID) return std::nullopt;
    if (button != RemoteButton::tv && button != RemoteButton::siri && button != RemoteButton::center) {
        auto profile = std::ranges::find_if(
            profiles, [&](const AppProfile &p) { return p.bundleID == *bundleID; });
        if (profile != profiles.end()) {
            // Only the first profile with this identifier counts.
            if (auto it = profile->mappings.find(button); it != profile->mappings.end()) {
                // An entry set to none still counts as found, which stops the caller from trying
                // the input method or the global table.
                return it->second.runnable();
            }
        }
    }
    const auto &presets = AppProfile::voicePresets();
    auto preset = std::ranges::find_if(
        presets, [&](const AppProfile &p) { return p.bundleID == *bundleID; });
    if (preset != presets.end()) {
        if (auto it = preset->mappings.find(button); it != preset->mappings.end()) return it->second;
    }
    return std::nullopt;
}

// Entries are set to none and not erased: without its entry a global click would fall back to the
// button's default action. The template serves the click tables and the inner gesture tables
// alike.
template <typename Map>
void replaceVoice(Map &mappings) {
    for (auto &entry : mappings) {
        MappingAction &action = entry.second;
        if (action.kind() == MappingAction::Kind::voice) action = MappingAction::none();
    }
}

} // namespace

MappingAction AppConfiguration::resolvedAction(RemoteButton button,
                                               std::optional<std::string_view> frontmostBundleID,
                                               std::optional<std::string_view> inputMethodBundleID,
                                               ButtonGesture gesture) const {
    // These cases depend on no application, so the profiles are not consulted.
    if (button == RemoteButton::siri || button == RemoteButton::center ||
        gesture != ButtonGesture::click) {
        return configuredAction(button, gesture).runnable();
    }
    auto context = contextAction(profiles, frontmostBundleID, button);
    // The input method is asked just when the frontmost application has no entry for the button. A
    // missing identifier compares unequal and skips this.
    if (!context && inputMethodBundleID == DoubaoInputMethod::bundleID) {
        context = contextAction(profiles, inputMethodBundleID, button);
    }
    if (context) return *std::move(context);
    return configuredAction(button, ButtonGesture::click).runnable();
}

AppConfiguration AppConfiguration::removingLegacyVoice() const {
    AppConfiguration copy = *this;
    replaceVoice(copy.globalMappings);
    if (copy.gestureMappings) {
        for (auto &entry : *copy.gestureMappings) replaceVoice(entry.second);
    }
    copy.profiles.clear();
    for (const AppProfile &profile : profiles) {
        AppProfile cleaned = profile;
        replaceVoice(cleaned.mappings);
        const bool isLegacyID =
            std::ranges::find(legacyVoiceProfileIDs, std::string_view(profile.bundleID)) !=
            std::end(legacyVoiceProfileIDs);
        // Checks the original profile, since the cleaned one holds no voice action any more.
        const bool heldVoice = std::ranges::any_of(profile.mappings, [](const auto &entry) {
            return entry.second.kind() == MappingAction::Kind::voice;
        });
        const bool allNone = std::ranges::all_of(cleaned.mappings, [](const auto &entry) {
            return entry.second.kind() == MappingAction::Kind::none;
        });
        // All three must hold. A listed profile with voice on one button and a working action on
        // another stays, its voice entry now none. An empty listed profile stays too: allNone is
        // true for it, but heldVoice is false.
        if (isLegacyID && heldVoice && allNone) continue;
        copy.profiles.push_back(std::move(cleaned));
    }
    return copy;
}

} // namespace kestrovane
