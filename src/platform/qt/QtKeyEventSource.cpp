/*
 * Turns Qt key events into LocalKeyEvent values and offers them to the registered monitors, oldest
 * first, until one consumes them. While a monitor exists, the event filter claims each
 * ShortcutOverride, so that the key comes back as a KeyPress; translate then works out code, flags
 * and text, and dispatch hands the result on. Monitors and observers live in a shared State that
 * subscriptions hold only weakly, so a subscription may outlive the source. The filter needs a
 * QCoreApplication: a source made before there is one installs it when a monitor or observer is
 * next added.
 */
#include "platform/qt/QtKeyEventSource.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QString>
#include <span>
#include <utility>
#include <vector>

#include "platform/EventPoster.h"
#include "platform/KeyCodes.h"

namespace kestrovane::platform {

namespace {

// Calls `remove` from its destructor, so the function must not be empty: a throw there would end
// the program.
class Removal final : public KeySource::Subscription {
public:
    explicit Removal(std::function<void()> remove) : remove_(std::move(remove)) {}
    ~Removal() override { remove_(); }

private:
    std::function<void()> remove_;
};

struct QtKeyCode {
    int qtKey;
    uint16_t virtualKey;
};

// Qt keys to virtual key codes, for platforms that give no scan code. Shifted symbols map to
// the key that types them on a US layout.
constexpr QtKeyCode kQtKeys[] = {
    {Qt::Key_A, 0}, {Qt::Key_S, 1}, {Qt::Key_D, 2}, {Qt::Key_F, 3}, {Qt::Key_H, 4}, {Qt::Key_G, 5},
    {Qt::Key_Z, 6}, {Qt::Key_X, 7}, {Qt::Key_C, 8}, {Qt::Key_V, 9}, {Qt::Key_B, 11}, {Qt::Key_Q, 12},
    {Qt::Key_W, 13}, {Qt::Key_E, 14}, {Qt::Key_R, 15}, {Qt::Key_Y, 16}, {Qt::Key_T, 17}, {Qt::Key_O, 31},
    {Qt::Key_U, 32}, {Qt::Key_I, 34}, {Qt::Key_P, 35}, {Qt::Key_L, 37}, {Qt::Key_J, 38}, {Qt::Key_K, 40},
    {Qt::Key_N, 45}, {Qt::Key_M, 46},
    {Qt::Key_1, 18}, {Qt::Key_2, 19}, {Qt::Key_3, 20}, {Qt::Key_4, 21}, {Qt::Key_6, 22}, {Qt::Key_5, 23},
    {Qt::Key_9, 25}, {Qt::Key_7, 26}, {Qt::Key_8, 28}, {Qt::Key_0, 29},
    {Qt::Key_Exclam, 18}, {Qt::Key_At, 19}, {Qt::Key_NumberSign, 20}, {Qt::Key_Dollar, 21},
    {Qt::Key_AsciiCircum, 22}, {Qt::Key_Percent, 23}, {Qt::Key_ParenLeft, 25}, {Qt::Key_Ampersand, 26},
    {Qt::Key_Asterisk, 28}, {Qt::Key_ParenRight, 29},
    {Qt::Key_Equal, 24}, {Qt::Key_Plus, 24}, {Qt::Key_Minus, 27}, {Qt::Key_Underscore, 27},
    {Qt::Key_BracketRight, 30}, {Qt::Key_BraceRight, 30}, {Qt::Key_BracketLeft, 33}, {Qt::Key_BraceLeft, 33},
    {Qt::Key_Apostrophe, 39}, {Qt::Key_QuoteDbl, 39}, {Qt::Key_Semicolon, 41}, {Qt::Key_Colon, 41},
    {Qt::Key_Backslash, 42}, {Qt::Key_Bar, 42}, {Qt::Key_Comma, 43}, {Qt::Key_Less, 43},
    {Qt::Key_Slash, 44}, {Qt::Key_Question, 44}, {Qt::Key_Period, 47}, {Qt::Key_Greater, 47},
    {Qt::Key_QuoteLeft, 50}, {Qt::Key_AsciiTilde, 50},
    {Qt::Key_Return, 36}, {Qt::Key_Enter, 76}, {Qt::Key_Tab, 48}, {Qt::Key_Backtab, 48},
    {Qt::Key_Space, 49}, {Qt::Key_Backspace, 51}, {Qt::Key_Escape, 53}, {Qt::Key_Delete, 117},
    {Qt::Key_Insert, 114}, {Qt::Key_Help, 114}, {Qt::Key_Home, 115}, {Qt::Key_End, 119},
    {Qt::Key_PageUp, 116}, {Qt::Key_PageDown, 121}, {Qt::Key_Left, 123}, {Qt::Key_Right, 124},
    {Qt::Key_Down, 125}, {Qt::Key_Up, 126}, {Qt::Key_Clear, 71},
    {Qt::Key_Meta, 55}, {Qt::Key_Super_L, 55}, {Qt::Key_Super_R, 54}, {Qt::Key_Shift, 56},
    {Qt::Key_CapsLock, 57}, {Qt::Key_Alt, 58}, {Qt::Key_Control, 59}, {Qt::Key_AltGr, 61},
    {Qt::Key_VolumeUp, 72}, {Qt::Key_VolumeDown, 73}, {Qt::Key_VolumeMute, 74},
    {Qt::Key_F1, 122}, {Qt::Key_F2, 120}, {Qt::Key_F3, 99}, {Qt::Key_F4, 118}, {Qt::Key_F5, 96},
    {Qt::Key_F6, 97}, {Qt::Key_F7, 98}, {Qt::Key_F8, 100}, {Qt::Key_F9, 101}, {Qt::Key_F10, 109},
    {Qt::Key_F11, 103}, {Qt::Key_F12, 111}, {Qt::Key_F13, 105}, {Qt::Key_F14, 107}, {Qt::Key_F15, 113},
    {Qt::Key_F16, 106}, {Qt::Key_F17, 64}, {Qt::Key_F18, 79}, {Qt::Key_F19, 80}, {Qt::Key_F20, 90},
};

// Searched before kQtKeys when the keypad modifier is set, so Key_1 gives 83 here but 18 from the
// main row. Keys not listed here, such as the arrows, are then looked up in kQtKeys.
constexpr QtKeyCode kKeypadKeys[] = {
    {Qt::Key_0, 82}, {Qt::Key_1, 83}, {Qt::Key_2, 84}, {Qt::Key_3, 85}, {Qt::Key_4, 86},
    {Qt::Key_5, 87}, {Qt::Key_6, 88}, {Qt::Key_7, 89}, {Qt::Key_8, 91}, {Qt::Key_9, 92},
    {Qt::Key_Period, 65}, {Qt::Key_Asterisk, 67}, {Qt::Key_Plus, 69}, {Qt::Key_Slash, 75},
    {Qt::Key_Enter, 76}, {Qt::Key_Minus, 78}, {Qt::Key_Equal, 81},
};

std::optional<uint16_t> lookUp(std::span<const QtKeyCode> table, int qtKey) {
    for (const QtKeyCode &entry : table) {
        if (entry.qtKey == qtKey) return entry.virtualKey;
    }
    return std::nullopt;
}

// Spans the codes kQtKeys gives Super, Shift, Caps Lock, Alt, Control and AltGr (54 to 61). A code
// in this range is reported on press and on release, any other on press alone.
bool isModifierKey(uint16_t virtualKey) { return virtualKey >= 54 && virtualKey <= 63; }

} // namespace

QtKeyEventSource::QtKeyEventSource(QObject *parent) : QObject(parent) { ensureInstalled(); }

QtKeyEventSource::~QtKeyEventSource() {
    // The application may be destroyed before this object, and then there is no filter left to
    // remove.
    if (installed_ && QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
}

// Tries again at each registration until an application exists; after that it does nothing, so the
// filter is installed once.
void QtKeyEventSource::ensureInstalled() {
    if (installed_ || QCoreApplication::instance() == nullptr) return;
    QCoreApplication::instance()->installEventFilter(this);
    installed_ = true;
}

std::unique_ptr<KeySource::Subscription>
QtKeyEventSource::addLocalKeyMonitor(std::function<bool(const LocalKeyEvent &)> handler) {
    ensureInstalled();
    uint64_t id = state_->nextId++;
    // Held by shared pointer so that dispatch's copy of the map keeps a handler alive while it
    // runs, even if it drops its own subscription. Ids count up and the map is ordered by them,
    // which makes the oldest monitor the first one asked.
    state_->monitors[id] = std::make_shared<std::function<bool(const LocalKeyEvent &)>>(std::move(handler));
    std::weak_ptr<State> weak = state_;
    return std::make_unique<Removal>([weak, id] {
        if (auto state = weak.lock()) state->monitors.erase(id);
    });
}

std::unique_ptr<KeySource::Subscription> QtKeyEventSource::addResignActiveObserver(std::function<void()> handler) {
    ensureInstalled();
    uint64_t id = state_->nextId++;
    state_->observers[id] = std::make_shared<std::function<void()>>(std::move(handler));
    std::weak_ptr<State> weak = state_;
    return std::make_unique<Removal>([weak, id] {
        if (auto state = weak.lock()) state->observers.erase(id);
    });
}

std::optional<uint16_t> QtKeyEventSource::virtualKeyCode(uint32_t nativeScanCode, int qtKey, bool keypad) {
    // Evdev codes arrive raised by 8, so 38 stands for evdev 30. Once there is such a scan code
    // its result is final: a key it cannot map is not looked up by Qt key. Codes up to 8 count as
    // not given.
    if (nativeScanCode > 8) {
        // Guards the narrowing below: 65544 less 8 is 65536, which would wrap to 0 and pass for
        // another key.
        if (nativeScanCode - 8 > 0xFFFF) return std::nullopt;
        return KeyCodes::virtualFromEvdev(static_cast<uint16_t>(nativeScanCode - 8));
    }
    if (keypad) {
        if (auto code = lookUp(kKeypadKeys, qtKey)) return code;
    }
    return lookUp(kQtKeys, qtKey);
}

uint64_t QtKeyEventSource::flags(int qtModifiers) {
    uint64_t result = 0;
    if (qtModifiers & Qt::ShiftModifier) result |= EventFlags::shift;
    if (qtModifiers & Qt::ControlModifier) result |= EventFlags::control;
    if (qtModifiers & Qt::AltModifier) result |= EventFlags::alternate;
    if (qtModifiers & Qt::MetaModifier) result |= EventFlags::command;   // Super
    if (qtModifiers & Qt::KeypadModifier) result |= EventFlags::numericPad;
    return result;
}

// Shift does not change a letter: Shift+A has key 0x41 and gives "a" whatever `text` holds. Qt's
// non-character keys start at 0x01000000 and fall back on `text`, which counts only if all of it
// is printable, so the carriage return of Return gives an empty string.
std::string QtKeyEventSource::charactersIgnoringModifiers(int qtKey, const QString &text) {
    // Printable Qt keys are their Unicode character; letters come upper-case.
    if (qtKey > 0 && qtKey < 0x01000000) {
        auto code = static_cast<char32_t>(qtKey);
        QString character = QString::fromUcs4(&code, 1);
        if (!character.isEmpty() && character.at(0).isPrint()) return character.toLower().toStdString();
    }
    bool printable = !text.isEmpty();
    for (QChar c : text) printable = printable && c.isPrint();
    return printable ? text.toStdString() : std::string();
}

QtKeyEventSource::Translation QtKeyEventSource::translate(const QKeyEvent &event) {
    bool press = event.type() == QEvent::KeyPress;
    std::optional<uint16_t> code = virtualKeyCode(event.nativeScanCode(), event.key(),
                                                  event.modifiers().testFlag(Qt::KeypadModifier));
    // A press without a code is still told apart from `pass`, because the filter swallows unknown
    // presses while a monitor exists.
    if (!code) return {press ? Translation::Kind::unknown : Translation::Kind::pass, {}};
    bool modifier = isModifierKey(*code);
    if (!press && !modifier) return {Translation::Kind::pass, {}};

    LocalKeyEvent local;
    local.keyCode = *code;
    local.flags = flags(static_cast<int>(event.modifiers()));
    // Presses and releases of modifiers both become flagsChanged, without characters; a monitor
    // has only the flags and key code to go by.
    if (modifier) {
        local.type = LocalKeyEvent::Type::flagsChanged;
    } else {
        local.type = LocalKeyEvent::Type::keyDown;
        local.characters = charactersIgnoringModifiers(event.key(), event.text());
    }
    return {Translation::Kind::event, local};
}

bool QtKeyEventSource::dispatch(const LocalKeyEvent &event) {
    auto monitors = state_->monitors;   // a handler may remove itself or others
    for (auto &[id, handler] : monitors) {
        // Skips a monitor that an earlier handler removed during this round. One added meanwhile
        // is not in the copy and first sees the next event.
        if (!state_->monitors.contains(id)) continue;
        if ((*handler)(event)) return true;
    }
    return false;
}

// Works on a copy for the same reason as dispatch: observers may add or remove subscriptions while
// they are called.
void QtKeyEventSource::resignedActive() {
    auto observers = state_->observers;
    for (auto &[id, handler] : observers) {
        if (state_->observers.contains(id)) (*handler)();
    }
}

bool QtKeyEventSource::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Accepting the override tells Qt the key is wanted as a key press, not a shortcut.
        if (!state_->monitors.empty()) {
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        if (state_->monitors.empty()) break;
        auto *key = static_cast<QKeyEvent *>(event);
        // The pointer is only compared, never followed, as the event may be long gone. A later
        // event can reuse its address, so the timestamp must match too before this counts as a
        // repeat delivery.
        if (event == lastPassed_ && key->timestamp() == lastPassedTimestamp_) break;
        Translation translation = translate(*key);
        if (translation.kind == Translation::Kind::pass) break;
        // An unknown key is consumed without asking the monitors, so it reaches no widget while
        // one is registered.
        bool consumed = translation.kind == Translation::Kind::unknown || dispatch(translation.event);
        if (consumed) {
            // A consumed event goes to no further receiver, so there is no repeat to recognise.
            lastPassed_ = nullptr;
            key->accept();
            return true;
        }
        lastPassed_ = event;
        lastPassedTimestamp_ = key->timestamp();
        break;
    }
    case QEvent::ApplicationStateChange:
        // Inactive, hidden and suspended all count, so observers can be called again without the
        // application having been active in between.
        if (static_cast<QApplicationStateChangeEvent *>(event)->applicationState() != Qt::ApplicationActive) {
            resignedActive();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kestrovane::platform
