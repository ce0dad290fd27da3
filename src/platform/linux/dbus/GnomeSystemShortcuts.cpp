/*
 * Collects GNOME's keyboard shortcuts as symbolic hot key entries by running gsettings and parsing
 * its text. symbolicHotKeys lists each fixed schema, then looks up the user's custom bindings one
 * by one; strings extracts the quoted values, and parseAccelerator turns each into a key code and
 * modifier bits. The command runner is a replaceable function, so the parsing does not depend on a
 * real gsettings. Calls are synchronous: the calling thread waits for one process after another.
 */
#include "platform/linux/dbus/GnomeSystemShortcuts.h"

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <regex>

namespace kestrovane::platform {

namespace {

// Each modifier has a bit of its own, so they combine with OR: Shift and Super together are 0x300.
constexpr uint64_t kSuper = 0x100;
constexpr uint64_t kShift = 0x200;
constexpr uint64_t kAlt = 0x800;
constexpr uint64_t kControl = 0x1000;
constexpr uint64_t kOther = 0x10000;   // a modifier the program cannot press: never matches

constexpr const char *kSchemas[] = {
    "org.gnome.desktop.wm.keybindings",
    "org.gnome.shell.keybindings",
    "org.gnome.mutter.keybindings",
    "org.gnome.mutter.wayland.keybindings",
    "org.gnome.settings-daemon.plugins.media-keys",
};
constexpr const char *kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
// The trailing colon separates the schema from the path appended to it, the form gsettings expects
// for a relocatable schema.
constexpr const char *kCustomBinding = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:";

struct KeyName {
    const char *name;
    uint16_t keyCode;
};

// Names must be in lower case, because parseAccelerator lowers the key before comparing. Several
// names may share a code, as page_up and prior do with 116; a key without an entry makes its
// accelerator be skipped.
constexpr KeyName kKeyNames[] = {
    {"a", 0}, {"s", 1}, {"d", 2}, {"f", 3}, {"h", 4}, {"g", 5}, {"z", 6}, {"x", 7}, {"c", 8},
    {"v", 9}, {"b", 11}, {"q", 12}, {"w", 13}, {"e", 14}, {"r", 15}, {"y", 16}, {"t", 17},
    {"o", 31}, {"u", 32}, {"i", 34}, {"p", 35}, {"l", 37}, {"j", 38}, {"k", 40}, {"n", 45}, {"m", 46},
    {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"6", 22}, {"5", 23}, {"9", 25}, {"7", 26},
    {"8", 28}, {"0", 29},
    {"equal", 24}, {"minus", 27}, {"bracketright", 30}, {"bracketleft", 33}, {"apostrophe", 39},
    {"semicolon", 41}, {"backslash", 42}, {"comma", 43}, {"slash", 44}, {"period", 47},
    {"grave", 50}, {"above_tab", 50},
    {"return", 36}, {"tab", 48}, {"iso_left_tab", 48}, {"space", 49}, {"backspace", 51},
    {"escape", 53}, {"delete", 117}, {"insert", 114}, {"home", 115}, {"end", 119},
    {"page_up", 116}, {"prior", 116}, {"page_down", 121}, {"next", 121},
    {"left", 123}, {"right", 124}, {"down", 125}, {"up", 126},
    {"f1", 122}, {"f2", 120}, {"f3", 99}, {"f4", 118}, {"f5", 96}, {"f6", 97}, {"f7", 98},
    {"f8", 100}, {"f9", 101}, {"f10", 109}, {"f11", 103}, {"f12", 111}, {"f13", 105},
    {"f14", 107}, {"f15", 113}, {"f16", 106}, {"f17", 64}, {"f18", 79}, {"f19", 80}, {"f20", 90},
    {"kp_0", 82}, {"kp_1", 83}, {"kp_2", 84}, {"kp_3", 85}, {"kp_4", 86}, {"kp_5", 87},
    {"kp_6", 88}, {"kp_7", 89}, {"kp_8", 91}, {"kp_9", 92}, {"kp_decimal", 65},
    {"kp_multiply", 67}, {"kp_add", 69}, {"kp_divide", 75}, {"kp_enter", 76},
    {"kp_subtract", 78}, {"kp_equal", 81},
    {"xf86audioraisevolume", 72}, {"xf86audiolowervolume", 73}, {"xf86audiomute", 74},
};

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Three outcomes: a bit the program can compare, kOther for a known modifier it cannot press, or
// nothing for an unknown name, which makes parseAccelerator reject the whole accelerator.
std::optional<uint64_t> modifierBit(std::string_view name) {
    std::string n = lower(name);
    if (n == "shift") return kShift;
    if (n == "control" || n == "ctrl" || n == "primary") return kControl;
    if (n == "alt" || n == "mod1") return kAlt;
    if (n == "super") return kSuper;
    if (n == "meta" || n == "hyper" || n == "mod2" || n == "mod3" || n == "mod4" || n == "mod5" || n == "release") {
        return kOther;
    }
    return std::nullopt;
}

// Blocks for up to about 6 seconds in the worst case: 2 to start, 3 to finish and 1 after a kill.
// The flags in the result tell a program that did not start from one that started and then hung or
// crashed.
GnomeSystemShortcuts::Output runGsettings(const std::vector<std::string> &arguments) {
    QStringList args;
    for (const std::string &argument : arguments) args << QString::fromStdString(argument);
    QProcess process;
    // Standard error stays apart, so a warning from gsettings cannot get into the text that is
    // parsed.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral("gsettings"), args, QIODevice::ReadOnly);
    GnomeSystemShortcuts::Output output;
    if (!process.waitForStarted(2000)) return output;
    output.started = true;
    if (!process.waitForFinished(3000)) {
        process.kill();
        // Gives the killed process a moment to end before QProcess is destroyed. The output stays
        // marked as started but not finished, which callers turn into an error.
        process.waitForFinished(1000);
        return output;
    }
    output.finished = process.exitStatus() == QProcess::NormalExit;
    output.exitCode = process.exitCode();
    output.text = process.readAllStandardOutput().toStdString();
    return output;
}

void addBindings(const std::vector<std::string> &accelerators, std::vector<nlohmann::json> &entries) {
    for (const std::string &accelerator : accelerators) {
        // Text that is no accelerator, or names a key without a code, is left out without an
        // error, so one odd binding does not spoil the list.
        if (auto hotKey = GnomeSystemShortcuts::parseAccelerator(accelerator)) {
            entries.push_back({{"kHISymbolicHotKeyEnabled", true},
                               {"kHISymbolicHotKeyCode", hotKey->keyCode},
                               {"kHISymbolicHotKeyModifiers", hotKey->modifiers}});
        }
    }
}

SystemShortcutsError failure(const std::vector<std::string> &arguments) {
    std::string command = "gsettings";
    for (const std::string &argument : arguments) command += " " + argument;
    return {command + " did not finish"};
}

} // namespace

GnomeSystemShortcuts::GnomeSystemShortcuts()
    : currentDesktop_(std::getenv("XDG_CURRENT_DESKTOP") ? std::getenv("XDG_CURRENT_DESKTOP") : ""),
      run_(runGsettings) {}

// Compares whole list items, ignoring case: "ubuntu:GNOME" is split into "ubuntu" and "GNOME", and
// the second matches. An item such as "GNOME-Classic" alone does not. An empty string is checked
// as one empty item and gives false.
bool GnomeSystemShortcuts::isGnome(std::string_view currentDesktop) {
    size_t start = 0;
    while (start <= currentDesktop.size()) {
        size_t end = currentDesktop.find(':', start);
        if (end == std::string_view::npos) end = currentDesktop.size();
        if (lower(currentDesktop.substr(start, end - start)) == "gnome") return true;
        start = end + 1;
    }
    return false;
}

// A small scanner over the GVariant text: it skips an optional "@as " prefix and opening bracket,
// then reads quoted strings until something else comes. "['<Super>a', '<Alt>F4']" gives two
// strings; "@as []" and "uint32 5" give none, because no quote follows.
std::vector<std::string> GnomeSystemShortcuts::strings(std::string_view text) {
    std::vector<std::string> result;
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    };
    skipSpace();
    if (text.substr(i, 4) == "@as ") i += 4;
    skipSpace();
    bool list = i < text.size() && text[i] == '[';
    if (list) ++i;
    while (true) {
        skipSpace();
        if (i >= text.size() || (text[i] != '\'' && text[i] != '"')) break;
        char quote = text[i++];
        std::string value;
        bool closed = false;
        while (i < text.size()) {
            char c = text[i++];
            // A backslash takes the next character as it stands, so an escaped quote does not end
            // the string. Escapes are not translated: \n becomes the letter n.
            if (c == '\\' && i < text.size()) {
                value += text[i++];
            } else if (c == quote) {
                closed = true;
                break;
            } else {
                value += c;
            }
        }
        // A string without its closing quote means the text was cut off, so the strings read
        // before it are discarded too.
        if (!closed) return {};
        result.push_back(std::move(value));
        skipSpace();
        // Outside a list there is a single value, so whatever follows it is ignored. Within a list
        // the closing bracket ends the loop, being no quote.
        if (!list) break;
        if (i < text.size() && text[i] == ',') ++i;
    }
    return result;
}

