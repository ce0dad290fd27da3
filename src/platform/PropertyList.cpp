/*
 * Turns the bytes of a property list, XML or binary, into a tree of PropertyListValue.
 * parsePropertyList looks at the leading bytes and hands the input to one of two recursive
 * readers, each built for a single parse and keeping its progress in its fields. A value that
 * cannot be read makes the whole parse return none, so callers do not see a partial tree. Both
 * readers share the nesting limit and the budget type, which is charged as values are built.
 */
#include "platform/PropertyList.h"

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kestrovane::platform {

// Can be called on a value of any kind: one that is not a dictionary gives null, just like a
// missing key, so lookups can be chained with a single null test each. The pointer refers into
// this value and is good only while the dictionary keeps that entry.
const PropertyListValue *PropertyListValue::member(std::string_view key) const {
    const auto *dictionary = as<Dictionary>();
    if (dictionary == nullptr) {
        return nullptr;
    }
    auto found = dictionary->find(key);
    return found == dictionary->end() ? nullptr : &found->second;
}

namespace {

// Bounds the recursion, and so the stack, in both readers. The root is at depth 0. In a binary
// list this also ends cycles: an array that contains itself fails on reaching depth 257.
constexpr int maximumDepth = 256;
// What one value counts for besides its bytes: roughly what it occupies in memory.
constexpr uint64_t valueOverhead = 64;
// Far beyond any real settings file, and small enough that a hostile one cannot exhaust memory:
// a binary list's shared references would otherwise copy one large object many times over.
constexpr uint64_t maximumDecodedSize = uint64_t{16} << 20;

// Counts what a reader builds; false once the total passes the cap.
class DecodeBudget {
public:
    // The size is clamped before it is added, so a huge length read from the input cannot wrap the
    // total back below the cap. Exactly 16 MiB still passes; one byte more fails.
    bool spend(uint64_t size) {
        spent_ += size < maximumDecodedSize ? size : maximumDecodedSize;
        return spent_ <= maximumDecodedSize;
    }

private:
    uint64_t spent_ = 0;
};

// Expects a code point up to 0x10FFFF that is not a surrogate; both callers rule out the rest
// first. The leading byte tells the length and each further byte carries six bits: 0xE9 becomes C3
// A9, and 0x20AC becomes E2 82 AC.
void appendUTF8(std::string &out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Each character adds six bits, and a byte is written as soon as eight are waiting. '=' and white
// space are skipped, and bits left over at the end are dropped: "TWE=" holds 18 bits, which give
// "Ma" and two spare bits. Any other character fails the whole text.
std::optional<std::string> decodeBase64(std::string_view text) {
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        else if (c >= '0' && c <= '9') value = c - '0' + 52;
        else if (c == '+') value = 62;
        else if (c == '/') value = 63;
        else if (c == '=' || c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        else return std::nullopt;
        // No more than 12 bits are ever pending, so whatever shifts out of the top has already
        // been written.
        buffer = (buffer << 6) | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

// A cursor over the text: pos_ moves forward as methods consume input and is not restored after a
// failure, so a failed step has to end the parse. pos_ must stay at or below the text's size,
// because substr throws beyond it.
class XMLReader {
public:
    explicit XMLReader(std::string_view text) : text_(text) {}

    std::optional<PropertyListValue> document() {
        skipMisc();
        if (!consume("<plist")) {
            return std::nullopt;
        }
        if (!skipAttributes()) {
            return std::nullopt;
        }
        // A self-closed plist has no root value to return. An empty pair of tags fails a little
        // later, when value() finds a closing tag.
        if (selfClosed_) {
            return std::nullopt;
        }
        skipMisc();
        auto root = value(0);
        if (!root) {
            return std::nullopt;
        }
        skipMisc();
        if (!consume("</plist>")) {
            return std::nullopt;
        }
        skipMisc();
        // Exactly one root is accepted, with nothing but skippable text after the closing tag.
        return pos_ == text_.size() ? root : std::nullopt;
    }

private:
    // Moves past the token if it comes next, otherwise leaves the position alone, so a caller may
    // try another token.
    bool consume(std::string_view token) {
        if (text_.substr(pos_, token.size()) == token) {
            pos_ += token.size();
            return true;
        }
        return false;
    }

    void skipSpace() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    // White space, comments, the XML declaration and the document type.
    void skipMisc() {
        // Loops because these items may follow one another in any number and order.
        for (;;) {
            skipSpace();
            if (text_.substr(pos_, 3) == "\xEF\xBB\xBF") {
                pos_ += 3;
                continue;
            }
            std::string_view end;
            // Must be tested before the shorter "<!", which ends at the first '>'. A comment such
            // as "<!-- a > b -->" would otherwise stop in the middle.
            if (text_.substr(pos_, 4) == "<!--") {
                end = "-->";
            } else if (text_.substr(pos_, 2) == "<?" || text_.substr(pos_, 2) == "<!") {
                end = ">";
            } else {
                return;
            }
            size_t found = text_.find(end, pos_ + 2);
            // With no terminator the position jumps to the end of the text, where a step that
            // still expects a tag fails.
            if (found == std::string_view::npos) {
                pos_ = text_.size();
                return;
            }
            pos_ = found + end.size();
        }
    }

    // After a tag's name: skips attributes up to ">" or "/>".
    bool skipAttributes() {
        char quote = 0;
        while (pos_ < text_.size()) {
            char c = text_[pos_++];
            // Inside quotes a '>' is part of the attribute's value and does not end the tag.
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                // pos_ is already past the '>', so the character before it is at pos_ - 2. The
                // flag describes the latest tag only.
                selfClosed_ = pos_ >= 2 && text_[pos_ - 2] == '/';
                return true;
            } else if (c == '<') {
                return false;
            }
        }
        return false;
    }

    // Reads "<name" + attributes; the name ends at space, '/' or '>'.
    std::optional<std::string_view> openTag() {
        if (!consume("<")) {
            return std::nullopt;
        }
        // The name is a view into the input, not a copy. For a closing tag the scan stops at once
        // on '/', leaving the name empty, so "</dict>" found where an opening tag is due gives
        // none.
        size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != ' ' && text_[pos_] != '>' && text_[pos_] != '/' &&
               text_[pos_] != '\t' && text_[pos_] != '\n' && text_[pos_] != '\r') {
            ++pos_;
        }
        std::string_view name = text_.substr(start, pos_ - start);
        if (name.empty() || name[0] == '/' || !skipAttributes()) {
            return std::nullopt;
        }
        return name;
    }

    bool closeTag(std::string_view name) {
        if (!consume("</") || !consume(name)) {
            return false;
        }
        skipSpace();
        // Demanding '>' here also rejects longer names: for "dict", "</dict >" passes but
        // "</dictionary>" does not.
        return consume(">");
    }

    // Character data up to the closing tag, with entities and CDATA resolved.
    std::optional<std::string> textUntil(std::string_view name) {
        std::string out;
        for (;;) {
            if (pos_ >= text_.size()) {
                return std::nullopt;
            }
            if (text_.substr(pos_, 9) == "<![CDATA[") {
                size_t end = text_.find("]]>", pos_ + 9);
                if (end == std::string_view::npos) return std::nullopt;
                // CDATA is copied as it stands, so "&lt;" inside it stays four characters.
                out.append(text_.substr(pos_ + 9, end - pos_ - 9));
                pos_ = end + 3;
                continue;
            }
            if (text_.substr(pos_, 4) == "<!--") {
                size_t end = text_.find("-->", pos_ + 4);
                if (end == std::string_view::npos) return std::nullopt;
                pos_ = end + 3;
                continue;
            }
            char c = text_[pos_];
            if (c == '<') {
                // Any other '<' has to begin the matching closing tag; an element nested in text
                // fails.
                return closeTag(name) ? std::optional(out) : std::nullopt;
            }
            if (c == '&') {
                size_t end = text_.find(';', pos_);
                // A ';' more than 12 characters on is not taken as this entity's end, so a bare
                // '&' in running text fails.
                if (end == std::string_view::npos || end - pos_ > 12) return std::nullopt;
                std::string_view entity = text_.substr(pos_ + 1, end - pos_ - 1);
                if (entity == "lt") out += '<';
                else if (entity == "gt") out += '>';
                else if (entity == "amp") out += '&';
                else if (entity == "quot") out += '"';
                else if (entity == "apos") out += '\'';
                else if (entity.size() > 1 && entity[0] == '#') {
                    // Both "&#233;" and "&#xE9;" yield code 0xE9, which is appended as two bytes.
                    bool hex = entity[1] == 'x';
                    std::string digits(entity.substr(hex ? 2 : 1));
                    if (digits.empty()) return std::nullopt;
                    char *stop = nullptr;
                    unsigned long code = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
                    // The stop test catches stray characters, as in "&#12a;". Surrogates are not
                    // characters on their own and have no valid UTF-8 form.
                    if (*stop != '\0' || code == 0 || code > 0x10FFFF ||
                        (code >= 0xD800 && code <= 0xDFFF)) {
                        return std::nullopt;
                    }
                    appendUTF8(out, static_cast<uint32_t>(code));
                } else {
                    return std::nullopt;
                }
                pos_ = end + 1;
                continue;
            }
            out += c;
            ++pos_;
        }
    }

    // Reads one element, from its opening tag through its closing tag, and calls itself for the
    // contents of dictionaries and arrays. The fixed cost is charged before anything is read, so
    // even tiny elements count.
    std::optional<PropertyListValue> value(int depth) {
        if (depth > maximumDepth || !budget_.spend(valueOverhead)) {
            return std::nullopt;
        }
        auto name = openTag();
        if (!name) {
            return std::nullopt;
        }
        // Copied now, because reading any nested tag overwrites selfClosed_.
        bool empty = selfClosed_;
        if (*name == "true" || *name == "false") {
            if (!empty && !closeTag(*name)) return std::nullopt;
            return PropertyListValue(*name == "true");
        }
        if (*name == "dict") {
            PropertyListValue::Dictionary dictionary;
            if (empty) return PropertyListValue(std::move(dictionary));
            for (;;) {
                skipMisc();
                if (text_.substr(pos_, 2) == "</") {
                    if (!closeTag("dict")) return std::nullopt;
                    break;
                }
                auto keyTag = openTag();
                if (!keyTag || *keyTag != "key") return std::nullopt;
                std::optional<std::string> key = selfClosed_ ? std::optional<std::string>("") : textUntil("key");
                // The key is charged here; its value is charged by the nested call.
                if (!key || !budget_.spend(valueOverhead + key->size())) return std::nullopt;
                skipMisc();
                auto member = value(depth + 1);
                if (!member) return std::nullopt;
                // When a key appears twice, the later value wins.
                dictionary.insert_or_assign(std::move(*key), std::move(*member));
            }
            // A keyed archive's object reference.
            if (dictionary.size() == 1) {
                // An integer 5 under "CF$UID" becomes UID 5. A negative number, a value of another
                // type or a second key leaves it an ordinary dictionary.
                if (const auto *index = dictionary.begin()->second.as<int64_t>();
                    index != nullptr && dictionary.begin()->first == "CF$UID" && *index >= 0) {
                    return PropertyListValue(PropertyListValue::UID{static_cast<uint64_t>(*index)});
                }
            }
            return PropertyListValue(std::move(dictionary));
        }
        if (*name == "array") {
            PropertyListValue::Array array;
            if (empty) return PropertyListValue(std::move(array));
            for (;;) {
                skipMisc();
                if (text_.substr(pos_, 2) == "</") {
                    if (!closeTag("array")) return std::nullopt;
                    break;
                }
                auto element = value(depth + 1);
                if (!element) return std::nullopt;
                array.push_back(std::move(*element));
            }
            return PropertyListValue(std::move(array));
        }
        // The remaining elements all hold plain text, so it is read before the name is examined.
        // An unknown name gets this far too and ends in none below.
        std::optional<std::string> content = empty ? std::optional<std::string>("") : textUntil(*name);
        if (!content || !budget_.spend(content->size())) {
            return std::nullopt;
        }
        if (*name == "string") {
            return PropertyListValue(std::move(*content));
        }
        if (*name == "data") {
            auto bytes = decodeBase64(*content);
            if (!bytes) return std::nullopt;
            return PropertyListValue(PropertyListValue::Data{std::move(*bytes)});
        }
        if (*name == "date") {
            // The date stays as the text found in the file and is not checked.
            return PropertyListValue(PropertyListValue::Date{std::move(*content)});
        }
        // Trailing white space would otherwise make the stop tests below reject a number such as
        // "5\n".
        std::string trimmed = *content;
        while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\n' ||
                                    trimmed.back() == '\t' || trimmed.back() == '\r')) {
            trimmed.pop_back();
        }
        size_t lead = trimmed.find_first_not_of(" \t\r\n");
        trimmed.erase(0, lead == std::string::npos ? trimmed.size() : lead);
        // Without this test an empty element would read as 0, since strtoll stops at the end of an
        // empty string with no error.
        if (trimmed.empty()) {
            return std::nullopt;
        }
        char *stop = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
        // reject a good number.
        errno = 0;
        if (*name == "integer") {
            // The base is given explicitly so that a leading zero does not mean octal: "010" is
            // 10.
            bool hex = trimmed.starts_with("0x") || trimmed.starts_with("0X");
            long long number = std::strtoll(trimmed.c_str(), &stop, hex ? 16 : 10);
            if (*stop != '\0' || errno == ERANGE) return std::nullopt;
            return PropertyListValue(static_cast<int64_t>(number));
        }
        if (*name == "real") {
            double number = std::strtod(trimmed.c_str(), &stop);
            if (*stop != '\0') return std::nullopt;
            return PropertyListValue(number);
        }
        return std::nullopt;
    }

    std::string_view text_;
    size_t pos_ = 0;
    bool selfClosed_ = false;
    DecodeBudget budget_;
};

} // namespace

