#include "platform/linux/input/EvdevDecoder.h"

#include <charconv>
#include <climits>
#include <utility>

namespace kestrovane::platform {

namespace {
constexpr uint32_t kConsumer = 0x0C;
constexpr uint32_t kButton = 0x09;
constexpr uint32_t kGenericDesktop = 0x01;
} // namespace

std::optional<HidUsage> EvdevDecoder::usageOfKey(uint16_t code) {
    // The inverse of the kernel's HID usage-to-key table (hid-input) for the usages a remote
    // button has, so a key read without its scan code gets the element it would have had.
    switch (code) {
    case KEY_MUTE: return HidUsage{kConsumer, 0xE2};         // Mute
    case KEY_VOLUMEDOWN: return HidUsage{kConsumer, 0xEA};   // Volume Decrement
    case KEY_VOLUMEUP: return HidUsage{kConsumer, 0xE9};     // Volume Increment
    case KEY_PLAYPAUSE: return HidUsage{kConsumer, 0xCD};    // Play/Pause
    case KEY_MENU: return HidUsage{kConsumer, 0x40};         // Menu
    case KEY_SELECT: return HidUsage{kConsumer, 0x41};       // Menu Pick
    case KEY_INFO: return HidUsage{kConsumer, 0x60};         // Data On Screen
    case KEY_HOMEPAGE: return HidUsage{kConsumer, 0x223};    // AC Home
    case KEY_BACK: return HidUsage{kConsumer, 0x224};        // AC Back
    case KEY_PROG1: return HidUsage{kGenericDesktop, 0x86};  // System App Menu
    case BTN_LEFT:                                           // button 1 of a pointer collection
    case BTN_0: return HidUsage{kButton, 0x01};              // button 1 of any other collection
    default: return std::nullopt;
    }
}

std::vector<HidUsage> EvdevDecoder::usagesOfKey(uint16_t code) {
    switch (code) {
    // The kernel has no key for these consumer usages (Microphone, +10, Selection) and sends
    // them all as KEY_UNKNOWN; a one-bit generic-desktop usage without a key (Vx) comes as
    // BTN_MISC, the same code as button 1. Only the scan code tells them apart.
    case KEY_UNKNOWN: return {{kConsumer, 0x04}, {kConsumer, 0x20}, {kConsumer, 0x80}};
    case BTN_0: return {{kButton, 0x01}, {kGenericDesktop, 0x40}};
    default: {
        if (auto usage = usageOfKey(code)) return {*usage};
        return {};
    }
    }
}

HidElement EvdevDecoder::element(HidUsage usage) {
    return HidElement{HidElementType::inputButton, usage.page, usage.usage,
                      (usage.page << 16) | (usage.usage & 0xFFFF)};
}

std::vector<HidElement> EvdevDecoder::elements(const EvdevKeyBits &keys) {
    std::vector<HidElement> result;
    for (size_t code = 0; code < keys.size(); ++code) {
        if (!keys.test(code)) continue;
        for (HidUsage usage : usagesOfKey(static_cast<uint16_t>(code))) {
            HidElement candidate = element(usage);
            bool seen = false;
            for (const HidElement &e : result) seen = seen || e.cookie == candidate.cookie;
            if (!seen) result.push_back(candidate);
        }
    }
    return result;
}

EvdevKeyBits EvdevDecoder::parseCapabilities(std::string_view text) {
    std::vector<unsigned long> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) ++at;
        size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
        if (end > at) {
            unsigned long word = 0;
            auto [ptr, error] = std::from_chars(text.data() + at, text.data() + end, word, 16);
            if (error != std::errc() || ptr != text.data() + end) return {};   // not a capability map
            words.push_back(word);
        }
        at = end;
    }
    EvdevKeyBits bits;
    constexpr size_t wordBits = sizeof(unsigned long) * CHAR_BIT;
    for (size_t i = 0; i < words.size(); ++i) {
        const unsigned long word = words[words.size() - 1 - i];   // the last word holds bit 0
        for (size_t b = 0; b < wordBits; ++b) {
            size_t code = i * wordBits + b;
            if (code < bits.size() && (word >> b) & 1UL) bits.set(code);
        }
    }
    return bits;
}

EvdevKeyBits EvdevDecoder::bitsFromBytes(const uint8_t *bytes, size_t size) {
    EvdevKeyBits bits;
    for (size_t code = 0; code < bits.size() && code / 8 < size; ++code) {
        if ((bytes[code / 8] >> (code % 8)) & 1) bits.set(code);
    }
    return bits;
}