// Reads the leading <...> groups as modifiers and the rest as the key. "<Shift><Super>Page_Down"
// gives 0x200 | 0x100 = 0x300 and, through "page_down", key code 121. An empty string, an unclosed
// group or an unknown modifier gives nothing.
std::optional<GnomeSystemShortcuts::HotKey> GnomeSystemShortcuts::parseAccelerator(std::string_view accelerator) {
    uint64_t modifiers = 0;
    size_t i = 0;
    while (i < accelerator.size() && accelerator[i] == '<') {
        size_t close = accelerator.find('>', i);
        if (close == std::string_view::npos) return std::nullopt;
        std::optional<uint64_t> bit = modifierBit(accelerator.substr(i + 1, close - i - 1));
        if (!bit) return std::nullopt;
        modifiers |= *bit;
        i = close + 1;
    }
    std::string key = lower(accelerator.substr(i));
    for (const KeyName &entry : kKeyNames) {
        if (key == entry.name) return HotKey{entry.keyCode, modifiers};
    }
    return std::nullopt;
}

// Off GNOME the result is an empty list, not an error. A gsettings run that starts but does not
// finish fails the whole call and drops the entries gathered so far, so a caller does not take a
// partial list for a complete one.
std::expected<std::vector<nlohmann::json>, SystemShortcutsError> GnomeSystemShortcuts::symbolicHotKeys() {
    std::vector<nlohmann::json> entries;
    if (!isGnome(currentDesktop_)) return entries;

    for (const char *schema : kSchemas) {
        std::vector<std::string> arguments{"list-recursively", schema};
        Output output = run_(arguments);
        // The order of these checks matters: a program that did not start also has finished false,
        // and would be reported as an error if that were tested first.
        if (!output.started) return entries;   // no gsettings: nothing to compare with
        if (!output.finished) return std::unexpected(failure(arguments));
        if (output.exitCode != 0) continue;    // schema not installed
        size_t start = 0;
        while (start < output.text.size()) {
            size_t end = output.text.find('\n', start);
            if (end == std::string::npos) end = output.text.size();
            std::string_view line(output.text.data() + start, end - start);
            // Advanced before the line is examined, so that the continue below moves on to the
            // next line instead of looping on this one.
            start = end + 1;
            // "<schema> <key> <value>"
            size_t first = line.find(' ');
            // The value starts after the second space and may contain spaces itself. For
            // "org.gnome.shell.keybindings toggle-overview ['<Super>s']" it is "['<Super>s']",
            // which ends up as key code 1 with modifiers 0x100.
            size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
            if (second == std::string_view::npos) continue;
            // The listing also holds values that are no shortcuts, such as numbers, booleans and
            // the custom binding paths; these yield no string or no known key and so add nothing.
            addBindings(strings(line.substr(second + 1)), entries);
        }
    }

    // The user's own shortcuts live at relocatable paths listed in the media-keys schema.
    std::vector<std::string> listArguments{"get", kMediaKeys, "custom-keybindings"};
    Output list = run_(listArguments);
    if (!list.finished) return std::unexpected(failure(listArguments));
    if (list.exitCode != 0) return entries;
    // A path must begin and end with a slash, with non-empty segments of letters, digits,
    // underscores and hyphens between. Others are skipped before they become part of a gsettings
    // argument. Static, so the expression is compiled once.
    static const std::regex validPath("^/([A-Za-z0-9_-]+/)+$");
    for (const std::string &path : strings(list.text)) {
        if (!std::regex_match(path, validPath)) continue;
        std::vector<std::string> arguments{"get", kCustomBinding + path, "binding"};
        Output binding = run_(arguments);
        if (!binding.finished) return std::unexpected(failure(arguments));
        // A non-zero exit skips this custom binding only; the remaining paths are still read.
        if (binding.exitCode == 0) addBindings(strings(binding.text), entries);
    }
    return entries;
}

} // namespace kestrovane::platform
