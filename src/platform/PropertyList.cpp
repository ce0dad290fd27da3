#include "platform/PropertyList.h"

#include <cerrno>
#include <cstdlib>

namespace kestrovane::platform {

const PropertyListValue *PropertyListValue::member(std::string_view key) const {
    const auto *dictionary = as<Dictionary>();
    if (dictionary == nullptr) {
        return nullptr;
    }
    auto found = dictionary->find(key);
    return found == dictionary->end() ? nullptr : &found->second;
}

namespace {

constexpr int maximumDepth = 256;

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
        buffer = (buffer << 6) | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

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
        return pos_ == text_.size() ? root : std::nullopt;
    }

private:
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
        for (;;) {
            skipSpace();
            if (text_.substr(pos_, 3) == "\xEF\xBB\xBF") {
                pos_ += 3;
                continue;
            }
            std::string_view end;
            if (text_.substr(pos_, 4) == "<!--") {
                end = "-->";
            } else if (text_.substr(pos_, 2) == "<?" || text_.substr(pos_, 2) == "<!") {
                end = ">";
            } else {
                return;
            }
            size_t found = text_.find(end, pos_ + 2);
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
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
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
                return closeTag(name) ? std::optional(out) : std::nullopt;
            }
            if (c == '&') {
                size_t end = text_.find(';', pos_);
                if (end == std::string_view::npos || end - pos_ > 12) return std::nullopt;
                std::string_view entity = text_.substr(pos_ + 1, end - pos_ - 1);
                if (entity == "lt") out += '<';
                else if (entity == "gt") out += '>';
                else if (entity == "amp") out += '&';
                else if (entity == "quot") out += '"';
                else if (entity == "apos") out += '\'';
                else if (entity.size() > 1 && entity[0] == '#') {
                    bool hex = entity[1] == 'x';
                    std::string digits(entity.substr(hex ? 2 : 1));
                    if (digits.empty()) return std::nullopt;
                    char *stop = nullptr;
                    unsigned long code = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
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

    std::optional<PropertyListValue> value(int depth) {
        if (depth > maximumDepth) {
            return std::nullopt;
        }
        auto name = openTag();
        if (!name) {
            return std::nullopt;
        }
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
                if (!key) return std::nullopt;
                skipMisc();
                auto member = value(depth + 1);
                if (!member) return std::nullopt;
                dictionary.insert_or_assign(std::move(*key), std::move(*member));
            }
            // A keyed archive's object reference.
            if (dictionary.size() == 1) {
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
        std::optional<std::string> content = empty ? std::optional<std::string>("") : textUntil(*name);
        if (!content) {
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
            return PropertyListValue(PropertyListValue::Date{std::move(*content)});
        }
        std::string trimmed = *content;
        while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\n' ||
                                    trimmed.back() == '\t' || trimmed.back() == '\r')) {
            trimmed.pop_back();
        }
        size_t lead = trimmed.find_first_not_of(" \t\r\n");
        trimmed.erase(0, lead == std::string::npos ? trimmed.size() : lead);
        if (trimmed.empty()) {
            return std::nullopt;
        }
        char *stop = nullptr;
        errno = 0;
        if (*name == "integer") {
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
};

} // namespace

std::optional<PropertyListValue> parseXMLPropertyList(std::string_view bytes) {
    return XMLReader(bytes).document();
}

} // namespace kestrovane::platform