void EvdevDecoder::reset() {
    pendingScan_.reset();
    dropping_ = false;
    resyncPending_ = false;
    resyncExpressed_.reset();
    held_.clear();
    lastElement_.clear();
}

std::optional<HidElement> EvdevDecoder::elementForKey(uint16_t code, bool release,
                                                      std::optional<uint32_t> scan) const {
    if (release) {
        if (auto found = held_.find(code); found != held_.end()) return found->second;
    }
    if (scan) return element(HidUsage{*scan >> 16, *scan & 0xFFFF});
    if (auto found = lastElement_.find(code); found != lastElement_.end()) return found->second;
    if (auto usage = usageOfKey(code)) return element(*usage);
    return std::nullopt;
}

void EvdevDecoder::feed(const input_event &event, std::vector<HidValue> &out) {
    if (event.type == EV_SYN) {
        if (event.code == SYN_DROPPED) {
            // Events up to the end of this frame are unreliable; the key state is read afterwards.
            dropping_ = true;
            if ((event.value & ~0xFFFF) == droppedWhileExpressed(0)) {
                resyncExpressed_ = static_cast<uint16_t>(event.value & 0xFFFF);
            }
        } else if (event.code == SYN_REPORT && dropping_) {
            dropping_ = false;
            resyncPending_ = true;
        }
        pendingScan_.reset();
        return;
    }
    if (dropping_) return;
    if (event.type == EV_MSC && event.code == MSC_SCAN) {
        pendingScan_ = static_cast<uint32_t>(event.value);
        return;
    }
    if (event.type != EV_KEY) return;
    std::optional<uint32_t> scan = pendingScan_;
    pendingScan_.reset();
    const bool expressed = event.value == expressedPressValue;
    if (event.value != 0 && event.value != 1 && !expressed) return;   // 2 is auto-repeat
    const bool pressed = event.value != 0;
    // After a resync the queue may still hold the press the key state showed, perhaps naming
    // another element; taking it would leave the resync's element held for good.
    if (pressed && held_.contains(event.code)) return;
    auto found = elementForKey(event.code, !pressed, scan);
    if (!found) return;
    if (pressed) held_[event.code] = *found;
    else held_.erase(event.code);
    lastElement_[event.code] = *found;
    out.push_back(HidValue{*found, pressed ? 1 : 0, expressed});
}

std::optional<EvdevDecoder::OnlyEdge> EvdevDecoder::onlyEdge(const input_event *events, size_t count) {
    if (count == 0 || events[count - 1].type != EV_SYN || events[count - 1].code != SYN_REPORT) return std::nullopt;
    std::optional<OnlyEdge> found;
    std::optional<uint32_t> scan;
    for (size_t i = 0; i < count; ++i) {
        const input_event &event = events[i];
        if (event.type == EV_SYN) {
            if (event.code == SYN_DROPPED) return std::nullopt;
            scan.reset();
        } else if (event.type == EV_MSC && event.code == MSC_SCAN) {
            scan = static_cast<uint32_t>(event.value);
        } else if (event.type == EV_KEY) {
            const std::optional<uint32_t> pressScan = scan;
            scan.reset();
            if (event.value == 2) continue;
            if ((event.value != 0 && event.value != 1) || found || !pressScan) return std::nullopt;
            found = OnlyEdge{i, HidUsage{*pressScan >> 16, *pressScan & 0xFFFF}, event.value == 1};
        }
    }
    return found;
}

void EvdevDecoder::resync(const EvdevKeyBits &down, std::vector<HidValue> &out) {
    resyncPending_ = false;
    const std::optional<uint16_t> expressed = std::exchange(resyncExpressed_, std::nullopt);
    for (auto it = held_.begin(); it != held_.end();) {
        if (down.test(it->first)) {
            ++it;
            continue;
        }
        out.push_back(HidValue{it->second, 0});
        it = held_.erase(it);
    }
    for (size_t code = 0; code < down.size(); ++code) {
        if (!down.test(code) || held_.contains(static_cast<uint16_t>(code))) continue;
        auto found = elementForKey(static_cast<uint16_t>(code), false, std::nullopt);
        if (!found) continue;
        held_[static_cast<uint16_t>(code)] = *found;
        lastElement_[static_cast<uint16_t>(code)] = *found;
        out.push_back(HidValue{*found, 1, expressed == code});
    }
}

} // namespace kestrovane::platform
