/*
 * Checks how a configuration turns a remote button, a gesture, the frontmost application and the
 * input method into an action, and how its stored tables are edited, cleaned, compared and shared.
 * The helpers build a default configuration, one with a chosen voice preset, or one with
 * deliberately conflicting tables. Most lookup rules run as rows of a single case table passed
 * through `resolvedAction`. The later tests cover `configuredAction` and `setAction`, then
 * `removingLegacyVoice`, equality field by field, and the preset list read from several threads.
 * Configurations are plain values, so each test changes its own copies; what the tests share is
 * the application language and the preset list.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/AppConfiguration.h"
#include "core/LocalizedMessage.h"

using namespace kestrovane;

namespace {

// Serves as voice preset identifier, profile bundle identifier and input method identifier, so the
// cases that combine these roles are sure to use the same string.
constexpr const char *doubaoID = "com.bytedance.inputmethod.doubaoime";

MappingAction shortcut(uint16_t keyCode, ShortcutModifiers modifiers, std::string label) {
    return MappingAction::shortcut({keyCode, modifiers, std::move(label)});
}

// Also the expected default for a back click: a fresh configuration resolves to it, and so does a
// filled one when no profile matches.
const MappingAction escape = shortcut(53, {}, "Esc");
const MappingAction undo = shortcut(6, ShortcutModifiers::command, "⌘Z");
const MappingAction duplicate = shortcut(2, ShortcutModifiers::command, "⌘D");
const MappingAction copy = shortcut(8, ShortcutModifiers::command, "⌘C");
const MappingAction paste = shortcut(9, ShortcutModifiers::command, "⌘V");
const MappingAction leftClick = MappingAction::mouseClick(MouseButton::left);
const MappingAction rightClick = MappingAction::mouseClick(MouseButton::right);
const MappingAction none = MappingAction::none();

class ConfigurationTest : public ::testing::Test {
protected:
    // The language is set through a static call, so it is put back to English before each test
    // instead of depending on the machine or on an earlier test.
    void SetUp() override { AppLocalization::setLanguage(AppLanguage::english); }
};

// The identifier is stored unchecked, which lets a case pass one with the wrong letter case and
// expect no action from it.
AppConfiguration withVoicePreset(std::string id) {
    AppConfiguration c;
    c.selectedVoicePresetID = std::move(id);
    return c;
}

// Every table here: clicks are mapped globally and by profile, gestures only globally.
AppConfiguration withTables() {
    AppConfiguration c;
    // TV is mapped to none because its built-in click is a left click: a result of none then
    // proves that a stored none counts as an entry and is not treated as missing.
    c.globalMappings = {{RemoteButton::tv, none},
                        {RemoteButton::center, none},   // never read
                        {RemoteButton::siri, copy},     // never read
                        {RemoteButton::playPause, paste},
                        {RemoteButton::mute, MappingAction::voice()}};
    // The field is optional, so the map type is spelled out. Back has an entry for hold only; its
    // double click must still reach the built-in right click, showing that defaults are filled in
    // per gesture, not per button.
    c.gestureMappings = std::map<RemoteButton, GestureMappings>{
        {RemoteButton::back, {{ButtonGesture::hold, duplicate}}},
        {RemoteButton::mute, {{ButtonGesture::doubleClick, MappingAction::voice()}}},
        {RemoteButton::volumeUp, {{ButtonGesture::doubleClick, none}}},
        {RemoteButton::tv, {{ButtonGesture::doubleClick, none}}},         // never read
        {RemoteButton::center, {{ButtonGesture::hold, copy}}},            // never read
    };
    // Order matters here. The first editor profile has no play/pause entry while the second maps
    // it to copy, so a lookup that went on to the second would return copy instead of the global
    // paste.
    c.profiles = {
        AppProfile{"com.example.editor", "Editor",
                   {{RemoteButton::back, undo}, {RemoteButton::tv, copy}}},
        // Same identifier again: never consulted.
        AppProfile{"com.example.editor", "Editor (2)", {{RemoteButton::playPause, copy}}},
        AppProfile{"com.example.voice", "Voice", {{RemoteButton::back, MappingAction::voice()}}},
        AppProfile{doubaoID, "Doubao", {{RemoteButton::volumeUp, duplicate}}},
    };
    return c;
}

// One row of the rule table. Each row owns a full copy of its configuration, so rows cannot affect
// each other.
struct RuleCase {
    const char *name;
    AppConfiguration configuration;
    RemoteButton button;
    ButtonGesture gesture;
    // This and the next field have the same type, so swapping them in a row or in the call would
    // still compile. An empty optional means there is no such application or input method.
    std::optional<std::string> frontmost;
    std::optional<std::string> inputMethod;
    MappingAction expected;
};

// Example: volume up with the editor in front and the Doubao input method active. The editor
// profile matches but has no entry for the button, so the lookup goes on to the Doubao profile and
// gives duplicate. A back click in the same situation stops at the editor's undo. A voice entry in
// a matching profile ends the lookup with none and does not fall through to escape.
TEST_F(ConfigurationTest, ResolvedActionRules) {
    using B = RemoteButton;
    using G = ButtonGesture;
    const AppConfiguration fresh;
    const AppConfiguration tables = withTables();
    const std::optional<std::string> noApp;
    const std::string editor = "com.example.editor";

    const std::vector<RuleCase> cases = {
        // A new configuration.
        {"fresh back click", fresh, B::back, G::click, noApp, noApp, escape},
        {"fresh back double", fresh, B::back, G::doubleClick, noApp, noApp, rightClick},
        {"fresh back hold", fresh, B::back, G::hold, noApp, noApp, none},
        {"fresh tv click", fresh, B::tv, G::click, noApp, noApp, leftClick},
        {"fresh tv double", fresh, B::tv, G::doubleClick, noApp, noApp, MappingAction::toggleApp()},
        {"fresh tv hold", fresh, B::tv, G::hold, noApp, noApp, MappingAction::toggleMapping()},
        {"fresh center click", fresh, B::center, G::click, noApp, noApp, leftClick},
        {"fresh center double", fresh, B::center, G::doubleClick, noApp, noApp, none},
        {"fresh center hold", fresh, B::center, G::hold, noApp, noApp, none},
        {"fresh siri click", fresh, B::siri, G::click, noApp, noApp, none},
        {"fresh play click", fresh, B::playPause, G::click, noApp, noApp,
         MappingAction::media(MediaAction::playPause)},
        {"fresh mute double", fresh, B::mute, G::doubleClick, noApp, noApp, none},

        // The Siri button follows the selected voice preset only.
        {"superwhisper", withVoicePreset("com.superduper.superwhisper"), B::siri, G::click, noApp,
         noApp, MappingAction::pushToTalk({54, {}, "Right Super"})},
        {"superwhisper hold", withVoicePreset("com.superduper.superwhisper"), B::siri, G::hold,
         noApp, noApp, none},
        {"doubao preset", withVoicePreset(doubaoID), B::siri, G::click, noApp, noApp,
         MappingAction::pushToTalk({63, {}, "Fn"})},
        {"wispr flow", withVoicePreset("com.electron.wispr-flow"), B::siri, G::click, noApp, noApp,
         none},
        {"codex", withVoicePreset("com.openai.codex"), B::siri, G::click, noApp, noApp, none},
        {"unknown preset", withVoicePreset("com.superduper.SuperWhisper"), B::siri, G::click, noApp,
         noApp, none},
        {"siri table entry ignored", tables, B::siri, G::click, editor, doubaoID, none},

        // Explicit entries beat defaults, fixed cells ignore the tables.
        {"tv mapped to none", tables, B::tv, G::click, noApp, noApp, none},
        {"tv double fixed", tables, B::tv, G::doubleClick, noApp, noApp, MappingAction::toggleApp()},
        {"center click fixed", tables, B::center, G::click, noApp, noApp, leftClick},
        {"center hold fixed", tables, B::center, G::hold, noApp, noApp, none},
        {"global click", tables, B::playPause, G::click, noApp, noApp, paste},
        {"gesture entry", tables, B::back, G::hold, noApp, noApp, duplicate},
        {"back double default with other gesture mapped", tables, B::back, G::doubleClick, noApp,
         noApp, rightClick},
        {"explicit none gesture", tables, B::volumeUp, G::doubleClick, noApp, noApp, none},
        {"global voice runs as none", tables, B::mute, G::click, noApp, noApp, none},
        {"gesture voice runs as none", tables, B::mute, G::doubleClick, noApp, noApp, none},

        // Profiles: clicks only, first matching profile only, never TV.
        {"profile click", tables, B::back, G::click, editor, noApp, undo},
        {"profile ignored for double", tables, B::back, G::doubleClick, editor, noApp, rightClick},
        {"profile ignored for hold", tables, B::back, G::hold, editor, noApp, duplicate},
        {"profile ignored for tv", tables, B::tv, G::click, editor, noApp, none},
        {"other application", tables, B::back, G::click, "com.example.other", noApp, escape},
        {"second profile never used", tables, B::playPause, G::click, editor, noApp, paste},
        {"profile voice is none, not skipped", tables, B::back, G::click, "com.example.voice", noApp,
         none},

        // The Doubao input method's profile, after the frontmost application's.
        {"doubao input method", tables, B::volumeUp, G::click, noApp, doubaoID, duplicate},
        {"doubao after unmatched profile", tables, B::volumeUp, G::click, editor, doubaoID,
         duplicate},
        {"frontmost profile first", tables, B::back, G::click, editor, doubaoID, undo},
        {"other input method", tables, B::volumeUp, G::click, noApp, "com.apple.keylayout.US",
         MappingAction::media(MediaAction::volumeUp)},
        {"other input method with that profile's id", tables, B::volumeUp, G::click, noApp,
         "com.example.editor", MappingAction::media(MediaAction::volumeUp)},
        {"doubao as frontmost", tables, B::volumeUp, G::click, doubaoID, noApp, duplicate},
        {"built-in preset never maps the siri click", fresh, B::siri, G::click, doubaoID, doubaoID,
         none},
    };

    // The expectation is non-fatal, so one broken rule does not hide the rows after it, and the
    // streamed name tells which row failed.
    for (const RuleCase &c : cases) {
        EXPECT_EQ(c.configuration.resolvedAction(c.button, c.frontmost, c.inputMethod, c.gesture),
                  c.expected)
            << c.name;
    }
}

// For these same two cells `resolvedAction` must give none. `configuredAction` has to return the
// stored voice action unchanged, so the replacement belongs to resolving and not to reading the
// tables.
TEST_F(ConfigurationTest, ConfiguredActionKeepsLegacyVoice) {
    const AppConfiguration tables = withTables();
    EXPECT_EQ(tables.configuredAction(RemoteButton::mute, ButtonGesture::click), MappingAction::voice());
    EXPECT_EQ(tables.configuredAction(RemoteButton::mute, ButtonGesture::doubleClick),
              MappingAction::voice());
}

TEST_F(ConfigurationTest, SetActionLeavesFixedCellsAlone) {
    // Starts from filled tables because some fixed cells, such as center hold, already have an
    // ignored entry there. An overwrite or removal of such an entry then shows up as well as an
    // unwanted addition.
    const AppConfiguration original = withTables();
    // Only the first pair names its type; the compiler deduces the element type of the list from
    // it, as the bare braces after it give nothing to deduce from.
    for (auto [button, gesture] : {std::pair<RemoteButton, ButtonGesture>{RemoteButton::tv, ButtonGesture::doubleClick},
                                   {RemoteButton::tv, ButtonGesture::hold},
                                   {RemoteButton::siri, ButtonGesture::doubleClick},
                                   {RemoteButton::siri, ButtonGesture::hold},
                                   {RemoteButton::center, ButtonGesture::click},
                                   {RemoteButton::center, ButtonGesture::doubleClick},
                                   {RemoteButton::center, ButtonGesture::hold}}) {
        // A new copy for each cell keeps a wrong write in one round from failing the following
        // ones.
        AppConfiguration c = original;
        c.setAction(undo, button, gesture);
        EXPECT_EQ(c, original) << button.rawValue() << " " << gesture.rawValue();
    }
}

TEST_F(ConfigurationTest, SetActionWritesTheRightTable) {
    AppConfiguration c;
    c.setAction(duplicate, RemoteButton::mute, ButtonGesture::doubleClick);
    using Outer = std::map<RemoteButton, GestureMappings>;
    // The extra parentheses are needed: the preprocessor does not group by braces, so the commas
    // inside would otherwise split the macro's arguments.
    EXPECT_EQ(c.gestureMappings, (Outer{{RemoteButton::mute, {{ButtonGesture::doubleClick, duplicate}}}}));
    EXPECT_TRUE(c.globalMappings.empty());

    // Back has a built-in double click, so none must be kept as an entry of its own; erasing the
    // cell instead would bring the right click back.
    c.setAction(none, RemoteButton::back, ButtonGesture::doubleClick);
    c.setAction(undo, RemoteButton::mute, ButtonGesture::hold);
    // Writes a cell that already holds duplicate. The new value must replace it and leave the hold
    // entry beside it in place.
    c.setAction(copy, RemoteButton::mute, ButtonGesture::doubleClick);
    EXPECT_EQ(c.gestureMappings,
              (Outer{{RemoteButton::back, {{ButtonGesture::doubleClick, none}}},
                     {RemoteButton::mute, {{ButtonGesture::doubleClick, copy}, {ButtonGesture::hold, undo}}}}));
    // Storing none removes the built-in right click.
    EXPECT_EQ(c.configuredAction(RemoteButton::back, ButtonGesture::doubleClick), none);

    // TV click can be edited although the button's other two gestures are fixed. Clicks go to the
    // global table, not the gesture table.
    c.setAction(paste, RemoteButton::tv, ButtonGesture::click);
    c.setAction(copy, RemoteButton::back, ButtonGesture::click);
    EXPECT_EQ(c.globalMappings, (ButtonMappings{{RemoteButton::tv, paste}, {RemoteButton::back, copy}}));

    // The Siri click is stored but the preset decides what it does.
    c.setAction(undo, RemoteButton::siri, ButtonGesture::click);
    EXPECT_EQ(c.globalMappings.at(RemoteButton::siri), undo);
    // No preset has been selected on this configuration, so the stored undo must not come through.
    EXPECT_EQ(c.configuredAction(RemoteButton::siri, ButtonGesture::click), none);
}

// A profile is dropped only if it has a legacy identifier, contained a voice entry, and has
// nothing but none left once voice is replaced. Codex with voice alone goes; Codex with voice and
// mute stays, with back set to none.
TEST_F(ConfigurationTest, RemovingLegacyVoice) {
    const MappingAction voice = MappingAction::voice();
    const MappingAction mute = MappingAction::media(MediaAction::mute);
    auto only = [](std::vector<AppProfile> profiles) {
        AppConfiguration c;
        c.profiles = std::move(profiles);
        return c;
    };

    EXPECT_TRUE(only({{"com.openai.codex", "Codex", {{RemoteButton::back, voice}}}})
                    .removingLegacyVoice()
                    .profiles.empty());
    EXPECT_EQ(only({{"com.openai.codex", "Codex", {{RemoteButton::back, voice}, {RemoteButton::mute, mute}}}})
                  .removingLegacyVoice(),
              only({{"com.openai.codex", "Codex", {{RemoteButton::back, none}, {RemoteButton::mute, mute}}}}));
    // Neither profile ever held voice, so both stay even though they map nothing useful. Checking
    // only for profiles without real actions after the cleanup would wrongly delete them.
    const AppConfiguration neverVoice = only({{"com.openai.codex", "Codex", {{RemoteButton::back, none}}},
                                              {"com.openai.codex", "Empty", {}}});
    EXPECT_EQ(neverVoice.removingLegacyVoice(), neverVoice);

    // The other legacy identifiers go too; other applications keep their cleaned profile.
    AppConfiguration mixed = only({
        {"com.example.first", "First", {{RemoteButton::back, voice}}},
        {"com.anthropic.claudefordesktop", "Claude", {{RemoteButton::back, voice}, {RemoteButton::mute, none}}},
        {doubaoID, "Doubao", {{RemoteButton::volumeUp, voice}}},
        {"com.example.last", "Last", {{RemoteButton::mute, mute}}},
    });
    mixed.globalMappings = {{RemoteButton::back, voice}, {RemoteButton::tv, leftClick}};
    // The empty table for back must survive: the cleanup replaces voice entries and does not prune
    // empty tables.
    mixed.gestureMappings = std::map<RemoteButton, GestureMappings>{
        {RemoteButton::mute, {{ButtonGesture::hold, voice}, {ButtonGesture::doubleClick, copy}}},
        {RemoteButton::back, {}}};
    // These fields get non-default values so that a cleanup that rebuilt the configuration and
    // forgot one would fail the comparison. The selected preset stays even though the Doubao
    // profile is removed.
    mixed.isPaused = true;
    mixed.completedSetup = true;
    mixed.setupVolumeVerification = VolumeVerification::deferred;
    mixed.mouseSettings = RemoteMouseSettings{0.25, true, false, 0.75, false, false};
    mixed.selectedVoicePresetID = doubaoID;
    mixed.visibleVoicePresetIDs = std::vector<std::string>{"com.openai.codex"};

    // Begins as a copy of the input, so only the three tables assigned below may differ.
    AppConfiguration expected = mixed;
    expected.profiles = {{"com.example.first", "First", {{RemoteButton::back, none}}},
                         {"com.example.last", "Last", {{RemoteButton::mute, mute}}}};
    expected.globalMappings = {{RemoteButton::back, none}, {RemoteButton::tv, leftClick}};
    expected.gestureMappings = std::map<RemoteButton, GestureMappings>{
        {RemoteButton::mute, {{ButtonGesture::hold, none}, {ButtonGesture::doubleClick, copy}}},
        {RemoteButton::back, {}}};

    const AppConfiguration cleaned = mixed.removingLegacyVoice();
    EXPECT_EQ(cleaned, expected);
    // A second pass must change nothing. The first profile now maps back to none, and it is kept
    // because no voice entry is left and its identifier is not a legacy one.
    EXPECT_EQ(cleaned.removingLegacyVoice(), cleaned);
    EXPECT_NE(mixed, cleaned);   // the receiver is not changed
}

TEST_F(ConfigurationTest, EqualityCoversEveryField) {
    const AppConfiguration base;
    EXPECT_EQ(base, AppConfiguration{});
    // The count must equal the number of slots changed below. A slot left alone would still equal
    // the base and fail the loop, and a new field needs both a larger count and its own line.
    std::vector<AppConfiguration> changed(10, base);
    changed[0].schemaVersion = 2;
    changed[1].completedSetup = true;
    changed[2].setupVolumeVerification = VolumeVerification::pending;
    changed[3].globalMappings[RemoteButton::back] = none;
    changed[4].profiles.push_back({"a", "A", {}});
    changed[5].isPaused = true;
    // Creates an empty map where there was none; equality must tell these two states apart.
    changed[6].gestureMappings.emplace();
    changed[7].mouseSettings = RemoteMouseSettings{};
    changed[8].selectedVoicePresetID = "";
    changed[9].visibleVoicePresetIDs = std::vector<std::string>{};
    for (size_t i = 0; i < changed.size(); ++i) EXPECT_NE(changed[i], base) << "field " << i;
}

TEST_F(ConfigurationTest, VoicePresetsAreBuiltOnce) {
    // Sized before any thread starts and never resized, so the references the threads hold stay
    // valid. Each thread writes its own slot, so no lock is needed.
    std::vector<const std::vector<AppProfile> *> seen(8);
    {
        // The inner block matters: `std::jthread` joins when destroyed, so all slots are written
        // before the loop below reads them.
        std::vector<std::jthread> threads;
        for (auto &slot : seen) threads.emplace_back([&slot] { slot = &AppProfile::voicePresets(); });
    }
    // Equal addresses show that every thread was given the same vector, not an equal copy.
    for (auto *presets : seen) EXPECT_EQ(presets, &AppProfile::voicePresets());

    const auto &presets = AppProfile::voicePresets();
    // Fatal on purpose, since the lines below index the first element.
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0].bundleID, doubaoID);
    EXPECT_EQ(presets[0].id(), doubaoID);
    EXPECT_FALSE(presets[0].name.empty());
    // The preset itself maps the Siri button, yet a Siri click with this application in front
    // resolves to none unless the preset is selected.
    EXPECT_EQ(presets[0].mappings,
              (ButtonMappings{{RemoteButton::siri, MappingAction::pushToTalk({63, {}, "Fn"})}}));
}

} // namespace
