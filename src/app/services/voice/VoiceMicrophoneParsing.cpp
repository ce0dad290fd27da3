// The readers of the voice applications' settings contents; file and device access is in
// VoiceMicrophone.cpp.
#include "app/services/voice/VoiceMicrophone.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/KeyedArchive.h"

namespace kestrovane {

namespace {

using Json = nlohmann::json;
using platform::PropertyListValue;

// The result points into the parsed document and is valid only while that lives. A member of
// another type counts as absent.
const Json *objectMember(const Json &object, const char *name) {
    auto found = object.find(name);
    return found == object.end() || !found->is_object() ? nullptr : &*found;
}

// Base-128, least significant group first, at most 5 bytes; the fifth may not continue.
std::optional<uint64_t> readVarint(std::string_view bytes, size_t &position, size_t end) {
    // The bytes AC 02 give 0x2C plus 2 << 7, which is 44 + 256 = 300. Five groups of seven bits
    // can hold 35 bits, more than a 32-bit value could take. `position` moves past the bytes read,
    // also on failure.
    uint64_t value = 0;
    for (int index = 0; index < 5; ++index) {
        if (position >= end) {
            return std::nullopt;
        }
        auto byte = static_cast<uint8_t>(bytes[position++]);
        value |= static_cast<uint64_t>(byte & 0x7F) << (7 * index);
        if ((byte & 0x80) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

std::string_view trimSpacesAndTabs(std::string_view text) {
    while (!text.empty() && isSpaceOrTab(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpaceOrTab(text.back())) text.remove_suffix(1);
    return text;
}

// Lines split at every line break (LF, CR, CRLF, VT, FF, NEL, LS, PS), empty ones dropped.
std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    // The pieces are views into `text`, which must outlive them. "a\r\n\nb" gives "a" and "b".
    std::vector<std::string_view> lines;
    size_t start = 0;
    size_t i = 0;
    auto cut = [&](size_t breakLength) {
        if (i > start) {
            lines.push_back(text.substr(start, i - start));
        }
        i += breakLength;
        start = i;
    };
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r') {
            cut(i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1);
        } else if (c == '\n' || c == '\v' || c == '\f') {
            cut(1);
        } else if (text.compare(i, 2, "\xC2\x85") == 0) {
            // compare clamps its range to the end of the text, so a break sequence cut off there
            // does not match and nothing is read past the end.
            cut(2);
        } else if (text.compare(i, 3, "\xE2\x80\xA8") == 0 || text.compare(i, 3, "\xE2\x80\xA9") == 0) {
            cut(3);
        } else {
            ++i;
        }
    }
    if (text.size() > start) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

// At most two pieces around the first "=" that separates non-empty pieces; empty pieces are
// dropped and do not count as a split.
std::vector<std::string_view> splitAtFirstEquals(std::string_view line) {
    // "=a=b=c" gives "a" and "b=c": the leading "=" has nothing before it and is skipped, the next
    // one splits, and the rest stays whole. "a=" gives the single piece "a", which `codex` treats
    // as malformed.
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '=') {
            continue;
        }
        bool appended = i > start;
        if (appended) {
            pieces.push_back(line.substr(start, i - start));
        }
        start = i + 1;
        if (appended) {
            break;
        }
    }
    if (start < line.size()) {
        pieces.push_back(line.substr(start));
    }
    return pieces;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// An unmatched UID gives `unavailable` rather than nullopt, because a device is set even though it
// was not found. `read` decides whether that can be relied on.
std::optional<VoiceMicrophone> named(const std::string &uid, const VoiceMicrophone::DeviceName &deviceName) {
    if (auto name = deviceName(uid)) {
        return VoiceMicrophone::device(std::move(*name));
    }
    return VoiceMicrophone::unavailable();
}

} // namespace

std::optional<VoiceMicrophone> VoiceMicrophone::wisprFlow(std::string_view bytes,
                                                          const std::optional<std::string> &defaultName) {
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
    Json document = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    const Json *prefs = objectMember(document, "prefs");
    const Json *user = prefs != nullptr ? objectMember(*prefs, "user") : nullptr;
    if (user == nullptr) {
        return std::nullopt;
    }
    const Json *ranked = nullptr;
    if (auto list = user->find("rankedAudioDevices"); list != user->end() && list->is_array()) {
        // One entry that is no object, or one value that is no string, rejects the whole list. The
        // search below relies on this: get_ref would throw on a value that is not a string.
        bool allStringObjects = true;
        for (const Json &entry : *list) {
            if (!entry.is_object()) {
                allStringObjects = false;
                break;
            }
            for (const auto &[name, value] : entry.items()) {
                allStringObjects = allStringObjects && value.is_string();
            }
        }
        if (allStringObjects) {
            ranked = &*list;
        }
    }
    // A string here decides the result. An override of another type, such as null, counts as not
    // set and leads to the ranked list at the end.
    if (auto override = user->find("overrideAudioDeviceId"); override != user->end() && override->is_string()) {
        const auto &deviceID = override->get_ref<const std::string &>();
        // Tested before the list is needed, so the system default is recognised even when the
        // ranked list is missing or rejected.
        if (deviceID == "default") {
            return systemDefault(defaultName);
        }
        if (ranked == nullptr) {
            return std::nullopt;
        }
        // The list translates the identifier into a name. The first entry with the identifier
        // decides; if its name is missing or empty there is no result, even if a later entry
        // repeats the identifier.
        for (const Json &entry : *ranked) {
            auto id = entry.find("deviceId");
            if (id == entry.end() || id->get_ref<const std::string &>() != deviceID) {
                continue;
            }
            auto name = entry.find("name");
            if (name != entry.end() && !name->get_ref<const std::string &>().empty()) {
                return device(name->get<std::string>());
            }
            return std::nullopt;
        }
        return std::nullopt;
    }
    // With no override, a list with at least one entry means the application picks from it. An
    // empty list passes the checks above but says nothing.
    if (ranked != nullptr && !ranked->empty()) {
        return automatic();
    }
    return std::nullopt;
}

std::optional<VoiceMicrophone> VoiceMicrophone::superwhisper(const PropertyListValue::Dictionary &domain,
                                                             const std::optional<std::string> &defaultName,
                                                             const DeviceName &deviceName) {
    // A true flag wins over a selected device. A false one, a number other than 1 or a value of
    // another type falls through to selectedDeviceID.
    if (auto useDefault = domain.find("useDefaultAudioDevice"); useDefault != domain.end()) {
        // A stored number 1 reads as true, as the defaults system bridges it.
        const auto *flag = useDefault->second.as<bool>();
        const auto *integer = useDefault->second.as<int64_t>();
        const auto *real = useDefault->second.as<double>();
        if ((flag != nullptr && *flag) || (integer != nullptr && *integer == 1) || (real != nullptr && *real == 1.0)) {
            return systemDefault(defaultName);
        }
    }
    if (auto selected = domain.find("selectedDeviceID"); selected != domain.end()) {
        const auto *uid = selected->second.as<std::string>();
        // An empty identifier counts as no selection, not as a device that is missing.
        if (uid != nullptr && !uid->empty()) {
            return named(*uid, deviceName);
        }
    }
    return std::nullopt;
}

std::optional<VoiceMicrophone> VoiceMicrophone::doubao(std::string_view bytes, const DeviceName &deviceName) {
    if (bytes.size() < 4) {
        return std::nullopt;
    }
    uint64_t length = 0;
    // The first four bytes are a little-endian length, read from the highest byte down: 2C 01 00
    // 00 gives 0x012C, or 300.
    for (int i = 3; i >= 0; --i) {
        length = (length << 8) | static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
    }
    // The subtraction cannot wrap, since at least four bytes are present. Bytes beyond the stated
    // length are allowed and lie outside `end`, so they are ignored.
    if (length < 1 || length > bytes.size() - 4) {
        return std::nullopt;
    }
    const size_t end = static_cast<size_t>(length) + 4;
    size_t position = 4;
    // The value of this leading number is not used; it is read to move `position` to the first
    // record.
    if (!readVarint(bytes, position, end) || position >= end) {
        return std::nullopt;   // a cut or overlong header, or nothing after it
    }
    std::optional<std::string_view> archive;
    // Each record is a key length, the key, a value length and the value, so 01 "d" 03 "xyz"
    // stores "xyz" under "d". A malformed record discards the whole result, even if an archive was
    // already found.
    while (position < end) {
        auto keyLength = readVarint(bytes, position, end);
        // Lengths are compared with the bytes left instead of being added to `position`, which
        // stays at or below `end`, so neither side can wrap. A key must have at least one byte,
        // while a value may be empty.
        if (!keyLength || *keyLength < 1 || *keyLength > end - position) {
            return std::nullopt;
        }
        std::string_view key = bytes.substr(position, static_cast<size_t>(*keyLength));
        position += static_cast<size_t>(*keyLength);
        if (position >= end) {
            return std::nullopt;
        }
        auto valueLength = readVarint(bytes, position, end);
        if (!valueLength || *valueLength > end - position) {
            return std::nullopt;
        }
        std::string_view value = bytes.substr(position, static_cast<size_t>(*valueLength));
        position += static_cast<size_t>(*valueLength);
        // A later record with the same key replaces the earlier one, so the last decides. If that
        // one is empty, there is no result.
        if (key == "d") {
            archive = value;
        }
    }
    if (!archive || archive->empty()) {
        return std::nullopt;
    }
    auto settings = platform::decodeKeyedArchiveDictionary(*archive);
    if (!settings) {
        return std::nullopt;
    }
    auto selected = settings->find("selectedMicrophoneId");
    const auto *uid = selected != settings->end() ? selected->second.as<std::string>() : nullptr;
    if (uid == nullptr || uid->empty()) {
        return std::nullopt;
    }
    // This marker stands in the place of a device UID and must be caught before `named` would look
    // it up as one.
    if (*uid == "ime_auto_detect_microphone_id") {
        return automatic();
    }
    return named(*uid, deviceName);
}

std::optional<VoiceMicrophone> VoiceMicrophone::codex(std::string_view text,
                                                      const std::optional<std::string> &defaultName,
                                                      const HashResolver &resolve) {
    // Scans line by line for one key in one table instead of parsing the whole file, so errors
    // elsewhere in it do not matter.
    bool inDesktop = false;
    for (std::string_view line : nonEmptyLines(text)) {
        // Cuts at the first "#" without regard to quotes. The accepted values, "default" and
        // hexadecimal digits, contain none, so they are not shortened.
        if (size_t comment = line.find('#'); comment != std::string_view::npos) {
            line = line.substr(0, comment);
        }
        line = trimSpacesAndTabs(line);
        if (line.starts_with("[")) {
            // Any other header ends the table, including a subtable such as "[desktop.x]".
            inDesktop = line == "[desktop]";
            continue;
        }
        if (!inDesktop) {
            continue;
        }
        auto pieces = splitAtFirstEquals(line);
        if (pieces.empty() || trimSpacesAndTabs(pieces[0]) != "microphoneInputDeviceId") {
            continue;
        }
        // The first line with the key decides, even when it is malformed.
        if (pieces.size() != 2) {
            return std::nullopt;
        }
        std::string_view quoted = trimSpacesAndTabs(pieces[1]);
        // The length test comes first because a lone quote is both front and back, and size minus
        // 2 would wrap below.
        if (quoted.size() < 2 || (quoted.front() != '"' && quoted.front() != '\'') ||
            quoted.back() != quoted.front()) {
            return std::nullopt;
        }
        std::string_view value = quoted.substr(1, quoted.size() - 2);
        if (value == "default") {
            return systemDefault(defaultName);
        }
        // This is the form codexDeviceID produces: 32 bytes as 64 digits. Other text is not
        // understood and gives no result.
        if (value.size() == 64 && std::all_of(value.begin(), value.end(), isHexDigit)) {
            return resolve(value);
        }
        return std::nullopt;
    }
    // Reached when no [desktop] table holds the key, which includes empty text.
    return automatic();
}

} // namespace kestrovane
