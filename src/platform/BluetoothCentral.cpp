/*
 * Converts peripheral identifiers between 16 bytes and hyphenated hexadecimal, and normalises GATT
 * UUID text so that equal UUIDs compare equal as strings. The identifier's writer places hyphens
 * by byte index and its parser by character index, so the two layouts must change together.
 */
#include "platform/BluetoothCentral.h"

#include <cctype>

namespace kestrovane::platform {

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool isHyphenPosition(size_t index) { return index == 8 || index == 13 || index == 18 || index == 23; }

} // namespace

std::string BluetoothPeripheralID::text() const {
    std::string result;
    result.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) result.push_back('-');
        result.push_back(hexDigits[bytes[i] >> 4]);
        result.push_back(hexDigits[bytes[i] & 0x0F]);
    }
    return result;
}

std::optional<BluetoothPeripheralID> BluetoothPeripheralID::fromText(std::string_view text) {
    // This length also bounds the writes below: 36 characters less 4 hyphens leave 32 digits,
    // exactly 16 bytes.
    if (text.size() != 36) return std::nullopt;
    BluetoothPeripheralID id;
    size_t byte = 0;
    for (size_t i = 0; i < text.size();) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        if (high < 0 || low < 0 || isHyphenPosition(i + 1)) return std::nullopt;
        id.bytes[byte++] = static_cast<uint8_t>(high * 16 + low);
        i += 2;
    }
    return id;
}

BluetoothUUID::BluetoothUUID(std::string_view text) {
    text_.reserve(text.size());
    // The unsigned char cast is needed because std::toupper is undefined for negative values other
    // than EOF.
    for (char c : text) text_.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    // The SIG base UUID 0000xxxx-0000-1000-8000-00805F9B34FB has the 16-bit short form xxxx.
    constexpr std::string_view baseSuffix = "-0000-1000-8000-00805F9B34FB";
    // The leading zeros are required: 1234180A on the same base keeps its full text, since
    // shortening it to 180A would merge two different UUIDs.
    if (text_.size() == 36 && text_.starts_with("0000") && std::string_view(text_).substr(8) == baseSuffix) {
        text_ = text_.substr(4, 4);
    }
}

} // namespace kestrovane::platform