std::optional<PropertyListValue> parseXMLPropertyList(std::string_view bytes) {
    return XMLReader(bytes).document();
}

} // namespace kestrovane::platform

namespace kestrovane::platform {

namespace {

// Works on a header, the objects, a table of their offsets and a 32-byte trailer. Objects refer to
// each other by index: the table turns an index into an offset, and object() decodes what is
// there. document() must check the trailer first, because the other methods rely on the widths,
// count and table position it stores.
class BinaryReader {
public:
    explicit BinaryReader(std::string_view bytes) : bytes_(bytes) {}

    std::optional<PropertyListValue> document() {
        // The smallest size that holds header and trailer, so the trailer can be read without
        // further checks.
        if (bytes_.size() < 8 + 32 || bytes_.substr(0, 8) != "bplist00") {
            return std::nullopt;
        }
        size_t trailer = bytes_.size() - 32;
        offsetSize_ = byte(trailer + 6);
        referenceSize_ = byte(trailer + 7);
        uint64_t objectCount = bigEndian(trailer + 8, 8);
        uint64_t top = bigEndian(trailer + 16, 8);
        uint64_t tableOffset = bigEndian(trailer + 24, 8);
        // The order matters: the width is known to be nonzero before the division, and the table
        // to lie before the trailer before the subtraction. With a trailer at 68, a table at 60
        // and one-byte offsets, at most 8 objects are accepted. Dividing avoids a product that
        // could overflow.
        if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8 ||
            objectCount == 0 || top >= objectCount || tableOffset < 8 || tableOffset >= trailer ||
            objectCount > (trailer - tableOffset) / offsetSize_) {
            return std::nullopt;
        }
        objectCount_ = objectCount;
        tableOffset_ = static_cast<size_t>(tableOffset);
        return object(top, 0);
    }

private:
    // Shared objects may be referenced many times and each reference decodes a copy: the count
    // bounds the work, the budget the memory, on hostile input.
    static constexpr uint64_t maximumObjects = 1'000'000;

