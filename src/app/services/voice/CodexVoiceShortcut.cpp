/*
 * Looks up the global dictation binding in a JSON keybindings file and converts its accelerator
 * text to a key code with modifiers. `read` locates and loads the file, `parse` picks the one
 * matching entry, and `parseAccelerator` decodes its key. A missing file, a missing entry or a
 * null key means not configured, while content that breaks the expected form means unreadable.
 * `summaryMessage` turns the resulting kind into the text for the user.
 */
#include "app/services/voice/CodexVoiceShortcut.h"

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "platform/FileContents.h"

namespace kestrovane {

namespace {

using Json = nlohmann::json;

constexpr std::string_view dictationCommand = "globalDictationHold";

struct ModifierName {
    std::string_view name;
    ShortcutModifiers modifier;
};

// Several spellings share one modifier, so repeats are detected by modifier and not by name:
// "Cmd+Command+A" is refused. Both "or control" spellings stand for command here.
const ModifierName modifierNames[] = {
    {"Command", ShortcutModifiers::command},          {"Cmd", ShortcutModifiers::command},
    {"CmdOrCtrl", ShortcutModifiers::command},        {"CommandOrControl", ShortcutModifiers::command},
    {"Control", ShortcutModifiers::control},          {"Ctrl", ShortcutModifiers::control},
    {"Alt", ShortcutModifiers::option},               {"Option", ShortcutModifiers::option},
    {"Shift", ShortcutModifiers::shift},
};

// Code 0 is a real key, A, so a failed lookup has to be told by a null row and not by a zero code.
struct KeyName {
    std::string_view name;
    uint16_t keyCode;
};

// Keys that may form a binding on their own.
const KeyName modifierKeyNames[] = {
    {"Command", 55}, {"Cmd", 55},          {"Control", 59},      {"Ctrl", 59},
    {"Alt", 58},     {"Option", 58},       {"Shift", 56},        {"Fn", 63},
    {"RightCommand", 54}, {"RightControl", 62}, {"RightAlt", 61}, {"RightShift", 60},
};

// Keys that need at least one modifier.
const KeyName keyNames[] = {
    {"A", 0},       {"S", 1},       {"D", 2},       {"F", 3},      {"H", 4},     {"G", 5},
    {"Z", 6},       {"X", 7},       {"C", 8},       {"V", 9},      {"B", 11},    {"Q", 12},
    {"W", 13},      {"E", 14},      {"R", 15},      {"Y", 16},     {"T", 17},    {"O", 31},
    {"U", 32},      {"I", 34},      {"P", 35},      {"L", 37},     {"J", 38},    {"K", 40},
    {"N", 45},      {"M", 46},
    {"1", 18},      {"2", 19},      {"3", 20},      {"4", 21},     {"6", 22},    {"5", 23},
    {"9", 25},      {"7", 26},      {"8", 28},      {"0", 29},
    {"Space", 49},  {"Tab", 48},    {"Return", 36}, {"Enter", 36}, {"Escape", 53},
    {"Backspace", 51}, {"Delete", 117}, {"Up", 126}, {"Down", 125}, {"Left", 123}, {"Right", 124},
    {"F1", 122},    {"F2", 120},    {"F3", 99},     {"F4", 118},   {"F5", 96},   {"F6", 97},
    {"F7", 98},     {"F8", 100},    {"F9", 101},    {"F10", 109},  {"F11", 103}, {"F12", 111},
};

// Compares names exactly, including case, so "cmd" is not found. The result points into the table,
// or is null when no row matches.
template <typename Table>
auto find(const Table &table, std::string_view name) -> decltype(&table[0]) {
    for (const auto &row : table) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

bool containsWhitespace(std::string_view text) {
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            return true;
        }
    }
    // Other white space is not ASCII, and no name in the tables is either.
    return false;
}

} // namespace

// A non-empty CODEX_HOME takes precedence, and an empty one counts as unset. A relative path gives
// no directory at all instead of falling back to the home folder.
std::optional<std::filesystem::path>
CodexVoiceShortcut::configurationDirectory(const platform::Environment &environment) {
    auto codexHome = environment.variable("CODEX_HOME");
    if (codexHome && !codexHome->empty()) {
        if (codexHome->front() != '/') {
            return std::nullopt;
        }
        return std::filesystem::path(*codexHome);
    }
    return environment.homeDirectory() / ".codex";
}

CodexVoiceShortcut CodexVoiceShortcut::read(const platform::Environment &environment) {
    auto folder = configurationDirectory(environment);
    if (!folder) {
        return unreadable();
    }
    auto contents = platform::readFileContents(*folder / "keybindings.json");
    if (!contents) {
        // Only a missing file means that nothing was configured; any other read error is reported
        // as unreadable.
        return contents.error() == platform::FileReadError::missing ? notConfigured()
                                                                     : unreadable();
    }
    return parse(*contents);
}

