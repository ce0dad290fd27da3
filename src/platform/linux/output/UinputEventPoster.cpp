/*
 * Turns key, media-key, mouse and scroll events into evdev records and writes them to two virtual
 * devices, a keyboard and an absolute pointer. The create functions refuse events that can't be
 * delivered. post() then encodes a batch, writes one run per device, and only after a successful
 * write records held keys and the last pointer position. The queries for cursor, modifiers and key
 * state combine that record with what the desktop reports. The keyboard descriptor is shared with
 * taps from other threads, so ordinary keyboard writes and device changes take keyboardMutex_.
 */
#include "platform/linux/output/UinputEventPoster.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <linux/input.h>
#include <unistd.h>

#include "platform/KeyCodes.h"
#include "platform/linux/input/InputEvent.h"

namespace kestrovane::platform {

namespace {

constexpr int16_t kMediaKeySubtype = 8;
constexpr int64_t kWheelNotch = 120;
// How far the reported cursor may lie from a position posted here and still be that position:
// half a pixel of landing plus one device pixel of Qt's rounding to logical pixels at scale 2.
constexpr double kSamePixel = 1.5;

// Media key types of the system-defined events and the keys they become.
std::optional<uint16_t> mediaKey(int64_t type) {
    // uinputKeyboardKeys lists these same types by hand and dereferences the result, so a type
    // added or removed here must be changed there too.
    switch (type) {
    case 16: return KEY_PLAYPAUSE;
    case 0: return KEY_VOLUMEUP;
    case 1: return KEY_VOLUMEDOWN;
    case 7: return KEY_MUTE;
    default: return std::nullopt;
    }
}

struct MediaKeyPress {
    uint16_t key;
    bool isDown;
};

// Bits 16 to 31 of data1 hold the key type and bits 8 to 15 the state, 0x0A for down and 0x0B for
// up. For example 0x100A00 gives type 16 and state 0x0A, a press of KEY_PLAYPAUSE. Other subtypes,
// types and states give nothing.
std::optional<MediaKeyPress> mediaKeyPress(const SystemDefinedEvent &event) {
    if (event.subtype != kMediaKeySubtype) return std::nullopt;
    std::optional<uint16_t> key = mediaKey((event.data1 >> 16) & 0xFFFF);
    int64_t state = (event.data1 >> 8) & 0xFF;
    if (!key || (state != 0x0A && state != 0x0B)) return std::nullopt;
    return MediaKeyPress{*key, state == 0x0A};
}

// Left and right keys share one flag; a key that is no modifier gives 0, so flagsState can OR in
// the result for every held key.
uint64_t modifierFlag(uint16_t evdev) {
    switch (evdev) {
    case KEY_LEFTMETA:
    case KEY_RIGHTMETA: return EventFlags::command;
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT: return EventFlags::shift;
    case KEY_LEFTALT:
    case KEY_RIGHTALT: return EventFlags::alternate;
    case KEY_LEFTCTRL:
    case KEY_RIGHTCTRL: return EventFlags::control;
    default: return 0;
    }
}

// Clamps instead of wrapping, because a wrapped scroll amount would change its direction.
int32_t saturate32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Position along one axis of the desktop box as an absolute axis value, aimed at the middle
// of the pixel so that the desktop's own rounding lands on it.
int32_t absoluteValue(double position, double origin, double extent) {
    // Written as a negated comparison so that a NaN extent ends here too, along with zero and
    // negative ones.
    if (!(extent > 0) || !std::isfinite(position)) return 0;
    // On a box 1920 wide starting at 0, position 0 gives floor(0.5 * 65536 / 1920) = 17 and
    // position 1919 gives 65518, each about half a pixel inside its own pixel.
    double scaled = std::floor((position - origin + 0.5) * (UinputEventPoster::absMax + 1.0) / extent);
    // Positions outside the box stick to its edge. The clamp comes before the cast because
    // converting a double that doesn't fit an int32_t is undefined.
    return static_cast<int32_t>(std::clamp(scaled, 0.0, static_cast<double>(UinputEventPoster::absMax)));
}

// The box covers gaps between screens as well, and its origin may be negative: screens at x -1920
// and 0, each 1920 wide, give x -1920 and width 3840.
Rect boundingBox(const std::vector<Rect> &displays) {
    if (displays.empty()) return {};
    double minX = displays[0].minX(), minY = displays[0].minY();
    double maxX = displays[0].maxX(), maxY = displays[0].maxY();
    for (const Rect &r : displays) {
        minX = std::min(minX, r.minX());
        minY = std::min(minY, r.minY());
        maxX = std::max(maxX, r.maxX());
        maxY = std::max(maxY, r.maxY());
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

// Carries on after short writes and interrupted calls. On false, part of the batch may already
// have reached the device.
bool writeAll(int fd, const std::vector<input_event> &events) {
    const auto *data = reinterpret_cast<const char *>(events.data());
    size_t left = events.size() * sizeof(input_event);
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        // Zero counts as failure, otherwise a descriptor that accepts nothing would keep this loop
        // running forever.
        if (written <= 0) return false;
        data += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

// Decides which device an event goes to: whatever is no mouse event, media keys included, is for
// the keyboard.
bool isMouse(const InputEvent &event) { return std::holds_alternative<MouseEvent>(event); }

} // namespace

std::vector<uint16_t> uinputKeyboardKeys() {
    std::vector<uint16_t> keys;
    for (const KeyCodePair &pair : KeyCodes::table()) {
        if (pair.evdev <= KeyCodes::highestDeliverableEvdev) keys.push_back(pair.evdev);
    }
    for (int64_t type : {16, 0, 1, 7}) keys.push_back(*mediaKey(type));
    // std::unique drops only neighbouring duplicates, so the list has to be sorted first.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

UinputEventPoster::UinputEventPoster(std::unique_ptr<UinputDevices> devices, std::unique_ptr<UinputDesktop> desktop)
    : devices_(std::move(devices)), desktop_(std::move(desktop)) {
    // A device that can't be created leaves its descriptor at -1; the create functions then return
    // nothing until a later attempt succeeds.
    ensureDevices();
}

UinputEventPoster::~UinputEventPoster() {
    {
        std::lock_guard lock(keyboardMutex_);
        // The exchange marks the device as missing before destroy closes it, so later readers of
        // the atomic find -1 and not a dead descriptor number.
        devices_->destroy(keyboard_.exchange(-1));
    }
    devices_->destroy(pointer_.exchange(-1));
}

void UinputEventPoster::ensureDevices() {
    // Each device is checked on its own, so a repeated call makes only the missing one and leaves
    // a working one, with whatever it holds, alone.
    if (keyboard_ < 0) {
        std::vector<uint16_t> keys = uinputKeyboardKeys();
        std::lock_guard lock(keyboardMutex_);
        keyboard_ = devices_->createKeyboard(keys);
    }
    if (pointer_ < 0) pointer_ = devices_->createPointer(absMax);
}

bool UinputEventPoster::isAccessibilityTrusted() {
    if (!devices_->canOpen()) return false;
    ensureDevices();
    return keyboard_ >= 0 && pointer_ >= 0;
}

std::optional<KeyboardEvent> UinputEventPoster::createKeyboardEvent(uint16_t keyCode, bool isDown) {
    std::optional<uint16_t> evdev = KeyCodes::evdevFromVirtual(keyCode);
    // The same upper limit filters the keys the device declares in uinputKeyboardKeys; the two
    // must stay in step, since the kernel drops events for undeclared keys.
    if (keyboard_ < 0 || !evdev || *evdev > KeyCodes::highestDeliverableEvdev) return std::nullopt;
    return KeyboardEvent{keyCode, isDown, 0, false};
}

std::optional<SystemDefinedEvent> UinputEventPoster::createSystemDefinedEvent(int16_t subtype, int64_t data1,
                                                                             int64_t data2) {
    SystemDefinedEvent event{subtype, data1, data2, 0};
    // Uses the decoder that encode uses, so an event accepted here is sure to yield a key record
    // when posted.
    if (keyboard_ < 0 || !mediaKeyPress(event)) return std::nullopt;
    return event;
}

std::optional<MouseEvent> UinputEventPoster::createMouseEvent(MouseEventType type, Point location,
                                                              uint32_t button) {
    // Scrolls carry wheel amounts instead of a location and are made by createScrollWheelEvent.
    if (pointer_ < 0 || type == MouseEventType::scrollWheel) return std::nullopt;
    if (type == MouseEventType::mouseMoved && desktop_->displays().empty()) return std::nullopt;
    MouseEvent event;
    event.type = type;
    event.location = location;
    event.button = button;
    return event;
}

std::optional<MouseEvent> UinputEventPoster::createScrollWheelEvent(int32_t wheel1, int32_t wheel2) {
    if (pointer_ < 0) return std::nullopt;
    MouseEvent event;
    event.type = MouseEventType::scrollWheel;
    event.wheel1 = wheel1;
    event.wheel2 = wheel2;
    return event;
}

// Relies on desktopBox_, which post refreshes before it encodes a batch with mouse events.
void UinputEventPoster::encodeMove(Point to, std::vector<input_event> &out) {
    out.push_back(makeInputEvent(EV_ABS, ABS_X, absoluteValue(to.x, desktopBox_.x, desktopBox_.width)));
    out.push_back(makeInputEvent(EV_ABS, ABS_Y, absoluteValue(to.y, desktopBox_.y, desktopBox_.height)));
}

void UinputEventPoster::encodeScroll(int32_t wheel1, int32_t wheel2, std::vector<input_event> &out) {
    // Positive wheel 1 scrolls up, as REL_WHEEL does; positive wheel 2 scrolls left, against
    // REL_HWHEEL. Whole notches go out as well for consumers that ignore the fine wheel.
    auto axis = [&](int64_t pixels, int64_t &remainder, uint16_t hiRes, uint16_t notches) {
        // The product is taken in 64 bits, since an int32_t amount times three may not fit 32, and
        // is then clamped to the size of an event value.
        int32_t fine = saturate32(pixels * hiResPerPixel);
        if (fine == 0) return;
        out.push_back(makeInputEvent(EV_REL, hiRes, fine));
        // Scrolling 50 pixels gives 150 units: one notch goes out and 30 units stay. Another 30
        // pixels add 90, reaching 120, so a second notch follows and nothing stays. Division
        // truncates toward zero, so scrolling the other way works alike, with a negative
        // remainder.
        remainder += fine;
        int64_t whole = remainder / kWheelNotch;
        remainder -= whole * kWheelNotch;
        if (whole != 0) out.push_back(makeInputEvent(EV_REL, notches, static_cast<int32_t>(whole)));
    };
    axis(wheel1, wheelRemainder_, REL_WHEEL_HI_RES, REL_WHEEL);
    // Widened before negating, because the lowest int32_t has no positive counterpart in 32 bits.
    axis(-static_cast<int64_t>(wheel2), hwheelRemainder_, REL_HWHEEL_HI_RES, REL_HWHEEL);
}

void UinputEventPoster::encode(const InputEvent &event, std::vector<input_event> &out) {
    if (const auto *key = std::get_if<KeyboardEvent>(&event)) {
        // createKeyboardEvent already refuses keys without a code; the fallback only keeps this
        // lookup defined for events built elsewhere.
        uint16_t evdev = KeyCodes::evdevFromVirtual(key->keyCode).value_or(KEY_RESERVED);
        out.push_back(makeInputEvent(EV_KEY, evdev, key->isDown ? 1 : 0));
    } else if (const auto *system = std::get_if<SystemDefinedEvent>(&event)) {
        if (auto press = mediaKeyPress(*system)) out.push_back(makeInputEvent(EV_KEY, press->key, press->isDown ? 1 : 0));
    } else {
        const auto &mouse = std::get<MouseEvent>(event);
        switch (mouse.type) {
        case MouseEventType::mouseMoved: encodeMove(mouse.location, out); break;
        case MouseEventType::scrollWheel: encodeScroll(mouse.wheel1, mouse.wheel2, out); break;
        // Button records carry no position: a press lands where the pointer already is, so a click
        // somewhere else needs a mouseMoved before it.
        case MouseEventType::leftMouseDown: out.push_back(makeInputEvent(EV_KEY, BTN_LEFT, 1)); break;
        case MouseEventType::leftMouseUp: out.push_back(makeInputEvent(EV_KEY, BTN_LEFT, 0)); break;
        case MouseEventType::rightMouseDown: out.push_back(makeInputEvent(EV_KEY, BTN_RIGHT, 1)); break;
        case MouseEventType::rightMouseUp: out.push_back(makeInputEvent(EV_KEY, BTN_RIGHT, 0)); break;
        }
    }
    // One report per step: consumers see each key and button change as its own frame.
    out.push_back(makeInputEvent(EV_SYN, SYN_REPORT, 0));
}

bool UinputEventPoster::post(std::span<const InputEvent> events) {
    // Read once per batch and before any encoding, so all moves in the batch are scaled to the
    // same box. Batches without mouse events don't query the screens.
    if (std::any_of(events.begin(), events.end(), isMouse)) desktopBox_ = boundingBox(desktop_->displays());
    std::vector<input_event> buffer;
    size_t i = 0;
    while (i < events.size()) {
        // A run of events for one device goes out in one write.
        bool mouse = isMouse(events[i]);
        // Runs keep the order of the events: key down, key up, move, button down becomes one
        // keyboard write followed by one pointer write.
        size_t end = i;
        buffer.clear();
        while (end < events.size() && isMouse(events[end]) == mouse) encode(events[end++], buffer);
        if (mouse) {
            const int fd = pointer_.load();
            if (fd < 0 || !writeAll(fd, buffer)) return false;
        } else {
            // The lock spans both reading the descriptor and writing to it, so the device can't be
            // replaced in between.
            std::lock_guard lock(keyboardMutex_);
            const int fd = keyboard_.load();
            if (fd < 0 || !writeAll(fd, buffer)) return false;
        }

        // Recorded only once the run is written. If a later run fails, the earlier ones stay
        // recorded, as they did reach their device. The loop also moves i to the start of the next
        // run.
        for (; i < end; ++i) {
            if (const auto *key = std::get_if<KeyboardEvent>(&events[i])) {
                uint16_t evdev = KeyCodes::evdevFromVirtual(key->keyCode).value_or(KEY_RESERVED);
                if (key->isDown) heldKeys_.insert(evdev);
                else heldKeys_.erase(evdev);
            } else if (const auto *m = std::get_if<MouseEvent>(&events[i]); m && m->type == MouseEventType::mouseMoved) {
                lastPointer_ = m->location;
            }
        }
    }
    return true;
}

bool UinputEventPoster::resetKeyboard() {
    // Destroying the device makes the kernel release every key it holds.
    std::vector<uint16_t> keys = uinputKeyboardKeys();
    // Held from destroying the old device until the new one is stored, so a tap from another
    // thread waits and then writes to the new keyboard.
    std::lock_guard lock(keyboardMutex_);
    devices_->destroy(keyboard_.exchange(-1));
    heldKeys_.clear();
    keyboard_ = devices_->createKeyboard(keys);
    return keyboard_ >= 0;
}

bool UinputEventPoster::resetPointer() {
    // As for the keyboard: a new device holds no button, and a half-written batch leaves no
    // wheel remainder or position behind.
    devices_->destroy(pointer_.exchange(-1));
    // With no remembered position, cursorLocation takes the desktop's answer as it is until the
    // next move.
    lastPointer_.reset();
    wheelRemainder_ = 0;
    hwheelRemainder_ = 0;
    pointer_ = devices_->createPointer(absMax);
    return pointer_ >= 0;
}

void UinputEventPoster::releaseHeldInput() {
    static const std::vector<uint16_t> keys = uinputKeyboardKeys();
    std::vector<input_event> ups;
    ups.reserve(keys.size() + 1);
    for (uint16_t key : keys) ups.push_back(makeInputEvent(EV_KEY, key, 0));
    ups.push_back(makeInputEvent(EV_SYN, SYN_REPORT, 0));
    // Takes no lock, because the stuck thread may be the one holding keyboardMutex_ and waiting
    // for it would hang this call too. A failed write is ignored so that the pointer's buttons
    // still get their turn.
    if (const int keyboard = keyboard_; keyboard >= 0) (void)writeAll(keyboard, ups);
    const std::vector<input_event> buttons{makeInputEvent(EV_KEY, BTN_LEFT, 0), makeInputEvent(EV_KEY, BTN_RIGHT, 0),
                                           makeInputEvent(EV_KEY, BTN_MIDDLE, 0),
                                           makeInputEvent(EV_SYN, SYN_REPORT, 0)};
    if (const int pointer = pointer_; pointer >= 0) (void)writeAll(pointer, buttons);
}

std::optional<Point> UinputEventPoster::cursorLocation() {
    // Sources in order: the desktop's cursor, the last position posted here, the middle of the
    // first screen, and the origin. With 100.4 posted and 100 reported, 100.4 is returned, so
    // steps of 0.4 go on to 100.8 and 101.2. A report of 103 means something else moved the
    // cursor, and it wins.
    if (std::optional<Point> cursor = desktop_->cursor()) {
        // The desktop reports whole pixels. While the pointer is still on the pixel this device
        // put it on (within the desktop's rounding), keep the fraction: moves of less than half
        // a pixel per step would otherwise never add up to one.
        if (lastPointer_ && std::abs(cursor->x - lastPointer_->x) <= kSamePixel &&
            std::abs(cursor->y - lastPointer_->y) <= kSamePixel) {
            return lastPointer_;
        }
        return cursor;
    }
    if (lastPointer_) return lastPointer_;
    std::vector<Rect> displays = desktop_->displays();
    if (displays.empty()) return Point{0, 0};
    const Rect &main = displays.front();
    // Floored to a whole pixel: a first screen of 1366 by 768 at the origin gives 683, 384.
    return Point{std::floor(main.x + main.width / 2), std::floor(main.y + main.height / 2)};
}

uint64_t UinputEventPoster::flagsState() {
    // Modifiers the desktop can't tell count as none; those held through this keyboard are added
    // in either case.
    uint64_t flags = desktop_->modifierFlags().value_or(0);
    for (uint16_t key : heldKeys_) flags |= modifierFlag(key);
    return flags;
}

bool UinputEventPoster::postTapFromAnyThread(std::span<const InputEvent> events) {
    std::vector<input_event> buffer;
    std::set<uint16_t> down;
    for (const InputEvent &event : events) {
        // Mouse events use desktopBox_ and the wheel remainders, which post works with outside
        // this lock. Encoding keys touches no member.
        if (isMouse(event)) return false;
        const size_t before = buffer.size();
        encode(event, buffer);
        for (size_t i = before; i < buffer.size(); ++i) {
            // Plays the batch through to see what stays down. Pressing and releasing one key
            // leaves the set empty; pressing Control and C but releasing only C leaves Control, so
            // the batch is refused before anything is written.
            if (buffer[i].type != EV_KEY) continue;
            if (buffer[i].value == 1) down.insert(buffer[i].code);
            else down.erase(buffer[i].code);
        }
    }
    if (!down.empty()) return false;   // it would leave a key held that `heldKeys_` doesn't know of
    std::lock_guard lock(keyboardMutex_);
    const int fd = keyboard_.load();
    return fd >= 0 && writeAll(fd, buffer);
}

// Answers only for keys pressed through post on this device, not for the user's own keyboard.
bool UinputEventPoster::isKeyDown(uint16_t keyCode) {
    std::optional<uint16_t> evdev = KeyCodes::evdevFromVirtual(keyCode);
    return evdev && heldKeys_.contains(*evdev);
}

} // namespace kestrovane::platform
