/*
 * Turns the push-to-talk entry of a JSON configuration into a KeyboardShortcut. read() loads the
 * file and parse() walks prefs, user and shortcuts, then hands the names of "ptt" entries to
 * decode() until one is usable. decode() splits the key codes into one main key and left-hand
 * modifiers, and builds the label from the same tables. Every failure along the way ends in an
 * empty result, not an exception from the JSON parser.
 */
#include "app/services/voice/WisprFlowVoiceShortcut.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/FileContents.h"

namespace kestrovane::WisprFlowVoiceShortcut {

namespace {

using Json = nlohmann::json;

// Pairs a modifier's key code with its side-independent flag, so that decode() can tell when a
// left and a right key mean the same modifier.
struct ModifierKey {
    uint16_t keyCode;
    ShortcutModifiers modifier;
};

// Only these codes can act as modifiers in a decoded shortcut. Each also needs a row in keyLabels,
// because decode() uses that label without a null check.
const ModifierKey leftModifiers[] = {
    {55, ShortcutModifiers::command}, {56, ShortcutModifiers::shift},
    {58, ShortcutModifiers::option},  {59, ShortcutModifiers::control}};

// A right-hand modifier can only be the main key of a binding; this table supplies its flag for
// the conflict check in decode().
const ModifierKey rightModifiers[] = {
    {54, ShortcutModifiers::command}, {60, ShortcutModifiers::shift},
    {61, ShortcutModifiers::option},  {62, ShortcutModifiers::control}};

struct KeyLabel {
    uint16_t keyCode;
    std::string_view label;
};

// Also the list of accepted keys: a main key without a row here makes decode() refuse the binding.
const KeyLabel keyLabels[] = {
    {0, "A"},       {1, "S"},        {2, "D"},         {3, "F"},        {4, "H"},
    {5, "G"},       {6, "Z"},        {7, "X"},         {8, "C"},        {9, "V"},
    {10, "§"},      {11, "B"},       {12, "Q"},        {13, "W"},       {14, "E"},
    {15, "R"},      {16, "Y"},       {17, "T"},        {18, "1"},       {19, "2"},
    {20, "3"},      {21, "4"},       {22, "6"},        {23, "5"},       {24, "="},
    {25, "9"},      {26, "7"},       {27, "-"},        {28, "8"},       {29, "0"},
    {30, "]"},      {31, "O"},       {32, "U"},        {33, "["},       {34, "I"},
    {35, "P"},      {36, "Return"},  {37, "L"},        {38, "J"},       {39, "'"},
    {40, "K"},      {41, ";"},       {42, "\\"},       {43, ","},       {44, "/"},
    {45, "N"},      {46, "M"},       {47, "."},        {48, "Tab"},     {49, "Space"},
    {50, "`"},      {51, "Delete"},  {53, "Esc"},      {54, "Right ⌘"}, {55, "⌘"},
    {56, "⇧"},      {58, "⌥"},       {59, "⌃"},        {60, "Right ⇧"}, {61, "Right ⌥"},
    {62, "Right ⌃"}, {63, "Fn"},     {96, "F5"},       {97, "F6"},      {98, "F7"},
    {99, "F3"},     {100, "F8"},     {101, "F9"},      {103, "F11"},    {109, "F10"},
    {111, "F12"},   {115, "Home"},   {116, "Page Up"}, {117, "Forward Delete"},
    {118, "F4"},    {119, "End"},    {120, "F2"},      {121, "Page Down"}, {122, "F1"},
    {123, "←"},     {124, "→"},      {125, "↓"},       {126, "↑"},
};

// Returns a pointer into the table itself, or null when no row has the code. The tables are
// static, so the pointer stays valid.
template <typename Table>
auto find(const Table &table, uint16_t keyCode) -> decltype(&table[0]) {
    for (const auto &row : table) {
        if (row.keyCode == keyCode) {
            return &row;
        }
    }
    return nullptr;
}

// Accepts decimal digits only, so signs, spaces and the empty part in "55+" are refused.
std::optional<uint16_t> parseCode(std::string_view part) {
    if (part.empty()) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint32_t>(c - '0');
        // Checked after every digit, so the value is at most 65535 before the next multiplication
        // and cannot overflow 32 bits. "65535" passes and "65536" does not.
        if (value > 0xFFFF) {
            return std::nullopt;
        }
    }
    return static_cast<uint16_t>(value);
}

// A binding such as "55+49": macOS key codes joined with "+".
std::optional<KeyboardShortcut> decode(std::string_view text) {
    std::vector<uint16_t> codes;
    size_t start = 0;
    for (;;) {
        size_t plus = text.find('+', start);
        auto code = parseCode(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
        if (!code) {
            return std::nullopt;
        }
        // A repeated code such as "55+55" refuses the whole binding.
        for (uint16_t seen : codes) {
            if (seen == *code) {
                return std::nullopt;
            }
        }
        codes.push_back(*code);
        if (plus == std::string_view::npos) {
            break;
        }
        start = plus + 1;
    }
    // The main key is the first code that is not a left-hand modifier, wherever it stands: "55+49"
    // and "49+55" both give key 49 with command. When all codes are left-hand modifiers the last
    // one is the key, so "55+56" gives key 56 with command.
    size_t keyIndex = codes.size() - 1;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (find(leftModifiers, codes[i]) == nullptr) {
            keyIndex = i;
            break;
        }
    }
    uint16_t key = codes[keyIndex];
    const KeyLabel *keyLabel = find(keyLabels, key);
    if (keyLabel == nullptr) {
        return std::nullopt;
    }
    // Stays empty for ordinary keys; it is set when the main key is itself a modifier.
    std::optional<ShortcutModifiers> keyModifier;
    if (const ModifierKey *left = find(leftModifiers, key)) {
        keyModifier = left->modifier;
    } else if (const ModifierKey *right = find(rightModifiers, key)) {
        keyModifier = right->modifier;
    }
    ShortcutModifiers modifiers;
    std::string label;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (i == keyIndex) {
            continue;
        }
        const ModifierKey *modifier = find(leftModifiers, codes[i]);
        // Refuses a second ordinary key, as in "49+0", and a modifier that repeats the main key's
        // own, as in "55+54", where both are command. "55+61" passes, with the label "⌘ + Right
        // ⌥".
        if (modifier == nullptr || (keyModifier && *keyModifier == modifier->modifier)) {
            return std::nullopt;
        }
        modifiers.insert(modifier->modifier);
        label += find(keyLabels, codes[i])->label;
        label += " + ";
    }
    label += keyLabel->label;
    return KeyboardShortcut{key, modifiers, std::move(label)};
}