CodexVoiceShortcut CodexVoiceShortcut::parse(std::string_view bytes) {
    // The last argument turns exceptions off, so malformed JSON comes back as a discarded value
    // and has to be tested for.
    Json document = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded() || !document.is_array()) {
        return unreadable();
    }
    const Json *entry = nullptr;
    // Runs over the whole array before the search, so a single element that is not an object makes
    // the file unreadable wherever it stands.
    for (const Json &element : document) {
        if (!element.is_object()) {
            return unreadable();
        }
    }
    for (const Json &element : document) {
        auto command = element.find("command");
        // The type test has to precede `get_ref`, which throws if the value is not a string.
        // Entries without a usable command are passed over.
        if (command == element.end() || !command->is_string() ||
            command->get_ref<const std::string &>() != dictationCommand) {
            continue;
        }
        // With two dictation entries it is unclear which one applies, so neither is chosen.
        if (entry != nullptr) {
            return unreadable();
        }
        entry = &element;
    }
    if (entry == nullptr) {
        return notConfigured();
    }
    auto key = entry->find("key");
    // Null marks a binding without a key and is tested before the version, so it counts as not
    // configured whatever the version says. An absent key is unreadable instead, as checked
    // further down.
    if (key != entry->end() && key->is_null()) {
        return notConfigured();
    }
    // The version may be absent. If present it must be a number equal to 1, so 1.0 passes and the
    // string "1" does not.
    if (auto version = entry->find("version"); version != entry->end()) {
        if (!version->is_number() || version->get<double>() != 1.0) {
            return unreadable();
        }
    }
    if (key == entry->end() || !key->is_string()) {
        return unreadable();
    }
    auto shortcut = parseAccelerator(key->get_ref<const std::string &>());
    if (!shortcut) {
        return unreadable();
    }
    return available(std::move(*shortcut));
}

// Splits at each plus sign; the last part is the key and those before it are modifiers.
// "Cmd+Shift+D" becomes key code 2 with command and shift. The parts are views into `text`, so
// only the result's own string copy outlives the call.
std::optional<KeyboardShortcut> CodexVoiceShortcut::parseAccelerator(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t plus = text.find('+', start);
        if (plus == std::string_view::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, plus - start));
        start = plus + 1;
    }
    for (std::string_view part : parts) {
        // Empty text, "Cmd+" and "Cmd++A" each yield an empty part and are refused here. It
        // follows that the plus key itself cannot be written as "+".
        if (part.empty() || containsWhitespace(part)) {
            return std::nullopt;
        }
    }
    ShortcutModifiers modifiers;
    // Stops before the last part, which may be a modifier name too but is treated as the key
    // below.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const ModifierName *modifier = find(modifierNames, parts[i]);
        if (modifier == nullptr || modifiers.contains(modifier->modifier)) {
            return std::nullopt;
        }
        modifiers.insert(modifier->modifier);
    }
    std::string_view keyName = parts.back();
    // A modifier can serve as the key, alone or with others: "Cmd+Shift" gives key code 56 with
    // command. "Shift+Shift" is refused because the key repeats a held modifier. The right-hand
    // names and Fn have no row among the modifiers, so this check does not apply to them.
    if (const KeyName *modifierKey = find(modifierKeyNames, keyName)) {
        const ModifierName *asModifier = find(modifierNames, keyName);
        if (asModifier != nullptr && modifiers.contains(asModifier->modifier)) {
            return std::nullopt;
        }
        return KeyboardShortcut{modifierKey->keyCode, modifiers, std::string(text)};
    }
    // An ordinary key needs a modifier: "D" alone is refused, "Ctrl+D" is accepted.
    if (const KeyName *key = find(keyNames, keyName); key != nullptr && !modifiers.isEmpty()) {
        return KeyboardShortcut{key->keyCode, modifiers, std::string(text)};
    }
    return std::nullopt;
}

LocalizedMessage CodexVoiceShortcut::summaryMessage() const {
    switch (kind_) {
    case Kind::available:
        // The shortcut is dereferenced without a test, so the available kind must always carry
        // one; `parse` creates that kind only from a decoded accelerator.
        return msg("已读取快捷键 ", shortcut_->displayLabel());
    case Kind::notConfigured:
        return LocalizedMessage(KR_KEY(
            "打开「Codex 设置 → 听写 → 在其他应用中使用语音输入 → 语音输入快捷键」，录入组合键后返回 Kestrovane。"));
    case Kind::unreadable:
        break;
    }
    return LocalizedMessage(KR_KEY(
        "无法读取快捷键，请检查「Codex 设置 → 听写 → 在其他应用中使用语音输入 → 语音输入快捷键」，然后返回 Kestrovane。"));
}

} // namespace kestrovane
