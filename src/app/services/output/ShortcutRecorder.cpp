/*
 * Captures one key press and turns it into a labelled shortcut. start subscribes to local key
 * events and to the application losing focus; handle passes each key to convert, and either a
 * usable key, Escape or the loss of focus leads to finish. The monitor_ pointer doubles as the
 * recording flag, so finish reads it before stop clears it. The text helpers upper-case the typed
 * characters for the label without depending on the locale.
 */
#include "app/services/output/ShortcutRecorder.h"

#include <array>
#include <utility>

#include "platform/EventPoster.h"

namespace kestrovane {

namespace {

constexpr uint16_t kEscape = 53;

struct KeyName {
    uint16_t keyCode;
    const char *name;
};

// These names take priority over the typed characters, since keys such as Return or the arrows
// yield no readable text of their own.
constexpr std::array<KeyName, 25> kKeyNames{{
    {36, "Return"}, {48, "Tab"}, {49, "Space"}, {51, "Delete"}, {117, "Forward Delete"},
    {119, "End"}, {121, "Page Down"}, {101, "F9"}, {111, "F12"},
    {123, "←"}, {124, "→"}, {125, "↓"}, {126, "↑"}, {115, "Home"}, {116, "Page Up"},
    {98, "F7"}, {109, "F10"},
    {122, "F1"}, {120, "F2"}, {99, "F3"}, {118, "F4"}, {96, "F5"}, {97, "F6"}, {100, "F8"},
    {103, "F11"},
}};

// The lead byte tells the length and each following byte carries six bits: U+00E9 becomes 0xC3
// 0xA9.
void appendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Upper case of the letters a keyboard layout types directly (Latin, Latin-1, Latin
// Extended-A, Greek, Cyrillic); other text is kept as it is.
char32_t upper(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 0x20;
    // 0xF7 is the division sign; subtracting 0x20 would turn it into the multiplication sign.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    if (c == 0xFF) return 0x178;    // ÿ
    // Must come before the paired range below, where this odd value would become 0x130, the dotted
    // capital.
    if (c == 0x131) return U'I';    // dotless ı
    if (c == 0x17F) return U'S';    // long ſ
    // Latin Extended-A pairs each capital with its small letter right after it.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c % 2 == 1 ? c - 1 : c;
    // In these two runs the capitals are odd and the small letters even, so 0x13A becomes 0x139.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 0 ? c - 1 : c;
    // Subtracting 0x20 would give 0x3A2, which is not a letter, so this form shares the ordinary
    // capital sigma.
    if (c == 0x3C2) return 0x3A3;   // final ς
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    return c;
}

std::string upperCased(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the sequence length; 0 marks a byte that cannot
        // start a character, such as a stray continuation byte.
        size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) {   // not UTF-8: keep the byte
            out += text[i++];
            continue;
        }
        // The mask drops the length bits. For 0xC3 0xA9 the length is 2, 0xC3 & 0x1F is 3, and the
        // loop adds 0x29 to make 0xE9.
        char32_t c = length == 1 ? byte : byte & (0x7F >> length);
        bool valid = true;
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            // Only one byte is skipped, because the next one may begin a valid character.
            out += text[i++];
            continue;
        }
        if (c == 0xDF) out += "SS";   // ß has no single capital
        else appendUtf8(out, upper(c));
        i += length;
    }
    return out;
}

} // namespace

ShortcutRecording ShortcutRecording::convert(uint16_t keyCode, uint64_t flags,
                                             const std::optional<std::string> &characters) {
    // Tested before the flags are read, so Escape cancels even with modifiers held and cannot be
    // recorded itself.
    if (keyCode == kEscape) return cancelled();
    if (keyCode >= 54 && keyCode <= 63) return ignored();

    namespace Flags = platform::EventFlags;
    ShortcutModifiers modifiers;
    if (flags & Flags::command) modifiers.insert(ShortcutModifiers::command);
    if (flags & Flags::alternate) modifiers.insert(ShortcutModifiers::option);
    if (flags & Flags::control) modifiers.insert(ShortcutModifiers::control);
    if (flags & Flags::shift) modifiers.insert(ShortcutModifiers::shift);

    std::string name;
    for (const KeyName &entry : kKeyNames) {
        if (entry.keyCode == keyCode) name = entry.name;
    }
    if (name.empty()) {
        // Without characters the label falls back to the number, so key code 10 reads "Key 10".
        name = characters && !characters->empty() ? upperCased(*characters) : "Key " + std::to_string(keyCode);
    }

    std::string label = KeyboardShortcut::labelFor(modifiers, name);
    return recorded({keyCode, modifiers, std::move(label)});
}

ShortcutRecorder::~ShortcutRecorder() { stop(); }

void ShortcutRecorder::start() {
    stop();
    // The callbacks hold a weak reference to this token and test it before touching `this`, in
    // case one still runs after the recorder is destroyed.
    std::weak_ptr<char> alive = alive_;
    monitor_ = source_.addLocalKeyMonitor([this, alive](const platform::LocalKeyEvent &event) {
        if (alive.expired()) return false;   // recorder gone: let the event through
        return handle(event);
    });
    observer_ = source_.addResignActiveObserver([this, alive] {
        if (!alive.expired()) resignedActive();
    });
}

void ShortcutRecorder::stop() {
    monitor_.reset();
    observer_.reset();
}

bool ShortcutRecorder::handle(const platform::LocalKeyEvent &event) {
    ShortcutRecording result = ShortcutRecording::convert(event.keyCode, event.flags, event.characters);
    switch (result.kind) {
    case ShortcutRecording::Kind::cancelled: finish(std::nullopt); break;
    case ShortcutRecording::Kind::recorded: finish(std::move(result.shortcut)); break;
    // Recording goes on, so the user can press a modifier first and the main key afterwards.
    case ShortcutRecording::Kind::ignored: break;
    }
    return true;   // nothing reaches the window while recording
}

void ShortcutRecorder::resignedActive() { finish(std::nullopt); }

void ShortcutRecorder::finish(std::optional<KeyboardShortcut> shortcut) {
    // A second finish finds no monitor and does not call back again. Stopping before the callback
    // means a start made inside it is not undone.
    bool wasRecording = monitor_ != nullptr;
    stop();
    if (wasRecording && onFinish) {
        auto callback = onFinish;   // the callback may replace onFinish or start again
        callback(std::move(shortcut));
    }
}

} // namespace kestrovane