// The result points into the given object and lives no longer than it. A member that is absent or
// not an object gives null.
const Json *member(const Json &object, const char *name) {
    auto found = object.find(name);
    return found == object.end() || !found->is_object() ? nullptr : &*found;
}

} // namespace

std::optional<KeyboardShortcut> read(const platform::Environment &environment) {
    auto contents = platform::readFileContents(environment.homeDirectory() /
                                               "Library/Application Support/Wispr Flow/config.json");
    if (!contents) {
        return std::nullopt;
    }
    return parse(*contents);
}

std::optional<KeyboardShortcut> parse(std::string_view bytes) {
    // The last argument turns parse exceptions off; malformed input comes back as a discarded
    // value instead.
    Json document = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    const Json *prefs = member(document, "prefs");
    const Json *user = prefs != nullptr ? member(*prefs, "user") : nullptr;
    const Json *shortcuts = user != nullptr ? member(*user, "shortcuts") : nullptr;
    if (shortcuts == nullptr) {
        return std::nullopt;
    }
    // A single action that is not a string rejects the whole set, even when a good "ptt" entry is
    // present. This pass also makes the string reference taken in the next loop valid.
    for (const auto &[binding, action] : shortcuts->items()) {
        if (!action.is_string()) {
            return std::nullopt;
        }
    }
    // Members come in ascending order of their names.
    for (const auto &[binding, action] : shortcuts->items()) {
        if (action.get_ref<const std::string &>() != "ptt") {
            continue;
        }
        // A "ptt" binding that cannot be decoded is passed over and the next one is tried. The
        // order is that of text, not numbers: "106" comes before "55".
        if (auto shortcut = decode(binding)) {
            return shortcut;
        }
    }
    return std::nullopt;
}

} // namespace kestrovane::WisprFlowVoiceShortcut
