// Evidence, naming and ordering of remote candidates, and the scan and attempt states a
// central's manager state leads to.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/services/bluetooth/BluetoothDiscoverySnapshot.h"

namespace kestrovane {

namespace {

// A decoded character with its byte range in the source text, so that trimming can cut the
// original bytes without encoding anything again.
struct CodePoint {
    uint32_t value;
    size_t start;
    size_t length;
};

// Decodes UTF-8; a byte that starts no valid sequence stands for itself and is never trimmed.
std::vector<CodePoint> codePoints(std::string_view text) {
    std::vector<CodePoint> result;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the sequence length, and 0 marks a byte that cannot
        // lead. The mask on the next line keeps the payload bits. For the bytes E4 B8 AD the
        // length is 3 and the mask 0x0F, so the value grows from 4 to 0x138 to 0x4E2D.
        size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        uint32_t value = length == 1 ? lead : length == 0 ? 0 : lead & (0x7Fu >> length);
        // A sequence cut off by the end of the text is invalid, and the loop then reads no byte
        // beyond it.
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            value = (value << 6) | (next & 0x3Fu);
        }
        if (!valid) {
            // U+FFFD is in neither trimming set, so the byte survives. Advancing by one byte lets
            // a valid sequence start right after it.
            result.push_back({0xFFFD, i, 1});
            ++i;
            continue;
        }
        result.push_back({value, i, length});
        i += length;
    }
    return result;
}