    uint8_t byte(size_t at) const { return static_cast<uint8_t>(bytes_[at]); }

    // Does no bounds check; callers make sure the bytes exist. The width must be at most 8, or the
    // leading bytes shift out. The bytes 01 2C read as 300.
    uint64_t bigEndian(size_t at, size_t width) const {
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i) {
            value = (value << 8) | byte(at + i);
        }
        return value;
    }

    // The object data must lie between the header and the offset table.
    bool fits(size_t at, uint64_t length) const { return at <= tableOffset_ && length <= tableOffset_ - at; }

    // The element count of a marker's low nibble, or the integer object that follows it.
    std::optional<uint64_t> count(uint8_t info, size_t &at) const {
        if (info != 0x0F) {
            return info;
        }
        if (!fits(at, 1)) return std::nullopt;
        uint8_t marker = byte(at++);
        // Only integer markers of 1, 2, 4 or 8 bytes are accepted. A string starting 5F 10 14 has
        // 20 characters, and `at` ends on the first of them.
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) return std::nullopt;
        size_t width = size_t{1} << (marker & 0x0F);
        if (!fits(at, width)) return std::nullopt;
        uint64_t value = bigEndian(at, width);
        at += width;
        return value;
    }

    std::optional<uint64_t> reference(size_t at) const {
        if (!fits(at, referenceSize_)) return std::nullopt;
        uint64_t index = bigEndian(at, referenceSize_);
        // An index that passes here always has an entry in the offset table, so object() looks it
        // up unchecked.
        return index < objectCount_ ? std::optional(index) : std::nullopt;
    }

    // Decodes one object and everything below it. Nothing is cached: an object referenced twice is
    // decoded, counted and charged twice.
    std::optional<PropertyListValue> object(uint64_t index, int depth) {
        if (depth > maximumDepth || ++decoded_ > maximumObjects || !budget_.spend(valueOverhead)) {
            return std::nullopt;
        }
        uint64_t offset = bigEndian(tableOffset_ + static_cast<size_t>(index) * offsetSize_, offsetSize_);
        // Keeps the marker byte inside the object area, so it can be read before any call to
        // fits().
        if (offset < 8 || offset >= tableOffset_) {
            return std::nullopt;
        }
        size_t at = static_cast<size_t>(offset);
        uint8_t marker = byte(at++);
        uint8_t info = marker & 0x0F;
        switch (marker >> 4) {
        case 0x0:
            if (info == 0x08) return PropertyListValue(false);
            if (info == 0x09) return PropertyListValue(true);
            return std::nullopt;
        case 0x1: {
            if (info > 4) return std::nullopt;
            // Narrow integers are not sign-extended: a single byte FF is 255, and negative numbers
            // need the 8- or 16-byte form.
            size_t width = size_t{1} << info;
            if (!fits(at, width)) return std::nullopt;
            // 16-byte integers carry the value in their low 8 bytes.
            uint64_t raw = bigEndian(width == 16 ? at + 8 : at, width == 16 ? 8 : width);
            return PropertyListValue(static_cast<int64_t>(raw));
        }
        case 0x2:
        case 0x3: {
            if (marker == 0x22 && fits(at, 4)) {
                auto bits = static_cast<uint32_t>(bigEndian(at, 4));
                float number;
                // Copies the bit pattern rather than converting the number: 0x3F800000 becomes
                // 1.0.
                std::memcpy(&number, &bits, 4);
                return PropertyListValue(static_cast<double>(number));
            }
            if ((marker == 0x23 || marker == 0x33) && fits(at, 8)) {
                uint64_t bits = bigEndian(at, 8);
                double number;
                std::memcpy(&number, &bits, 8);
                // The date becomes the decimal text of the stored number, while the XML reader
                // keeps the date as written, so the text differs between the two forms.
                if (marker == 0x33) return PropertyListValue(PropertyListValue::Date{std::to_string(number)});
                return PropertyListValue(number);
            }
            return std::nullopt;
        }
        case 0x4:
        case 0x5: {
            auto length = count(info, at);
            // Bounds and budget are both checked before the bytes are copied.
            if (!length || !fits(at, *length) || !budget_.spend(*length)) return std::nullopt;
            std::string text(bytes_.substr(at, static_cast<size_t>(*length)));
            if (marker >> 4 == 0x4) return PropertyListValue(PropertyListValue::Data{std::move(text)});
            for (char c : text) {
                // This string type holds plain ASCII; a higher byte could leave invalid UTF-8 in
                // the result.
                if (static_cast<uint8_t>(c) >= 0x80) return std::nullopt;
            }
            return PropertyListValue(std::move(text));
        }
        case 0x6: {
            auto units = count(info, at);
            // The first comparison keeps the doubling from wrapping: a count of 2^63 would double
            // to 0 and appear to fit. Three bytes per unit is the most UTF-8 can need, as a
            // surrogate pair takes four for its two units.
            if (!units || *units > tableOffset_ / 2 || !fits(at, *units * 2) || !budget_.spend(*units * 3)) {
                return std::nullopt;
            }
            std::string text;
            for (uint64_t i = 0; i < *units; ++i) {
                auto unit = static_cast<uint32_t>(bigEndian(at + 2 * i, 2));
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (i + 1 >= *units) return std::nullopt;
                    auto low = static_cast<uint32_t>(bigEndian(at + 2 * (i + 1), 2));
                    if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
                    // Each half of the pair supplies ten bits: D83D DE00 gives 0x10000 + 0xF400 +
                    // 0x200 = 0x1F600. The extra increment then skips the low half.
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    return std::nullopt;
                }
                appendUTF8(text, unit);
            }
            return PropertyListValue(std::move(text));
        }
        case 0x8: {
            // The nibble is the width minus one, not a power of two as for integers: marker 81 is
            // followed by two bytes.
            size_t width = size_t{info} + 1;
            if (!fits(at, width)) return std::nullopt;
            return PropertyListValue(PropertyListValue::UID{bigEndian(at, std::min<size_t>(width, 8))});
        }
        case 0xA: {
            auto length = count(info, at);
            // Capping the length first keeps the multiplication by the reference width from
            // wrapping.
            if (!length || *length > tableOffset_ || !fits(at, *length * referenceSize_)) return std::nullopt;
            PropertyListValue::Array array;
            for (uint64_t i = 0; i < *length; ++i) {
                auto element = reference(at + static_cast<size_t>(i) * referenceSize_);
                auto value = element ? object(*element, depth + 1) : std::nullopt;
                if (!value) return std::nullopt;
                array.push_back(std::move(*value));
            }
            return PropertyListValue(std::move(array));
        }
        case 0xD: {
            auto length = count(info, at);
            if (!length || *length > tableOffset_ || !fits(at, *length * 2 * referenceSize_)) return std::nullopt;
            PropertyListValue::Dictionary dictionary;
            // All key references come first, then all value references. With two pairs and
            // one-byte references, the keys are at `at` and `at` + 1 and the values at `at` + 2
            // and `at` + 3.
            size_t values = at + static_cast<size_t>(*length) * referenceSize_;
            for (uint64_t i = 0; i < *length; ++i) {
                auto keyIndex = reference(at + static_cast<size_t>(i) * referenceSize_);
                auto valueIndex = reference(values + static_cast<size_t>(i) * referenceSize_);
                if (!keyIndex || !valueIndex) return std::nullopt;
                auto key = object(*keyIndex, depth + 1);
                auto value = object(*valueIndex, depth + 1);
                // Keys are ordinary objects and could be of any kind, so the type is checked after
                // decoding. As in the XML reader, a repeated key keeps its last value.
                if (!key || !value || key->as<std::string>() == nullptr) return std::nullopt;
                dictionary.insert_or_assign(*key->as<std::string>(), std::move(*value));
            }
            return PropertyListValue(std::move(dictionary));
        }
        default:
            return std::nullopt;
        }
    }

    std::string_view bytes_;
    size_t offsetSize_ = 0;
    size_t referenceSize_ = 0;
    uint64_t objectCount_ = 0;
    size_t tableOffset_ = 0;
    // Counts calls to object(), not distinct objects, so repeated references add up.
    uint64_t decoded_ = 0;
    DecodeBudget budget_;
};

} // namespace

std::optional<PropertyListValue> parseBinaryPropertyList(std::string_view bytes) {
    return BinaryReader(bytes).document();
}

std::optional<PropertyListValue> parsePropertyList(std::string_view bytes) {
    // The version digits are left to the binary reader, so "bplist" with an unknown version fails
    // there and is not retried as XML. Everything else, empty input included, goes to the XML
    // reader, which fails without a plist tag.
    if (bytes.substr(0, 6) == "bplist") {
        return parseBinaryPropertyList(bytes);
    }
    return parseXMLPropertyList(bytes);
}

} // namespace kestrovane::platform
