#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/MappingAction.h"
#include "core/RemoteButton.h"
#include "core/SetupReadiness.h"

namespace kestrovane {

using ButtonMappings = std::map<RemoteButton, MappingAction>;
using GestureMappings = std::map<ButtonGesture, MappingAction>;

// An application's click overrides; `bundleID` is also its identity.
struct AppProfile {
    std::string bundleID;
    std::string name;
    ButtonMappings mappings;

    const std::string &id() const { return bundleID; }

    // Built-in profiles consulted after the user's: the Doubao input method's Siri push-to-talk.
    // Built once, on first use (the name is rendered in the language active then); never saved.
    static const std::vector<AppProfile> &voicePresets();

    friend bool operator==(const AppProfile &, const AppProfile &) = default;
};

// Touch-surface pointer and scroll settings. The member initialisers are the standard values.
struct RemoteMouseSettings {
    double trackingSpeed = 0.5;
    bool tapToClick = false;
    bool naturalScrolling = true;
    double scrollSpeed = 0.5;
    bool scrollInertiaEnabled = true;
    bool outerRingScrollEnabled = true;

    friend bool operator==(const RemoteMouseSettings &, const RemoteMouseSettings &) = default;
};

// The persisted configuration. A default-constructed value is the configuration of a new user.
struct AppConfiguration {
    static constexpr int64_t currentSchemaVersion = 1;

    int64_t schemaVersion = currentSchemaVersion;
    bool completedSetup = false;
    std::optional<VolumeVerification> setupVolumeVerification;
    ButtonMappings globalMappings;          // click action per button
    std::vector<AppProfile> profiles;       // the first profile with a matching bundle ID wins
    bool isPaused = false;
    std::optional<std::map<RemoteButton, GestureMappings>> gestureMappings;   // double and hold
    std::optional<RemoteMouseSettings> mouseSettings;   // none: the standard settings
    std::optional<std::string> selectedVoicePresetID;
    std::optional<std::vector<std::string>> visibleVoicePresetIDs;

    // What the configuration says for a button and gesture, with the fixed TV, Siri and centre
    // behaviours built in. A stored `voice` comes back as it is.
    MappingAction configuredAction(RemoteButton button, ButtonGesture gesture) const;

    // Stores `action` in the table that holds this button and gesture; the fixed cells are left
    // alone.
    void setAction(MappingAction action, RemoteButton button, ButtonGesture gesture);

    // What to perform now. Clicks of the customisable buttons consult the profile of the
    // frontmost application, then that of the Doubao input method when it is active.
    MappingAction resolvedAction(RemoteButton button, std::optional<std::string_view> frontmostBundleID,
                                 std::optional<std::string_view> inputMethodBundleID,
                                 ButtonGesture gesture) const;

    // A copy without the `voice` actions of earlier versions; the profiles that only existed for
    // them are dropped. Returns an equal value when there is nothing to clean.
    AppConfiguration removingLegacyVoice() const;

    friend bool operator==(const AppConfiguration &, const AppConfiguration &) = default;
};

} // namespace kestrovane