bool isWhiteSpaceOrNewline(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Besides the control characters proper this covers invisible ones such as the soft hyphen,
// zero-width characters, direction marks and the byte order mark, which would make a name look
// blank or padded.
bool isControl(uint32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

// Cuts at both ends only and leaves the inside untouched. It works on code points because bytes
// such as 0x85 and 0xA0 also occur inside longer UTF-8 sequences, where they are not white space.
std::string trimmed(std::string_view text, bool controlsToo) {
    const auto points = codePoints(text);
    auto trimmable = [&](const CodePoint &point) {
        return isWhiteSpaceOrNewline(point.value) || (controlsToo && isControl(point.value));
    };
    size_t begin = 0;
    size_t end = points.size();
    while (begin < end && trimmable(points[begin])) ++begin;
    while (end > begin && trimmable(points[end - 1])) --end;
    // With nothing left, points[begin] would lie outside the vector or name a trimmed character.
    if (begin == end) return {};
    const size_t first = points[begin].start;
    const size_t last = points[end - 1].start + points[end - 1].length;
    return std::string(text.substr(first, last - first));
}

// A list that was not advertised counts as not containing the identifier.
bool containsUUID(const std::optional<std::vector<platform::BluetoothUUID>> &list, const platform::BluetoothUUID &uuid) {
    return list && std::ranges::find(*list, uuid) != list->end();
}

// Lower ranks are verified first. Both kinds of name evidence tie at 0, leaving signal strength to
// decide between them.
int rank(BluetoothCandidate::Evidence evidence) {
    switch (evidence) {
    case BluetoothCandidate::Evidence::remoteName:
    case BluetoothCandidate::Evidence::knownName:
        return 0;
    case BluetoothCandidate::Evidence::applePairing:
        return 1;
    case BluetoothCandidate::Evidence::appleHID:
        return 2;
    }
    // Reached only by a value outside the enumerators.
    return 2;
}

// Both callers deal with unknown, resetting and poweredOn themselves and ask only for the
// remaining states.
LocalizedMessage managerStateMessage(platform::BluetoothManagerState managerState) {
    switch (managerState) {
    case platform::BluetoothManagerState::unsupported:
        return msg("此 Mac 无法使用低功耗蓝牙扫描，请前往系统蓝牙设置配对。");
    case platform::BluetoothManagerState::unauthorized:
        return msg("未获蓝牙权限，请在系统设置的“隐私与安全性 → 蓝牙”中允许 Kestrovane 后重试。");
    case platform::BluetoothManagerState::poweredOff:
        return msg("蓝牙已关闭，请打开蓝牙后重新扫描。");
    default:
        return msg("蓝牙暂不可用，请稍后重试。");
    }
}

} // namespace

std::optional<std::string> BluetoothCandidate::resolveName(const std::optional<std::string> &peripheral,
                                                           const std::optional<std::string> &advertised,
                                                           const std::optional<std::string> &previous) {
    // The order is the preference. A name that trims to nothing counts as absent: with "  " from
    // the peripheral and "Remote" advertised, the result is "Remote".
    for (const auto *name : {&peripheral, &advertised, &previous}) {
        if (!*name) continue;
        std::string text = trimmed(**name, true);
        if (!text.empty()) return text;
    }
    return std::nullopt;
}

std::optional<BluetoothCandidate::Evidence> BluetoothCandidate::match(const std::string &name,
                                                                      const platform::BluetoothAdvertisement &advertisement,
                                                                      const std::set<std::string> &knownNames) {
    std::string key = trimmed(name, false);
    // Lowers ASCII letters only, which leaves UTF-8 bytes intact and does not depend on the
    // locale.
    std::ranges::transform(key, key.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (key == "siri remote" || key == "apple tv remote") return Evidence::remoteName;
    if (!key.empty() && knownNames.contains(name)) return Evidence::knownName;

    const auto &data = advertisement.manufacturerData;
    // Manufacturer data starts with the company identifier, low byte first, so 4C 00 reads as
    // 0x004C. The size test guards both accesses.
    const bool apple = data && data->size() >= 2 && (*data)[0] == 0x4C && (*data)[1] == 0x00;
    if (apple && data->size() >= 4 && (*data)[2] == 0x07 && (*data)[3] == 0x0D) return Evidence::applePairing;
    // Another company's data means another company's device, whatever it advertises.
    if (data && !data->empty() && !apple) return std::nullopt;
    // Reached with Apple data that did not match above, with empty data and with none, so the
    // advertised services decide these cases.
    const platform::BluetoothUUID hid("1812");
    if (containsUUID(advertisement.serviceUUIDs, hid) || containsUUID(advertisement.overflowServiceUUIDs, hid)) {
        return Evidence::appleHID;
    }
    return std::nullopt;
}

// Stronger signals come first: -50 before -70. A missing strength counts as -128, below the lowest
// valid reading of -127, and so sorts last. Comparing identifiers on a tie gives equally strong
// devices a fixed order.
bool BluetoothCandidate::displaysBefore(const BluetoothCandidate &a, const BluetoothCandidate &b) {
    const int left = a.rssi.value_or(-128);
    const int right = b.rssi.value_or(-128);
    if (left != right) return left > right;
    return a.id < b.id;
}

// Evidence outweighs signal strength: a device matched by name at -80 is verified before an
// appleHID one at -40, since rank 0 precedes rank 2.
bool BluetoothCandidate::verifiesBefore(const BluetoothCandidate &a, const BluetoothCandidate &b) {
    const int left = rank(a.evidence);
    const int right = rank(b.evidence);
    if (left != right) return left < right;
    return displaysBefore(a, b);
}

// The limit is inclusive, and a lastSeen later than now also counts as fresh because the
// difference is negative.
bool BluetoothCandidate::isFresh(BluetoothDate now) const { return now - lastSeen <= BluetoothDiscoverySnapshot::freshness; }

BluetoothScanState BluetoothScanState::fromManagerState(platform::BluetoothManagerState managerState) {
    switch (managerState) {
    case platform::BluetoothManagerState::unknown:
    case platform::BluetoothManagerState::resetting:
        // These two states may still turn into poweredOn, so the scan counts as starting and
        // carries no reason.
        return starting;
    case platform::BluetoothManagerState::poweredOn:
        return scanning;
    default:
        return unavailableBecause(managerStateMessage(managerState));
    }
}

// Powered on leaves the attempt as it is. Unknown and resetting fail it only if there is a
// peripheral whose connection could break, while the remaining states fail it in either case with
// the message that the scan state would carry.
void BluetoothConnectionAttempt::receiveManagerState(platform::BluetoothManagerState managerState, bool hasPeripheral) {
    switch (managerState) {
    case platform::BluetoothManagerState::poweredOn:
        return;
    case platform::BluetoothManagerState::unknown:
    case platform::BluetoothManagerState::resetting:
        if (hasPeripheral) state = BluetoothConnectionState::failedBecause(msg("蓝牙连接已中断，请重新扫描后再连接。"));
        return;
    default:
        state = BluetoothConnectionState::failedBecause(managerStateMessage(managerState));
        return;
    }
}

} // namespace kestrovane
