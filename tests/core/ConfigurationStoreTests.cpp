/*
 * Checks how a configuration is read from and written to disk, using real files in a temporary
 * folder, and calls the JSON encoder and decoder directly as well. Fixture tests share one
 * pattern: plant a file, call load or save, then look at the result and at what the folder holds.
 * Tables of documents settle what the reader refuses and what it forgives, and a seeded generator
 * supplies configurations for round trips. A refused load or save must leave the existing file
 * unchanged, and many of the errors are also rendered in Chinese to find words left in English.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <cmath>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/AtomicFile.h"
#include "core/ConfigurationJSON.h"
#include "core/ConfigurationStore.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane;
using kestrovane::testing::TemporaryDirectory;
using Kind = ConfigurationStoreError::Kind;

namespace {

// An error shown to a Chinese reader carries no English beyond what is data or a name: the
// file's path, quoted values, the location in the file, type names, JSON and byte values.
::testing::AssertionResult readsAsChinese(const ConfigurationStoreError &error) {
    const std::string shown = AppLocalization::render(error.localizedDescription(), AppLanguage::simplifiedChinese);
    std::string text = shown;
    // The path goes first and as plain text, because it may hold letters and characters that mean
    // something in a regular expression.
    for (size_t at; (at = text.find(error.path.string())) != std::string::npos;) text.erase(at, error.path.string().size());
    // Removes values in Chinese quotation marks, the location in its full-width brackets and bytes
    // such as 0xc3.
    text = std::regex_replace(text, std::regex("“[^”]*”|（位置：[^）]*）|0x[0-9a-f]+"), "");
    text = std::regex_replace(
        text, std::regex("JSON|UTF-8|RemoteButton|ButtonGesture|MediaAction|MouseButton|VolumeVerification|null|nan|inf"),
        "");
    // Whatever letter is left counts as untranslated English. The bytes of Chinese characters are
    // not letters to isalpha in the default C locale, so they pass, as do digits and punctuation.
    for (char c : text) {
        if (std::isalpha(static_cast<unsigned char>(c))) return ::testing::AssertionFailure() << shown;
    }
    return ::testing::AssertionSuccess() << shown;
}

// The exact bytes expected from the encoder, key order included. Button and gesture maps are flat
// arrays in which keys and values alternate: "back" is followed by its gestures, and "double" by
// its action. The modifiers value 9 is shift and command combined.
const std::string exampleText =
    R"({"schemaVersion":1,"completedSetup":false,"globalMappings":[],"profiles":[],"isPaused":false,"gestureMappings":["back",["double",{"shortcut":{"_0":{"keyCode":0,"modifiers":9,"label":"⇧⌘A"}}}]]})";

// The in-memory counterpart of exampleText. A double click is stored under gestureMappings, which
// is why globalMappings stays empty in the text.
AppConfiguration exampleConfiguration() {
    AppConfiguration c;
    c.setAction(MappingAction::shortcut({0, ShortcutModifiers::shift | ShortcutModifiers::command, "⇧⌘A"}),
                RemoteButton::back, ButtonGesture::doubleClick);
    return c;
}

// A valid document whose "globalMappings" is `mappings` and which ends with `extra`.
std::string document(const std::string &mappings, const std::string &extra = "") {
    // Both arguments are pasted in as raw JSON, unchecked, so a case can break the document on
    // purpose. A non-empty `extra` has to bring its own leading comma.
    return R"({"schemaVersion":1,"completedSetup":false,"globalMappings":)" + mappings +
           R"(,"profiles":[],"isPaused":false)" + extra + "}";
}

// A document whose only mapping is the back click holding `action`.
std::string withBackAction(const std::string &action) { return document(R"(["back",)" + action + "]"); }

// `fields` is the inside of the payload object, so a case can leave out or spoil a single field.
std::string withShortcut(const std::string &fields) {
    return withBackAction(R"({"shortcut":{"_0":{)" + fields + "}}}");
}

class ConfigurationStoreTest : public ::testing::Test {
protected:
    // The order of these members matters: each is initialised from the one above it. The folder is
    // new for every test and no configuration file exists in it until a test writes one.
    TemporaryDirectory folder;
    std::filesystem::path file = folder / "configuration.json";
    ConfigurationStore store{file};
};

// ---------------------------------------------------------------------------------------------

struct MalformedCase {
    std::string text;
    Kind kind;
    std::string fragment;   // expected somewhere in the description
};

// Each case states the kind of error and a part of the description, usually with the location at
// its end. Locations count array elements from 0, and in a flat map the keys count too: the action
// in `["back",{...}]` is globalMappings[1], and a wrong gesture name inside the second element is
// gestureMappings[1][0].
TEST_F(ConfigurationStoreTest, MalformedFilesFailWithoutTouchingTheFile) {
    const std::vector<MalformedCase> cases = {
        // Not JSON at all.
        {"", Kind::decodingFailed, "is not a valid configuration: The file is empty."},
        {" \n", Kind::decodingFailed, "The file is empty."},
        {"{", Kind::decodingFailed, "parse error at line 1"},
        {document("[]") + " x", Kind::decodingFailed, "expected end of input"},
        {document("[],"), Kind::decodingFailed, "parse error"},
        {"// note\n" + document("[]"), Kind::decodingFailed, "parse error"},
        {withShortcut("\"keyCode\":0,\"modifiers\":0,\"label\":\"\xff\""), Kind::decodingFailed,
         "ill-formed UTF-8"},
        {withShortcut(R"("keyCode":0,"modifiers":0,"label":"\ud800")"), Kind::decodingFailed,
         "surrogate"},
        {document("[]", R"(,"mouseSettings":{"trackingSpeed":1e400})"), Kind::decodingFailed,
         "number overflow"},

        // The top level.
        {"[]", Kind::decodingFailed, "Expected an object but found array."},
        {"null", Kind::decodingFailed, "Expected an object but found null."},
        {R"({"schemaVersion":2,"completedSetup":false,"globalMappings":[],"profiles":[],"isPaused":false})",
         Kind::unsupportedSchemaVersion, "Unsupported configuration schema version 2."},
        {R"({"schemaVersion":-7,"completedSetup":false,"globalMappings":[],"profiles":[],"isPaused":false})",
         Kind::unsupportedSchemaVersion, "version -7"},
        {R"({"schemaVersion":"1","completedSetup":false,"globalMappings":[],"profiles":[],"isPaused":false})",
         Kind::decodingFailed, "Expected an integer but found string. (at schemaVersion)"},
        {R"({"schemaVersion":1.5,"completedSetup":false,"globalMappings":[],"profiles":[],"isPaused":false})",
         Kind::decodingFailed, "does not fit in a 64-bit integer. (at schemaVersion)"},
        {R"({"schemaVersion":99999999999999999999,"completedSetup":false,"globalMappings":[],"profiles":[],"isPaused":false})",
         Kind::decodingFailed, "does not fit in a 64-bit integer"},
        {R"({"schemaVersion":1,"completedSetup":false,"globalMappings":[],"profiles":[]})",
         Kind::decodingFailed, "No value associated with key \"isPaused\"."},
        {R"({"schemaVersion":1,"completedSetup":false,"globalMappings":[],"profiles":[],"isPaused":null})",
         Kind::decodingFailed, "Expected a boolean but found null. (at isPaused)"},
        {R"({"schemaVersion":1,"completedSetup":"no","globalMappings":[],"profiles":[],"isPaused":false})",
         Kind::decodingFailed, "(at completedSetup)"},
        {R"({"completedSetup":false,"globalMappings":[],"profiles":[],"isPaused":false})",
         Kind::decodingFailed, "\"schemaVersion\""},
        {document("[]", R"(,"setupVolumeVerification":"Confirmed")"), Kind::decodingFailed,
         "invalid value \"Confirmed\". (at setupVolumeVerification)"},
        {document("[]", R"(,"selectedVoicePresetID":3)"), Kind::decodingFailed,
         "(at selectedVoicePresetID)"},
        {document("[]", R"(,"visibleVoicePresetIDs":["a",null])"), Kind::decodingFailed,
         "Expected a string but found null. (at visibleVoicePresetIDs[1])"},

        // Button maps.
        {document(R"(["back"])"), Kind::decodingFailed, "odd number (1) of elements. (at globalMappings)"},
        {document("{}"), Kind::decodingFailed, "but found object. (at globalMappings)"},
        {document(R"(["Back",{"none":{}}])"), Kind::decodingFailed,
         "Cannot initialize RemoteButton from invalid value \"Back\". (at globalMappings[0])"},
        {document(R"([1,{"none":{}}])"), Kind::decodingFailed, "(at globalMappings[0])"},
        {document("[]", R"(,"gestureMappings":["back",["triple",{"none":{}}]])"), Kind::decodingFailed,
         "ButtonGesture from invalid value \"triple\". (at gestureMappings[1][0])"},
        {document("[]", R"(,"gestureMappings":["back",{"double":{"none":{}}}])"), Kind::decodingFailed,
         "(at gestureMappings[1])"},
        {document("[]", R"(,"gestureMappings":["back",["hold"]])"), Kind::decodingFailed,
         "odd number"},

        // Actions.
        {withBackAction(R"({"none":{},"media":{"_0":"mute"}})"), Kind::decodingFailed,
         "Invalid number of keys found, expected one. (at globalMappings[1])"},
        {withBackAction(R"({"comment":"x"})"), Kind::decodingFailed,
         "Invalid number of keys found, expected one."},
        {withBackAction(R"({})"), Kind::decodingFailed, "Invalid number of keys found, expected one."},
        {withBackAction(R"({"shortcut":{}})"), Kind::decodingFailed,
         "No value associated with key \"_0\". (at globalMappings[1].shortcut)"},
        {withBackAction(R"({"shortcut":{"_0":null}})"), Kind::decodingFailed,
         "but found null. (at globalMappings[1].shortcut._0)"},
        {withBackAction(R"({"pushToTalk":{"_1":{}}})"), Kind::decodingFailed, "\"_0\""},
        {withBackAction(R"({"voice":1})"), Kind::decodingFailed,
         "Expected an object but found number. (at globalMappings[1].voice)"},
        {withBackAction(R"({"none":null})"), Kind::decodingFailed, "(at globalMappings[1].none)"},
        {withBackAction(R"("none")"), Kind::decodingFailed, "(at globalMappings[1])"},
        {withBackAction(R"({"media":{"_0":"Mute"}})"), Kind::decodingFailed,
         "MediaAction from invalid value \"Mute\""},
        {withBackAction(R"({"mouseClick":{"_0":"middle"}})"), Kind::decodingFailed,
         "MouseButton from invalid value \"middle\""},

        // Shortcuts.
        {withShortcut(R"("keyCode":65536,"modifiers":0,"label":"")"), Kind::decodingFailed,
         "The number 65536 does not fit in a key code (0 to 65535). (at globalMappings[1].shortcut._0.keyCode)"},
        {withShortcut(R"("keyCode":-1,"modifiers":0,"label":"")"), Kind::decodingFailed, "key code"},
        {withShortcut(R"("keyCode":1.5,"modifiers":0,"label":"")"), Kind::decodingFailed, "key code"},
        {withShortcut(R"("keyCode":0,"modifiers":-1,"label":"")"), Kind::decodingFailed,
         "does not fit in an unsigned 64-bit integer. (at globalMappings[1].shortcut._0.modifiers)"},
        {withShortcut(R"("keyCode":0,"modifiers":18446744073709551616,"label":"")"), Kind::decodingFailed,
         "unsigned 64-bit"},
        {withShortcut(R"("keyCode":0,"modifiers":0,"label":5)"), Kind::decodingFailed,
         "(at globalMappings[1].shortcut._0.label)"},
        {withShortcut(R"("keyCode":0,"label":"")"), Kind::decodingFailed, "\"modifiers\""},

        // Profiles and mouse settings.
        {R"({"schemaVersion":1,"completedSetup":false,"globalMappings":[],"profiles":{},"isPaused":false})",
         Kind::decodingFailed, "Expected an array but found object. (at profiles)"},
        {R"({"schemaVersion":1,"completedSetup":false,"globalMappings":[],"profiles":[{"bundleID":"a","name":"A"}],"isPaused":false})",
         Kind::decodingFailed, "No value associated with key \"mappings\". (at profiles[0])"},
        {R"({"schemaVersion":1,"completedSetup":false,"globalMappings":[],"profiles":[{"bundleID":"a","name":"A","mappings":["mute",{"toggleApp":{}},"tv"]}],"isPaused":false})",
         Kind::decodingFailed, "(at profiles[0].mappings)"},
        {document("[]", R"(,"mouseSettings":{"trackingSpeed":"fast"})"), Kind::decodingFailed,
         "Expected a number but found string. (at mouseSettings.trackingSpeed)"},
        {document("[]", R"(,"mouseSettings":{"tapToClick":1})"), Kind::decodingFailed,
         "(at mouseSettings.tapToClick)"},
        {document("[]", R"(,"mouseSettings":[])"), Kind::decodingFailed, "(at mouseSettings)"},
    };

    // The same file is overwritten for each case. After the failed load its bytes must be those
    // just written, and the folder must hold nothing else, so the reader may neither repair the
    // file nor put a copy beside it.
    for (const MalformedCase &c : cases) {
        folder.write("configuration.json", c.text);
        auto loaded = store.load();
        // Stops the test here because the lines below ask for the error, which exists only when
        // loading failed.
        ASSERT_FALSE(loaded.has_value()) << c.text;
        EXPECT_EQ(loaded.error().kind, c.kind) << c.text;
        EXPECT_NE(loaded.error().description().find(c.fragment), std::string::npos)
            << c.text << "\n  gave: " << loaded.error().description();
        EXPECT_TRUE(readsAsChinese(loaded.error())) << c.text;
        EXPECT_EQ(TemporaryDirectory::read(file), c.text);
        EXPECT_EQ(TemporaryDirectory::entries(folder.path()), std::vector<std::string>{"configuration.json"});
    }
}

TEST_F(ConfigurationStoreTest, UnsupportedVersionCarriesTheVersion) {
    folder.write("configuration.json",
                 R"({"schemaVersion":2,"completedSetup":true,"globalMappings":[],"profiles":[],"isPaused":false})");
    auto loaded = store.load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, Kind::unsupportedSchemaVersion);
    // The number is kept as a value of its own, so a caller does not have to take it out of the
    // message.
    EXPECT_EQ(loaded.error().schemaVersion, 2);
}

struct LenientCase {
    const char *name;
    std::string text;
    AppConfiguration expected;
};

// Documents that are unusual but must load. When an object key is repeated, the later value
// replaces the earlier one before anything is checked: the first globalMappings holds the invalid
// "Mute", yet the document loads because an empty array follows under the same key.
TEST_F(ConfigurationStoreTest, LenientReading) {
    const MappingAction toggleApp = MappingAction::toggleApp();
    // A plain click is stored in globalMappings, so the expected value fills that map directly.
    auto backClick = [](MappingAction action) {
        AppConfiguration c;
        c.globalMappings = {{RemoteButton::back, std::move(action)}};
        return c;
    };
    auto mouse = [](RemoteMouseSettings settings) {
        AppConfiguration c;
        c.mouseSettings = settings;
        return c;
    };
    // Brackets nested 100,000 deep, placed under a key the reader does not know. A parser that
    // calls itself for every level could run out of stack on them, even though the value is not
    // used.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');

    // Mouse settings are given in the order tracking speed, tap to click, natural scrolling,
    // scroll speed, inertia, outer ring. Missing or null ones take 0.5, false, true, 0.5, true,
    // true, so a document with just tapToClick differs from the defaults in the second place
    // alone. An action needs exactly one known case: "comment" beside "none" is ignored, while
    // "comment" alone is an error in the table of malformed files.
    const std::vector<LenientCase> cases = {
        {"no mouse settings", document("[]"), AppConfiguration{}},
        {"optional keys null",
         document("[]", R"(,"setupVolumeVerification":null,"gestureMappings":null,"mouseSettings":null,)"
                        R"("selectedVoicePresetID":null,"visibleVoicePresetIDs":null)"),
         AppConfiguration{}},
        {"one mouse key", document("[]", R"(,"mouseSettings":{"tapToClick":true})"),
         mouse({0.5, true, true, 0.5, true, true})},
        {"null mouse keys",
         document("[]", R"(,"mouseSettings":{"trackingSpeed":null,"naturalScrolling":false,"scrollSpeed":1})"),
         mouse({0.5, false, false, 1.0, true, true})},
        {"later pair wins", withBackAction(R"({"none":{}},"back",{"toggleApp":{}})"), backClick(toggleApp)},
        {"unknown key beside the case", withBackAction(R"({"none":{},"comment":"x"})"),
         backClick(MappingAction::none())},
        {"payload of a bare case ignored", withBackAction(R"({"toggleApp":{"_0":1}})"), backClick(toggleApp)},
        {"legacy voice", withBackAction(R"({"voice":{}})"), backClick(MappingAction::voice())},
        {"unknown keys everywhere",
         R"({"future":{"x":[1,2]},"isPaused":false,"profiles":[{"mappings":[],"name":"N","bundleID":"b","icon":"i"}],)"
         R"("globalMappings":["back",{"shortcut":{"_0":{"label":"L","keyCode":1,"modifiers":2,"extra":true},"_1":0}}],)"
         R"("mouseSettings":{"acceleration":3},"completedSetup":true,"schemaVersion":1})",
         [&] {
             AppConfiguration c = backClick(MappingAction::shortcut({1, ShortcutModifiers::option, "L"}));
             c.completedSetup = true;
             c.profiles = {{"b", "N", {}}};
             // The document has a mouseSettings object whose only key is unknown. That gives
             // settings with default values, which is not the same as having no settings.
             c.mouseSettings = RemoteMouseSettings{};
             return c;
         }()},
        {"repeated object key, later wins",
         R"({"schemaVersion":1,"completedSetup":true,"globalMappings":["back",{"media":{"_0":"mute","_0":"Mute"}}],)"
         R"("profiles":[],"isPaused":false,"completedSetup":false,"globalMappings":[]})",
         AppConfiguration{}},
        {"integral float version", R"({"schemaVersion":1.0,"completedSetup":false,"globalMappings":[],"profiles":[],"isPaused":false})",
         AppConfiguration{}},
        {"deep nesting in an unknown key", document("[]", R"(,"x":)" + deep), AppConfiguration{}},
        {"byte order mark", "\xEF\xBB\xBF" + document("[]"), AppConfiguration{}},
    };

    for (const LenientCase &c : cases) {
        folder.write("configuration.json", c.text);
        auto loaded = store.load();
        // The message is evaluated only if the check fails, which is also the only time there is
        // an error to describe.
        ASSERT_TRUE(loaded.has_value()) << c.name << ": " << loaded.error().description();
        EXPECT_EQ(*loaded, c.expected) << c.name;
    }
}

TEST_F(ConfigurationStoreTest, ExampleIsWrittenByteForByte) {
    // Compares the encoder's text itself, then the saved file, so a difference can be placed in
    // the encoding or in the writing.
    EXPECT_EQ(ConfigurationJSON::encode(exampleConfiguration()), exampleText);
    ASSERT_TRUE(store.save(exampleConfiguration()));
    EXPECT_EQ(TemporaryDirectory::read(file), exampleText);
    EXPECT_EQ(store.load(), exampleConfiguration());
}

TEST_F(ConfigurationStoreTest, UnknownModifierBitsRoundTrip) {
    // The largest 64-bit value would not survive a detour through a signed integer or a double, so
    // it shows that modifiers stay unsigned all the way.
    for (uint64_t modifiers : {uint64_t{24}, uint64_t{1024}, std::numeric_limits<uint64_t>::max()}) {
        // 65535 is the highest key code accepted; 65536 is refused in the table of malformed
        // files.
        const std::string text = withShortcut(R"("keyCode":65535,"modifiers":)" + std::to_string(modifiers) +
                                              R"(,"label":"x")");
        folder.write("configuration.json", text);
        auto loaded = store.load();
        ASSERT_TRUE(loaded) << loaded.error().description();
        EXPECT_EQ(loaded->configuredAction(RemoteButton::back, ButtonGesture::click),
                  MappingAction::shortcut({65535, ShortcutModifiers(modifiers), "x"}));
        ASSERT_TRUE(store.save(*loaded));
        // Equal bytes after load and save mean that modifier bits without a name are neither
        // dropped nor changed.
        EXPECT_EQ(TemporaryDirectory::read(file), text);
    }
}

// Once mouse settings are present, all six fields are written. Optional parts that hold no value,
// such as gestureMappings here, leave no key behind.
TEST_F(ConfigurationStoreTest, MouseSettingsAreWrittenWhole) {
    AppConfiguration c;
    c.mouseSettings = RemoteMouseSettings{0.1, true, false, 1e-300, false, true};
    c.setupVolumeVerification = VolumeVerification::confirmed;
    c.selectedVoicePresetID = "com.openai.codex";
    // An empty list is a value and is written as `[]`; leaving it unset would leave the key out.
    c.visibleVoicePresetIDs = std::vector<std::string>{};
    EXPECT_EQ(ConfigurationJSON::encode(c),
              R"({"schemaVersion":1,"completedSetup":false,"setupVolumeVerification":"confirmed",)"
              R"("globalMappings":[],"profiles":[],"isPaused":false,"mouseSettings":{"trackingSpeed":0.1,)"
              R"("tapToClick":true,"naturalScrolling":false,"scrollSpeed":1e-300,"scrollInertiaEnabled":false,)"
              R"("outerRingScrollEnabled":true},"selectedVoicePresetID":"com.openai.codex","visibleVoicePresetIDs":[]})");
}

// ---------------------------------------------------------------------------------------------
// Round trips over generated configurations.

class Generator {
public:
    // The seed fixes the whole sequence of draws, so a seed named in a failure message gives the
    // same configuration again with the same standard library. An added, removed or moved draw
    // changes everything generated after it.
    explicit Generator(uint32_t seed) : random_(seed) {}

    AppConfiguration configuration() {
        AppConfiguration c;
        c.completedSetup = chance();
        // Optional parts are left out about half the time, so both their presence and their
        // absence are tested.
        if (chance()) c.setupVolumeVerification = VolumeVerification(pick<VolumeVerification::Value>(
                          {VolumeVerification::pending, VolumeVerification::confirmed, VolumeVerification::deferred}));
        c.globalMappings = buttonMap();
        // The bound is drawn once, when the loop starts. Calling between in the condition would
        // draw a new limit on each pass.
        for (int i = 0, n = between(0, 3); i < n; ++i) c.profiles.push_back({text(), text(), buttonMap()});
        c.isPaused = chance();
        if (chance()) {
            // The map exists from here on even if no button is added, because an empty map and no
            // map at all must stay distinct through a round trip.
            c.gestureMappings.emplace();
            for (RemoteButton button : RemoteButton::allCases) {
                if (!chance()) continue;
                // Indexing creates the button's entry at once. It may end up without a gesture,
                // and that empty inner map has to survive as well.
                auto &inner = (*c.gestureMappings)[button];
                for (ButtonGesture gesture : ButtonGesture::allCases) {
                    if (chance()) inner.emplace(gesture, action());
                }
            }
        }
        if (chance()) {
            c.mouseSettings = RemoteMouseSettings{number(), chance(), chance(), number(), chance(), chance()};
        }
        if (chance()) c.selectedVoicePresetID = text();
        if (chance()) {
            // As with the gesture map, the list can be present and empty.
            c.visibleVoicePresetIDs.emplace();
            for (int i = 0, n = between(0, 4); i < n; ++i) c.visibleVoicePresetIDs->push_back(text());
        }
        return c;
    }

private:
    bool chance() { return between(0, 1) == 1; }
    // Both ends are included, so between(0, 1) gives a fair coin and between(0, 3) has four
    // outcomes.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    template <typename T>
    T pick(std::initializer_list<T> values) {
        // The upper end is the last valid index, since between includes it. The list must not be
        // empty.
        return *(values.begin() + between(0, static_cast<int>(values.size()) - 1));
    }

    // Strings that are hard on an encoder: quotes, backslashes, control characters, and characters
    // of several bytes. The one with a zero byte is given its length of 8, because a plain C
    // string would end at "nul".
    std::string text() {
        return pick<std::string>({"", "com.example.app", "⇧⌘A", "Esc", "quote \" and \\ slash /",
                                  "tab\tnew\nline", std::string("nul\0byte", 8), "\x01\x1f", "豆包输入法",
                                  "emoji 🎛️", "com.bytedance.inputmethod.doubaoime"});
    }

    // Includes thirds, a subnormal number and the largest double. The results are compared for
    // equality, so the text must hold enough digits to give back exactly the same value. NaN and
    // infinity are left out because the encoder refuses them.
    double number() {
        return pick<double>({0.0, 0.5, 1.0, 0.1, 1.0 / 3.0, -2.75, 1e-310, 1.7976931348623157e308,
                             std::uniform_real_distribution<double>(-10, 10)(random_)});
    }

    KeyboardShortcut shortcut() {
        // Half of the shortcuts take a small value from 0 to 15, the others any 64-bit pattern, so
        // arbitrary bits are covered without making small values rare.
        uint64_t modifiers = chance() ? static_cast<uint64_t>(between(0, 15))
                                      : std::uniform_int_distribution<uint64_t>()(random_);
        return {static_cast<uint16_t>(between(0, 65535)), ShortcutModifiers(modifiers), text()};
    }

    // Draws 0 to 7 with equal chance; 7 falls to the default and gives the empty action. A new
    // kind of action needs its own case and a higher limit to be generated.
    MappingAction action() {
        switch (between(0, 7)) {
        case 0: return MappingAction::shortcut(shortcut());
        // The index runs from 0 to 3, so allCases must hold at least four entries.
        case 1: return MappingAction::media(MediaAction::allCases[static_cast<size_t>(between(0, 3))]);
        case 2: return MappingAction::mouseClick(chance() ? MouseButton::left : MouseButton::right);
        case 3: return MappingAction::pushToTalk(shortcut());
        case 4: return MappingAction::voice();
        case 5: return MappingAction::toggleApp();
        case 6: return MappingAction::toggleMapping();
        default: return MappingAction::none();
        }
    }

    // Each button is in or out by its own draw, so the map can be anything from empty to full.
    ButtonMappings buttonMap() {
        ButtonMappings map;
        for (RemoteButton button : RemoteButton::allCases) {
            if (chance()) map.emplace(button, action());
        }
        return map;
    }

    // The one source of randomness. Every draw advances it, so the order of the calls above is
    // part of what a seed means.
    std::mt19937 random_;
};

// Reverses the pairs of every button and gesture map, keeping each key with its value.
nlohmann::ordered_json reversedPairs(const nlohmann::ordered_json &array) {
    nlohmann::ordered_json result = nlohmann::ordered_json::array();
    // Walks back from the end two elements at a time: [k0, v0, k1, v1] becomes [k1, v1, k0, v0].
    // Testing for at least 2 ends the loop at 0, before the unsigned index could wrap round.
    for (size_t i = array.size(); i >= 2; i -= 2) {
        result.push_back(array[i - 2]);
        result.push_back(array[i - 1]);
    }
    return result;
}

TEST(ConfigurationRoundTrip, GeneratedConfigurationsSurviveEncodeAndDecode) {
    for (uint32_t seed = 1; seed <= 500; ++seed) {
        const AppConfiguration original = Generator(seed).configuration();
        auto text = ConfigurationJSON::encode(original);
        // The text is dereferenced below, so a failed encoding has to end the test here with its
        // seed.
        ASSERT_TRUE(text) << "seed " << seed << ": " << text.error().description();
        EXPECT_EQ(ConfigurationJSON::decode(*text), original) << "seed " << seed;

        // Pair order carries no meaning.
        auto json = nlohmann::ordered_json::parse(*text);
        json["globalMappings"] = reversedPairs(json["globalMappings"]);
        // Asked first because indexing a missing key would create it with a null value.
        if (json.contains("gestureMappings")) {
            auto outer = reversedPairs(json["gestureMappings"]);
            // Odd positions hold the gesture arrays and even ones the button names, so both levels
            // of the map are reversed.
            for (size_t i = 1; i < outer.size(); i += 2) outer[i] = reversedPairs(outer[i]);
            json["gestureMappings"] = outer;
        }
        EXPECT_EQ(ConfigurationJSON::decode(json.dump()), original) << "seed " << seed;
    }
}

// The same round trip through the disk, with fewer seeds and different ones from the test above,
// so text that decodes from memory is also shown to survive writing and reading.
TEST_F(ConfigurationStoreTest, GeneratedConfigurationsSurviveSaveAndLoad) {
    for (uint32_t seed = 1000; seed < 1030; ++seed) {
        const AppConfiguration original = Generator(seed).configuration();
        auto saved = store.save(original);
        ASSERT_TRUE(saved) << "seed " << seed << ": " << saved.error().description();
        EXPECT_EQ(store.load(), original) << "seed " << seed;
    }
    // Thirty saves in a row leave a single file, so none of them left a temporary file behind.
    EXPECT_EQ(TemporaryDirectory::entries(folder.path()), std::vector<std::string>{"configuration.json"});
}

// ---------------------------------------------------------------------------------------------
// The file system.

// Nothing but a regular file of a configuration's size is opened: a FIFO would block the read for
// ever, /dev/zero would never end. Each is an error naming the cause, at once, the file untouched.
TEST_F(ConfigurationStoreTest, OnlyRegularFilesOfAConfigurationsSizeAreRead) {
    struct Case {
        std::string name;
        // Creates the object under test. It runs inside the loop, after the previous case's object
        // is gone, and not while the table is being built.
        std::function<void()> plant;
        Kind kind;
        std::string fragment;
    };
    const std::vector<Case> cases = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, Kind::notRegularFile,
         "it is a FIFO, not a regular file."},
        {"zero", [&] { std::filesystem::create_symlink("/dev/zero", file); }, Kind::notRegularFile,
         "it is a device, not a regular file."},
        {"large",
         [&] {
             folder.write("configuration.json", exampleText);
             // Extending the file by one byte past the limit leaves valid JSON at its start, so
             // the case is about size and not about a spoiled beginning.
             std::filesystem::resize_file(file, ConfigurationStore::maximumFileSize + 1);
         },
         Kind::tooLarge, "it is larger than 4194304 bytes."},
        {"folder", [&] { std::filesystem::create_directory(file); }, Kind::readFailed, "Is a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The last object may be a folder, a FIFO or a link. remove_all handles each of them and
        // removes a link itself, not the device it points to.
        std::filesystem::remove_all(file);
        c.plant();
        // symlink_status does not follow links, so for /dev/zero this records the link. A load
        // that replaced the link with a file would be noticed below.
        const auto before = std::filesystem::symlink_status(file).type();
        const auto started = std::chrono::steady_clock::now();
        auto loaded = store.load();
        // A steady clock is used because changes to the system time do not affect it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().kind, c.kind);
        EXPECT_NE(loaded.error().description().find(c.fragment), std::string::npos) << loaded.error().description();
        EXPECT_TRUE(readsAsChinese(loaded.error()));
        EXPECT_EQ(std::filesystem::symlink_status(file).type(), before);
    }
    std::filesystem::remove_all(file);
    // Spaces after the document are valid JSON, so they fill the file to exactly the maximum size,
    // which must still be accepted. One byte more is the "large" case above.
    folder.write("configuration.json", exampleText + std::string(ConfigurationStore::maximumFileSize - exampleText.size(), ' '));
    EXPECT_EQ(store.load(), exampleConfiguration());
}

// A write killed between creating its temporary file and renaming it leaves the file behind; the
// next start removes those of processes that are gone, never one a live process may still rename.
TEST_F(ConfigurationStoreTest, StaleTemporaryFilesOfDeadWritersAreRemoved) {
    // Three kinds of owner: a process that has ended, the parent, which is running but is not this
    // process, and this process itself.
    const std::string dead = std::to_string(kestrovane::testing::endedProcessID());
    const std::string live = std::to_string(::getppid());
    const std::string own = std::to_string(::getpid());
    folder.write("configuration.json", exampleText);
    // Only the first two names qualify: a leading dot, the file's own name, a dead process and a
    // number. The others each miss one point, through a living owner, an x for the number, no
    // process at all, another file's name or no leading dot.
    for (const std::string &name :
         {".configuration.json." + dead + ".0.tmp", ".configuration.json." + dead + ".17.tmp",
          ".configuration.json." + live + ".3.tmp", ".configuration.json." + own + ".0.tmp",
          ".configuration.json." + dead + ".x.tmp", std::string(".configuration.json.tmp"), ".other.json." + dead + ".0.tmp",
          "configuration.json." + dead + ".0.tmp"}) {
        folder.write(name, "{");
    }
    // The name fits and its process is gone, but it is a folder, and it must stay.
    std::filesystem::create_directory(folder / (".configuration.json." + dead + ".9.tmp"));

    EXPECT_EQ(removeStaleTemporaryFiles(file), 2u);
    std::vector<std::string> kept{".configuration.json." + dead + ".9.tmp",
                                        ".configuration.json." + dead + ".x.tmp",
                                        ".configuration.json." + live + ".3.tmp",
                                        ".configuration.json." + own + ".0.tmp", std::string(".configuration.json.tmp"),
                                        ".other.json." + dead + ".0.tmp", "configuration.json",
                                        "configuration.json." + dead + ".0.tmp"};
    // Sorted at run time because the order of the names depends on the digits of the process
    // numbers, which differ between runs.
    std::ranges::sort(kept);
    EXPECT_EQ(TemporaryDirectory::entries(folder.path()), kept);
    EXPECT_EQ(TemporaryDirectory::read(file), exampleText);
}

TEST_F(ConfigurationStoreTest, MissingFileIsTheDefaultAndSaveCreatesFolders) {
    ConfigurationStore nested(folder / "Application Support" / "app.kestrovane.mac" / "configuration.json");
    EXPECT_EQ(nested.load(), AppConfiguration{});
    // Loading must not create the missing folders; that is left to save.
    EXPECT_TRUE(TemporaryDirectory::entries(folder.path()).empty());

    ASSERT_TRUE(nested.save(AppConfiguration{}));
    // A default configuration is written without its optional keys.
    EXPECT_EQ(TemporaryDirectory::read(nested.url),
              R"({"schemaVersion":1,"completedSetup":false,"globalMappings":[],"profiles":[],"isPaused":false})");
    EXPECT_EQ(TemporaryDirectory::entries(nested.url.parent_path()), std::vector<std::string>{"configuration.json"});

    // Permissions as any new file gets them, not those of a private temporary file.
    const auto ordinary = folder.write("ordinary", "");
    // Compared with a file made in the ordinary way, not with a fixed number, so the test holds
    // under any umask.
    EXPECT_EQ(std::filesystem::status(nested.url).permissions(), std::filesystem::status(ordinary).permissions());
}

TEST_F(ConfigurationStoreTest, SaveReplacesTheWholeFile) {
    // The old content is much longer than the new. Writing over it without cutting the file would
    // leave a tail that breaks the JSON.
    folder.write("configuration.json", std::string(5000, ' ') + exampleText);
    ASSERT_TRUE(store.save(AppConfiguration{}));
    EXPECT_EQ(store.load(), AppConfiguration{});
    EXPECT_EQ(TemporaryDirectory::entries(folder.path()), std::vector<std::string>{"configuration.json"});
}

TEST_F(ConfigurationStoreTest, WrongVersionOnSaveWritesNothing) {
    folder.write("configuration.json", exampleText);
    AppConfiguration c;
    // Any version but the supported one is refused on saving too, so the program cannot write a
    // file that it would later refuse to load.
    c.schemaVersion = 0;
    auto saved = store.save(c);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, Kind::unsupportedSchemaVersion);
    EXPECT_EQ(saved.error().schemaVersion, 0);
    EXPECT_EQ(TemporaryDirectory::read(file), exampleText);
    EXPECT_EQ(TemporaryDirectory::entries(folder.path()), std::vector<std::string>{"configuration.json"});

    // The version is checked before the disk is touched: even the missing parent folder must not
    // appear.
    ConfigurationStore nested(folder / "new" / "configuration.json");
    EXPECT_FALSE(nested.save(c));
    EXPECT_FALSE(std::filesystem::exists(folder / "new"));
}

TEST_F(ConfigurationStoreTest, UnencodableConfigurationWritesNothing) {
    folder.write("configuration.json", exampleText);
    AppConfiguration nan;
    nan.mouseSettings = RemoteMouseSettings{};
    // JSON has no way to write NaN or infinity, so these must be reported and not turned into
    // null.
    nan.mouseSettings->trackingSpeed = std::nan("");
    AppConfiguration infinite;
    infinite.mouseSettings = RemoteMouseSettings{};
    infinite.mouseSettings->scrollSpeed = -std::numeric_limits<double>::infinity();
    AppConfiguration badText;
    // 0xC3 announces a two-byte character, but 0x28 cannot be its second byte. The error therefore
    // names byte 0xc3 at offset 0.
    badText.profiles = {{"com.example", "\xC3\x28", {}}};

    struct Case { AppConfiguration configuration; std::string fragment; };
    // Each fragment includes the location, so the error must say which part of the configuration
    // could not be written. For text in a profile that is the profile's index.
    for (const Case &c : {Case{nan, "(at mouseSettings.trackingSpeed)"},
                          Case{infinite, "(at mouseSettings.scrollSpeed)"},
                          Case{badText, "A string is not valid UTF-8 (byte 0xc3 at offset 0). (at profiles[0])"}}) {
        auto saved = store.save(c.configuration);
        ASSERT_FALSE(saved) << c.fragment;
        EXPECT_EQ(saved.error().kind, Kind::encodingFailed);
        EXPECT_NE(saved.error().description().find(c.fragment), std::string::npos) << saved.error().description();
        EXPECT_TRUE(readsAsChinese(saved.error()));
        EXPECT_EQ(TemporaryDirectory::read(file), exampleText);
        EXPECT_EQ(TemporaryDirectory::entries(folder.path()), std::vector<std::string>{"configuration.json"});
    }
    // Encoding comes before any folder is made, so a configuration that cannot be encoded leaves
    // no new folder.
    ConfigurationStore nested(folder / "new" / "configuration.json");
    EXPECT_FALSE(nested.save(nan));
    EXPECT_FALSE(std::filesystem::exists(folder / "new"));
}

TEST_F(ConfigurationStoreTest, FileSystemFailuresAreErrors) {
    // The path is a folder: reading fails, and so does replacing it, leaving no temporary file.
    std::filesystem::create_directory(file);
    auto loaded = store.load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, Kind::readFailed);
    // Compares with the portable condition, so it does not depend on the numeric error code of the
    // platform.
    EXPECT_EQ(loaded.error().systemError, std::errc::is_a_directory);
    EXPECT_NE(loaded.error().description().find("configuration.json\": Is a directory"), std::string::npos)
        << loaded.error().description();
    EXPECT_TRUE(readsAsChinese(loaded.error()));
    // The localised message has wording of its own for this cause, while description carries the
    // system's "Is a directory".
    EXPECT_EQ(AppLocalization::render(loaded.error().localizedDescription(), AppLanguage::english),
              "Couldn't read \"" + file.string() + "\": it is a folder.");

    // The new text cannot take the place of a folder, so the save fails at its replacing step. The
    // listing below shows that its temporary file was cleaned up and the folder is still there.
    auto saved = store.save(AppConfiguration{});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, Kind::writeFailed);
    EXPECT_NE(saved.error().description().find("replacing the file"), std::string::npos)
        << saved.error().description();
    EXPECT_TRUE(readsAsChinese(saved.error()));
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_EQ(TemporaryDirectory::entries(folder.path()), std::vector<std::string>{"configuration.json"});

    // A parent that is a file: the folder cannot be made, and the file there stays.
    const auto blocker = folder.write("blocker", "keep");
    // The parent in this path is a regular file, so no folder can be created there, and save must
    // not remove the file to make room.
    ConfigurationStore below(blocker / "configuration.json");
    auto blocked = below.save(AppConfiguration{});
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind, Kind::writeFailed);
    EXPECT_NE(blocked.error().description().find("creating the folder"), std::string::npos)
        << blocked.error().description();
    EXPECT_EQ(TemporaryDirectory::read(blocker), "keep");

    // Reading below a file is not a missing file either.
    auto notADirectory = below.load();
    ASSERT_FALSE(notADirectory);
    EXPECT_EQ(notADirectory.error().kind, Kind::readFailed);
}

} // namespace
