/*
 * Maps vendor and product numbers to a remote model and its generation, and decodes the raw values
 * that a Bluetooth Device Information service returns. A characteristic arrives with its UUID,
 * which is shortened to four digits and selects either the PnP decoder or the text decoder. Text
 * must be valid UTF-8 before it is trimmed, because the trimming steps read whole code points
 * without bounds checks of their own.
 */
#include "app/services/remote/SiriRemoteIdentity.h"

#include <algorithm>
#include <cctype>

namespace kestrovane {

using Generation = SiriRemoteIdentity::Generation;
using Model = SiriRemoteIdentity::Model;

std::optional<Generation> Generation::fromRawValue(std::string_view raw) {
    // Searches through rawValue, so both directions share one set of names. Matching is
    // case-sensitive, and a new value must be added to this list as well.
    for (Value value : {first, second, third}) {
        if (Generation(value).rawValue() == raw) return Generation(value);
    }
    return std::nullopt;
}

std::string_view Generation::rawValue() const {
    switch (value_) {
    case first: return "first";
    case second: return "second";
    case third: return "third";
    }
    return "";
}

std::optional<Model> Model::fromRawValue(std::string_view raw) {
    for (Value value : {a1513, a1962, a2540, a2854}) {
        if (Model(value).rawValue() == raw) return Model(value);
    }
    return std::nullopt;
}

std::string_view Model::rawValue() const {
    switch (value_) {
    case a1513: return "A1513";
    case a1962: return "A1962";
    case a2540: return "A2540";
    case a2854: return "A2854";
    }
    return "";
}

// Two models belong to the first generation, so a generation cannot be turned back into a model.
Generation Model::generation() const {
    switch (value_) {
    case a1513:
    case a1962: return Generation::first;
    case a2540: return Generation::second;
    case a2854: return Generation::third;
    }
    return Generation::first;
}

// The source says which registry the vendor number comes from, so the pair is checked together.
// Product 789 appears under both sources and gives the same model.
std::optional<Model> SiriRemoteIdentity::model(int64_t source, int64_t vendor, int64_t product) {
    if (source == 2) {
        return vendor == 1452 && product == 789 ? std::optional<Model>(Model::a2854) : std::nullopt;
    }
    if (source != 1 || vendor != 76) return std::nullopt;
    switch (product) {
    case 614: return Model::a1513;
    case 621: return Model::a1962;
    case 788: return Model::a2540;
    case 789: return Model::a2854;
    default: return std::nullopt;
    }
}

// The bytes 01 4C 00 15 03 00 01 give source 1, vendor 76, product 789 and version 256. Unknown
// vendors and products are decoded too; judging them is left to model.
std::optional<SiriRemoteIdentity> SiriRemoteIdentity::fromPnpID(std::span<const uint8_t> pnpID) {
    if (pnpID.size() != 7 || (pnpID[0] != 1 && pnpID[0] != 2)) return std::nullopt;
    auto le16 = [&](size_t at) {
        return static_cast<uint16_t>(pnpID[at] | (pnpID[at + 1] << 8));
    };
    return SiriRemoteIdentity{pnpID[0], le16(1), le16(3), le16(5)};
}

namespace {

// The 16-bit short form of a Bluetooth SIG UUID, upper-case; other UUIDs come back upper-cased.
std::string shortUUID(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    constexpr std::string_view baseSuffix = "-0000-1000-8000-00805F9B34FB";
    // "00002a50-0000-1000-8000-00805f9b34fb" becomes "2A50". The leading zeros are required, since
    // cutting them from a larger 32-bit value would make it look like a different short UUID.
    if (upper.size() == 36 && upper.ends_with(baseSuffix) && upper.starts_with("0000")) {
        return upper.substr(4, 4);
    }
    if (upper.size() == 8 && upper.starts_with("0000")) return upper.substr(4);
    return upper;
}

// Accepts empty text. The lead byte gives the number of continuation bytes and the first bits of
// the code point; each continuation byte adds six more.
bool validUTF8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t extra;
        uint32_t codePoint;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { extra = 1; codePoint = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; codePoint = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; codePoint = c & 0x07; }
        else return false;
        // The last byte needed is at i + extra, so a sequence cut off by the end is refused before
        // it is read.
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        // The table is indexed by the number of extra bytes. C0 80 decodes to 0, below the 0x80
        // that two bytes must reach, and is refused.
        if (codePoint < minimum[extra] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// White space, newlines and control characters, including the Unicode ones a device may send.
bool trimmable(uint32_t c) {
    return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Length in bytes of the code point starting at `text[at]` (text is valid UTF-8).
size_t sequenceLength(unsigned char lead) {
    return lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
}

uint32_t decodeAt(std::string_view text, size_t at, size_t length) {
    auto lead = static_cast<unsigned char>(text[at]);
    // The shift leaves the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3, 0x07 for
    // 4.
    uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    return c;
}

// Gives none for invalid UTF-8 and for text with nothing left after trimming. Zero bytes count as
// trimmable, so padding at either end disappears while inner ones stay.
std::optional<std::string> characteristicText(std::span<const uint8_t> data) {
    std::string_view text(reinterpret_cast<const char *>(data.data()), data.size());
    if (!validUTF8(text)) return std::nullopt;
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end) {
        size_t length = sequenceLength(static_cast<unsigned char>(text[begin]));
        if (!trimmable(decodeAt(text, begin, length))) break;
        begin += length;
    }
    while (end > begin) {
        // Steps back over continuation bytes to the lead byte, so that E3 80 80, the wide space
        // U+3000, is tested and removed as one character.
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (!trimmable(decodeAt(text, start, end - start))) break;
        end = start;
    }
    if (begin == end) return std::nullopt;
    return std::string(text.substr(begin, end - begin));
}

} // namespace

// A value that cannot be decoded replaces an earlier one with none, so each field reflects the
// latest reading.
void BluetoothDeviceInformation::receive(std::string_view uuid, std::span<const uint8_t> data) {
    std::string characteristic = shortUUID(uuid);
    if (characteristic == "2A50") {
        identity = SiriRemoteIdentity::fromPnpID(data);
    } else if (characteristic == "2A24") {
        modelNumber = characteristicText(data);
    } else if (characteristic == "2A25") {
        serialNumber = characteristicText(data);
    }
}

} // namespace kestrovane
