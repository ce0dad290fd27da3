/*
 * Converts an AppConfiguration to JSON text and back, returning failures as
 * ConfigurationCodingError values. Encoding appends text directly with an Encoder used once;
 * decoding first lets the SAX parser fill a flat Document, and after a complete parse a Decoder
 * walks its nodes. Inside both directions a failure is thrown and turned into the returned error
 * by the public function. The two halves share a format that must change together: maps are arrays
 * of alternating keys and values, and an action is an object whose key names its case.
 */
#include "core/ConfigurationJSON.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrovane {

// The path is empty for syntax errors, for a root of the wrong type and for a key missing from the
// root, so the message then stands alone.
std::string ConfigurationCodingError::description() const {
    if (codingPath.empty()) return message;
    return message + " (at " + codingPath + ")";
}

LocalizedMessage ConfigurationCodingError::localizedDescription() const {
    if (codingPath.empty()) return text;
    return msg(text, "（位置：", codingPath, "）");
}

namespace {

using json = nlohmann::json;

// The case names of `MappingAction`, in the order of its variant.
constexpr std::string_view actionCaseNames[] = {"shortcut",   "media",     "mouseClick",
                                                "pushToTalk", "voice",     "toggleApp",
                                                "toggleMapping", "none"};
// This checks the count, not the order. The encoder indexes the table by kind and the decoder
// casts the index back to a kind, so swapping two names would still compile but change the meaning
// of saved files.
static_assert(std::size(actionCaseNames) == std::variant_size_v<MappingAction::Variant>);

// nlohmann's messages start with "[json.exception.parse_error.101] "; the tag means nothing here.
std::string withoutExceptionTag(std::string_view what) {
    // The 2 skips the bracket and the space after it. Text without the tag, or with an unfinished
    // one, is returned unchanged.
    if (what.starts_with("[json.exception.")) {
        if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return std::string(what);
}

// ---------------------------------------------------------------------------------------------
// Encoding: written by hand, straight into the output, in the fixed key order.

struct EncodeFailure {
    // Thrown from inside nested writers, so they need no result to pass upwards; encode catches
    // it.
    ConfigurationCodingError error;
};

// Length of the well-formed UTF-8 sequence at the start of `text` (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF), or 0.
size_t utf8SequenceLength(std::string_view text) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
    // tests. The text must not be empty, because the first byte is read without a check.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    size_t length;
    unsigned char low = 0x80, high = 0xBF;   // bounds of the second byte
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of values below
    // 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 9F BF would be U+07FF, which fits in two bytes, so after E0 the second byte starts at
        // A0. After ED, a second byte of A0 or more would give a surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 8F BF BF would be U+FFFF, which fits in three bytes, and F4 90 80 80 would be
        // U+110000, just past the last code point. The narrowed bounds exclude both.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the later bytes are read; a sequence cut off by the end of the text counts
    // as malformed.
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

// The helpers append one whole JSON value, while keys and separating commas are the job of whoever
// calls them. An instance serves for one configuration, since its output is moved away at the end.
class Encoder {
public:
    // The schema version comes first and is required, so each later member can carry its own
    // leading comma. An optional without a value writes no key at all, which the decoder reads
    // back as none.
    std::string configuration(const AppConfiguration &c) {
        out_.reserve(1024);
        // The stored version is written, not currentSchemaVersion, so encoding does not change it.
        out_ += R"({"schemaVersion":)";
        out_ += std::to_string(c.schemaVersion);
        out_ += R"(,"completedSetup":)";
        boolean(c.completedSetup);
        if (c.setupVolumeVerification) {
            out_ += R"(,"setupVolumeVerification":)";
            string(c.setupVolumeVerification->rawValue());
        }
        out_ += R"(,"globalMappings":)";
        // Set before the strings are written, because the string writer knows nothing of its
        // surroundings. The path is coarse: a bad label anywhere in these mappings is reported at
        // globalMappings.
        path_ = "globalMappings";
        buttonMap(c.globalMappings);
        out_ += R"(,"profiles":[)";
        for (size_t i = 0; i < c.profiles.size(); ++i) {
            const AppProfile &profile = c.profiles[i];
            // Covers the bundle ID, the name and the labels in the mappings alike; for the first
            // profile it reads profiles[0].
            path_ = "profiles[" + std::to_string(i) + "]";
            if (i > 0) out_ += ',';
            out_ += R"({"bundleID":)";
            string(profile.bundleID);
            out_ += R"(,"name":)";
            string(profile.name);
            out_ += R"(,"mappings":)";
            buttonMap(profile.mappings);
            out_ += '}';
        }
        out_ += R"(],"isPaused":)";
        boolean(c.isPaused);
        if (c.gestureMappings) {
            out_ += R"(,"gestureMappings":[)";
            path_ = "gestureMappings";
            bool first = true;
            for (const auto &[button, gestures] : *c.gestureMappings) {
                // The exchange returns the old flag and clears it, so the first pass writes no
                // comma and later passes do.
                if (!std::exchange(first, false)) out_ += ',';
                // The nesting alternates twice: a button name is followed by an array, which
                // itself alternates gesture names and actions. One button with one gesture thus
                // gives two outer and two inner elements.
                string(button.rawValue());
                out_ += ",[";
                bool firstGesture = true;
                for (const auto &[gesture, action] : gestures) {
                    if (!std::exchange(firstGesture, false)) out_ += ',';
                    string(gesture.rawValue());
                    out_ += ',';
                    // The loop variable hides the member function of the same name, hence the
                    // explicit this.
                    this->action(action);
                }
                out_ += ']';
            }
            out_ += ']';
        }
        if (c.mouseSettings) {
            const RemoteMouseSettings &m = *c.mouseSettings;
            out_ += R"(,"mouseSettings":{"trackingSpeed":)";
            // Numbers are given their full path directly and leave path_ alone, so their errors
            // are more exact than those of strings.
            number(m.trackingSpeed, "mouseSettings.trackingSpeed");
            out_ += R"(,"tapToClick":)";
            boolean(m.tapToClick);
            out_ += R"(,"naturalScrolling":)";
            boolean(m.naturalScrolling);
            out_ += R"(,"scrollSpeed":)";
            number(m.scrollSpeed, "mouseSettings.scrollSpeed");
            out_ += R"(,"scrollInertiaEnabled":)";
            boolean(m.scrollInertiaEnabled);
            out_ += R"(,"outerRingScrollEnabled":)";
            boolean(m.outerRingScrollEnabled);
            out_ += '}';
        }
        if (c.selectedVoicePresetID) {
            out_ += R"(,"selectedVoicePresetID":)";
            path_ = "selectedVoicePresetID";
            string(*c.selectedVoicePresetID);
        }
        if (c.visibleVoicePresetIDs) {
            out_ += R"(,"visibleVoicePresetIDs":[)";
            path_ = "visibleVoicePresetIDs";
            bool first = true;
            for (const std::string &id : *c.visibleVoicePresetIDs) {
                if (!std::exchange(first, false)) out_ += ',';
                string(id);
            }
            out_ += ']';
        }
        out_ += '}';
        // A member is not moved implicitly on return; without the move the whole text would be
        // copied.
        return std::move(out_);
    }

private:
    void boolean(bool value) { out_ += value ? "true" : "false"; }

    void unsignedNumber(uint64_t value) {
        // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and its
        // error code needs no check. The result has no terminator, hence the append by length.
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, result.ptr);
    }

    // The shortest text that reads back as the same double; ".0" keeps integral values doubles.
    void number(double value, const char *where) {
        // Infinity and NaN have no JSON form, while to_chars would write them as words such as
        // inf. The throw discards the text built so far.
        if (!std::isfinite(value)) {
            throw EncodeFailure{{"The number " + std::to_string(value) + " cannot be written as JSON.", where,
                                 msg("数字 ", std::to_string(value), " 无法写成 JSON。")}};
        }
        // The shortest form of a double needs at most 24 characters, as in
        // -2.2250738585072014e-308.
        char buffer[32];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
        out_ += text;
        // 1.0 comes out as 1 and becomes 1.0, while 0.5 stays as it is. 1e+100 is also left alone,
        // since a fraction after the exponent would not be valid JSON.
        if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
    }

    // Escapes as JSON requires and nothing more; text that is not UTF-8 cannot be written.
    void string(std::string_view text) {
        static constexpr char hex[] = "0123456789abcdef";
        out_ += '"';
        size_t i = 0;
        while (i < text.size()) {
            const auto c = static_cast<unsigned char>(text[i]);
            // Handled before the switch so that a multi-byte character is checked and copied
            // whole. The index then moves past the complete sequence and the next round starts on
            // a lead byte again.
            if (c >= 0x80) {
                size_t length = utf8SequenceLength(text.substr(i));
                if (length == 0) {
                    // The two hex digits are the high and low half of the byte: 0xFF gives ff. The
                    // offset in the message counts bytes from the start of this string, not of the
                    // file.
                    const char byteText[] = {hex[c >> 4], hex[c & 0xF], '\0'};
                    throw EncodeFailure{{"A string is not valid UTF-8 (byte 0x" + std::string(byteText) +
                                             " at offset " + std::to_string(i) + ").",
                                         path_, msg("文本不是有效的 UTF-8（第 ", i, " 个字节为 0x", std::string(byteText), "）。")}};
                }
                out_.append(text.substr(i, length));
                i += length;
                continue;
            }
            switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            default:
                if (c < 0x20) {
                    out_ += "\\u00";
                    out_ += hex[c >> 4];
                    out_ += hex[c & 0xF];
                } else {
                    out_ += static_cast<char>(c);
                }
            }
            ++i;
        }
        out_ += '"';
    }

    // Used for both shortcut and pushToTalk, which differ only in the case key around it. Key code
    // 49 without modifiers and with the label Space gives
    // {"_0":{"keyCode":49,"modifiers":0,"label":"Space"}}.
    void shortcut(const KeyboardShortcut &s) {
        out_ += R"({"_0":{"keyCode":)";
        unsignedNumber(s.keyCode);
        out_ += R"(,"modifiers":)";
        unsignedNumber(s.modifiers.rawValue);
        out_ += R"(,"label":)";
        string(s.label);
        out_ += "}}";
    }

    // Each as call is dereferenced without a test because the switch has already established the
    // kind. A new kind needs a branch here, a name in actionCaseNames and a branch in the decoder.
    void action(const MappingAction &action) {
        out_ += "{\"";
        out_ += actionCaseNames[static_cast<size_t>(action.kind())];
        out_ += "\":";
        switch (action.kind()) {
        case MappingAction::Kind::shortcut: shortcut(action.as<MappingAction::Shortcut>()->shortcut); break;
        case MappingAction::Kind::pushToTalk: shortcut(action.as<MappingAction::PushToTalk>()->shortcut); break;
        case MappingAction::Kind::media:
            out_ += R"({"_0":)";
            string(action.as<MappingAction::Media>()->action.rawValue());
            out_ += '}';
            break;
        case MappingAction::Kind::mouseClick:
            out_ += R"({"_0":)";
            string(action.as<MappingAction::MouseClick>()->button.rawValue());
            out_ += '}';
            break;
        case MappingAction::Kind::voice:
        case MappingAction::Kind::toggleApp:
        case MappingAction::Kind::toggleMapping:
        // Cases without data still write an empty object, because the decoder demands an object as
        // the payload of any case.
        case MappingAction::Kind::none: out_ += "{}"; break;
        }
        out_ += '}';
    }

    // The map iterates in button order, so equal mappings give the same text. An empty map becomes
    // an empty array, not a missing key.
    void buttonMap(const ButtonMappings &mappings) {
        out_ += '[';
        bool first = true;
        for (const auto &[button, action] : mappings) {
            if (!std::exchange(first, false)) out_ += ',';
            string(button.rawValue());
            out_ += ',';
            this->action(action);
        }
        out_ += ']';
    }

    std::string out_;
    std::string path_;   // the map or profile being written, for the UTF-8 error
};

// ---------------------------------------------------------------------------------------------
// Decoding: nlohmann's parser checks the syntax (UTF-8 included) and hands its events to a
// flat document, one node per value in document order, which the decoder then walks.

struct Node {
    // Three number types are kept apart because a double cannot hold every 64-bit integer exactly;
    // the integer decoder relies on knowing which one was read.
    enum class Type : uint8_t { null, boolean, integer, unsignedInteger, floating, string, array, object };

    // Says which of the value fields below is filled; the others keep their defaults.
    Type type = Type::null;
    bool boolean = false;
    int64_t integer = 0;
    uint64_t unsignedInteger = 0;
    double floating = 0;
    std::string text;   // a string's value; a floating-point number as written
    std::string key;    // the member name, when the parent is an object
    size_t end = 0;     // one past the last node of this value's subtree
    size_t count = 0;   // number of elements or members

    bool isNumber() const {
        return type == Type::integer || type == Type::unsignedInteger || type == Type::floating;
    }
    // The translated twin of typeName, so the two switches have to stay in step. The three number
    // types share one name because JSON itself knows just one.
    LocalizedMessage typeText() const {
        switch (type) {
        case Type::null: return msg("空值（null）");
        case Type::boolean: return msg("布尔值");
        case Type::integer:
        case Type::unsignedInteger:
        case Type::floating: return msg("数字");
        case Type::string: return msg("字符串");
        case Type::array: return msg("数组");
        case Type::object: return msg("对象");
        }
        return msg("空值（null）");
    }
    const char *typeName() const {
        switch (type) {
        case Type::null: return "null";
        case Type::boolean: return "boolean";
        case Type::integer:
        case Type::unsignedInteger:
        case Type::floating: return "number";
        case Type::string: return "string";
        case Type::array: return "array";
        case Type::object: return "object";
        }
        return "";
    }
};

// Nodes live in one vector and refer to each other by index, so neither building nor freeing
// the document recurses, however deep the input nests.
class Document : public nlohmann::json_sax<json> {
public:
    // For {"a":[1,2]} the nodes are the object (end 4, count 1), the array with key a (end 4,
    // count 2), the number 1 (end 3) and the number 2 (end 4). Skipping to a node's end therefore
    // lands on its next sibling.
    std::vector<Node> nodes;
    std::string error;
    LocalizedMessage errorText;

    // About one value per eight bytes in a real file; capped, as the input's size is not vouched for.
    explicit Document(size_t inputSize) { nodes.reserve(std::min<size_t>(inputSize / 8 + 4, 4096)); }

    bool null() override { return leaf(Node::Type::null); }
    // The node is appended first and then filled through nodes.back(), which works because leaf
    // adds exactly one. Returning true tells the parser to go on.
    bool boolean(bool value) override {
        leaf(Node::Type::boolean);
        nodes.back().boolean = value;
        return true;
    }
    // The parser reports negative integers here and non-negative ones through number_unsigned. An
    // integer too large for 64 bits arrives as a floating-point number.
    bool number_integer(number_integer_t value) override {
        leaf(Node::Type::integer);
        nodes.back().integer = value;
        return true;
    }
    bool number_unsigned(number_unsigned_t value) override {
        leaf(Node::Type::unsignedInteger);
        nodes.back().unsignedInteger = value;
        return true;
    }
    bool number_float(number_float_t value, const string_t &text) override {
        leaf(Node::Type::floating);
        nodes.back().floating = value;
        // Kept for error messages: 18446744073709551616 is read as a double, and the user should
        // see the digits from the file, not a rounded form.
        nodes.back().text = text;
        return true;
    }
    bool string(string_t &value) override {
        leaf(Node::Type::string);
        nodes.back().text = value;
        return true;
    }
    bool binary(binary_t &) override { return leaf(Node::Type::null); }   // not produced by JSON
    bool start_object(std::size_t) override { return open(Node::Type::object); }
    bool key(string_t &value) override {
        // The name arrives before its value, so it waits here until add creates the node it
        // belongs to.
        pendingKey_ = value;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Node::Type::array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &e) override {
        error = withoutExceptionTag(e.what());
        errorText = msg("第 ", position, " 个字节处的 JSON 语法有误。");
        // Returning false stops the parse and makes sax_parse return false. The nodes are
        // incomplete then and must not be decoded.
        return false;
    }

private:
    // Appends a node and counts it in the innermost open container. The parent must not be touched
    // after the append, which may move the vector's storage; for the same reason the returned
    // reference holds only until the next add.
    Node &add(Node::Type type) {
        if (!open_.empty()) {
            Node &parent = nodes[open_.back()];
            ++parent.count;
            if (parent.type == Node::Type::object) {
                nodes.emplace_back().key = std::move(pendingKey_);
                // A moved-from string has an unspecified value, so it is cleared explicitly.
                pendingKey_.clear();
                nodes.back().type = type;
                return nodes.back();
            }
        }
        nodes.emplace_back().type = type;
        return nodes.back();
    }
    bool leaf(Node::Type type) {
        Node &node = add(type);
        // A leaf's subtree is just itself, so its end is the index after its own.
        node.end = nodes.size();
        return true;
    }
    bool open(Node::Type type) {
        add(type);
        // An index stays valid when the vector grows, where a pointer would not. The container's
        // end remains 0 until close fills it in.
        open_.push_back(nodes.size() - 1);
        return true;
    }
    bool close() {
        // Everything added since open belongs to this container, so the current size is one past
        // its last descendant. An empty container ends right after itself and has no children to
        // visit.
        nodes[open_.back()].end = nodes.size();
        open_.pop_back();
        return true;
    }

    std::vector<size_t> open_;
    std::string pendingKey_;
};

// Carries the error out of any depth of nested decoding to decode, which returns it.
struct DecodeFailure {
    ConfigurationCodingError error;
};

// Walks the document keeping the path to the value being read, so that every error says where.
class Decoder {
public:
    // Removes one path segment when it goes out of scope, also while an exception passes through.
    // The segment is pushed by enter, not here, and copying is deleted because a second copy would
    // pop twice.
    class Scope {
    public:
        explicit Scope(Decoder &decoder) : decoder_(decoder) {}
        ~Scope() { decoder_.path_.pop_back(); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        Decoder &decoder_;
    };

    explicit Decoder(const std::vector<Node> &nodes) : nodes_(nodes) {}

private:
    using Index = size_t;

    // A key of an object, or an index of an array when `key` is null.
    struct Segment {
        // Not owned: the callers pass string literals or names from actionCaseNames, which outlive
        // the decoder.
        const char *key;
        size_t index;
    };

    const Node &at(Index index) const { return nodes_[index]; }

    // The children of a container, in document order.
    template <typename Visit>
    void forEachChild(Index container, Visit visit) const {
        // Starting right after the container and jumping to each child's end skips grandchildren.
        // In the example at nodes, the object visits just node 1, and the array visits nodes 2 and
        // 3.
        for (Index child = container + 1; child < at(container).end; child = at(child).end) visit(child);
    }

    // The member named `key`; when a key repeats, the later member wins.
    std::optional<Index> member(Index object, std::string_view key) const {
        // The search runs to the end instead of stopping at the first match, and it compares
        // direct members only, so an equal key deeper down is not found.
        std::optional<Index> found;
        forEachChild(object, [&](Index child) {
            if (at(child).key == key) found = child;
        });
        return found;
    }

    // The result has to be kept in a named variable for as long as the value is being read; a
    // discarded Scope would take the segment off again at once.
    Scope enter(const char *key) {
        path_.push_back({key, 0});
        return Scope(*this);
    }
    Scope enter(size_t index) {
        path_.push_back({nullptr, index});
        return Scope(*this);
    }

    std::string pathText() const {
        std::string text;
        for (const Segment &segment : path_) {
            if (segment.key) {
                // The dot goes before a key that follows something, and not before an index: the
                // segments profiles, 2 and name give profiles[2].name.
                if (!text.empty()) text += '.';
                text += segment.key;
            } else {
                text += '[' + std::to_string(segment.index) + ']';
            }
        }
        return text;
    }

    [[noreturn]] void fail(std::string message, LocalizedMessage text) const {
        // The path is turned into text before the throw, because unwinding then destroys the
        // scopes and empties it.
        throw DecodeFailure{{std::move(message), pathText(), std::move(text)}};
    }

    [[noreturn]] void mismatch(std::string_view what, const LocalizedMessage &expected, const Node &found) const {
        fail("Expected " + std::string(what) + " but found " + found.typeName() + ".",
             msg("应为", expected, "，实际为", found.typeText(), "。"));
    }

    void expect(Index value, Node::Type type, std::string_view what, const LocalizedMessage &expected) const {
        if (at(value).type != type) mismatch(what, expected, at(value));
    }

    // A required key: absent is an error, and null is a value of the wrong type.
    template <typename Decode>
    auto field(Index object, const char *key, Decode decode) {
        auto found = member(object, key);
        // Fails before the key is entered, so the path names the object that lacks it and the
        // message names the key.
        if (!found) fail("No value associated with key \"" + std::string(key) + "\".", msg("缺少键“", key, "”。"));
        // Stays alive until decode has returned, so errors at any depth below include this key.
        auto scope = enter(key);
        return decode(*found);
    }

    // An optional key: absent and null both mean none.
    template <typename Decode>
    auto optionalField(Index object, const char *key, Decode decode) -> std::optional<decltype(decode(object))> {
        auto found = member(object, key);
        // A null is dropped before decode sees it. A value of another wrong type still goes
        // through decode and fails there, so it is not mistaken for a missing one.
        if (!found || at(*found).type == Node::Type::null) return std::nullopt;
        auto scope = enter(key);
        return decode(*found);
    }

    template <typename Decode>
    auto array(Index value, Decode decode) {
        expect(value, Node::Type::array, "an array", msg("数组"));
        // The call inside decltype is not evaluated; it only gives the element type.
        std::vector<decltype(decode(value))> result;
        result.reserve(at(value).count);
        forEachChild(value, [&](Index child) {
            // One element is pushed per child, so the size before the push is the index of the
            // current child.
            auto scope = enter(result.size());
            result.push_back(decode(child));
        });
        return result;
    }

    // A map written as [key1, value1, key2, value2, ...]; a repeated key's later value wins.
    template <typename Key, typename Decode>
    auto pairs(Index value, std::string_view keyType, Decode decode) {
        expect(value, Node::Type::array, "an array of alternating keys and values", msg("键值交替的数组"));
        const size_t count = at(value).count;
        // An even count lets the loop below take for granted that a value follows each key. With
        // an odd count, the last key would be paired with a node outside the array.
        if (count % 2 != 0) {
            fail("Expected an array of alternating keys and values but found an odd number (" +
                     std::to_string(count) + ") of elements.",
                 msg("键值交替的数组有奇数个（", count, "）元素。"));
        }
        std::map<Key, decltype(decode(value))> result;
        size_t position = 0;
        for (Index keyNode = value + 1; keyNode < at(value).end; position += 2) {
            // The value starts where the key's subtree ends. Using the end also holds for a key
            // that is a container, which enumeration then refuses.
            const Index valueNode = at(keyNode).end;
            // The lambda closes the key's scope before the value's is opened; otherwise the path
            // of a value would show both indices. In the second pair, position is 2, so the key is
            // reported at [2] and the value at [3].
            Key key = [&] {
                auto scope = enter(position);
                return enumeration<Key>(keyNode, keyType);
            }();
            auto scope = enter(position + 1);
            // A plain insert would keep the first value of a repeated key.
            result.insert_or_assign(key, decode(valueNode));
            keyNode = at(valueNode).end;
        }
        return result;
    }

    template <typename Enumeration>
    Enumeration enumeration(Index value, std::string_view typeName) {
        expect(value, Node::Type::string, "a string", msg("字符串"));
        const std::string &text = at(value).text;
        // An unknown name is an error, not an entry to skip, so one unrecognised button, gesture
        // or action value rejects the whole configuration.
        auto parsed = Enumeration::fromRawValue(text);
        if (!parsed) {
            // The parser has checked the text, so it can be shown as read.
            fail("Cannot initialize " + std::string(typeName) + " from invalid value \"" + text + "\".",
                 msg("“", text, "”不是有效的 ", std::string(typeName), "。"));
        }
        return *parsed;
    }

    bool boolean(Index value) {
        expect(value, Node::Type::boolean, "a boolean", msg("布尔值"));
        return at(value).boolean;
    }

    std::string string(Index value) {
        expect(value, Node::Type::string, "a string", msg("字符串"));
        return at(value).text;
    }

    double number(Index value) {
        const Node &node = at(value);
        if (!node.isNumber()) mismatch("a number", msg("数字"), node);
        switch (node.type) {
        // Whole numbers such as 1 are accepted for double settings. Beyond 2 to the 53rd power the
        // conversion may round.
        case Node::Type::integer: return static_cast<double>(node.integer);
        case Node::Type::unsignedInteger: return static_cast<double>(node.unsignedInteger);
        default: return node.floating;   // the parser refuses numbers that overflow a double
        }
    }

    // Integers may also be written as integral floating-point numbers (1.0, 1e2).
    template <typename Integer>
    Integer integer(Index value, std::string_view typeName, const LocalizedMessage &rangeText) {
        const Node &node = at(value);
        if (!node.isNumber()) mismatch("an integer", msg("整数"), node);
        constexpr auto lowest = std::numeric_limits<Integer>::lowest();
        constexpr auto highest = std::numeric_limits<Integer>::max();
        std::string written;
        if (node.type == Node::Type::unsignedInteger) {
            // Compared as unsigned 64-bit values, so nothing is narrowed before the test. A key
            // code of 65536 or a schema version of 9223372036854775808 falls through to the error.
            if (node.unsignedInteger <= static_cast<uint64_t>(highest)) {
                return static_cast<Integer>(node.unsignedInteger);
            }
            written = std::to_string(node.unsignedInteger);
        } else if (node.type == Node::Type::integer) {
            // The lower bound refuses -1 for unsigned types, whose lowest is 0. The upper bound is
            // compared as unsigned because the maximum of uint64_t would become -1 as an int64_t.
            if (node.integer >= static_cast<int64_t>(lowest) &&
                (node.integer < 0 || static_cast<uint64_t>(node.integer) <= static_cast<uint64_t>(highest))) {
                return static_cast<Integer>(node.integer);
            }
            written = std::to_string(node.integer);
        } else {
            // highest + 1 is a power of two, so the bound is exact as a double.
            constexpr double above = static_cast<double>(highest / 2 + 1) * 2.0;
            const double raw = node.floating;
            // For uint16_t the bound works out as (32767 + 1) * 2 = 65536, so 65535.0 passes and
            // 65536.0 does not. The range has to be tested before the cast, since converting a
            // double that is out of range is undefined.
            if (std::trunc(raw) == raw && raw >= static_cast<double>(lowest) && raw < above) {
                return static_cast<Integer>(raw);
            }
            written = node.text;
        }
        // Fractions end here too: a key code of 1.5 gets the same message as one that is too
        // large.
        fail("The number " + written + " does not fit in " + std::string(typeName) + ".",
             msg("数字 ", written, " 超出了", rangeText, "的范围。"));
    }

    // The three members are required and are read in this order, so with several errors the first
    // in this order is reported, wherever it stands in the file. Other members are ignored.
    KeyboardShortcut shortcut(Index value) {
        expect(value, Node::Type::object, "a shortcut object", msg("快捷键对象"));
        KeyboardShortcut s;
        s.keyCode = field(value, "keyCode",
                          [&](Index v) { return integer<uint16_t>(v, "a key code (0 to 65535)", msg("按键码（0 到 65535）")); });
        s.modifiers = ShortcutModifiers(field(value, "modifiers", [&](Index v) {
            return integer<uint64_t>(v, "an unsigned 64-bit integer", msg("64 位无符号整数"));
        }));
        s.label = field(value, "label", [&](Index v) { return string(v); });
        return s;
    }

    MappingAction action(Index value) {
        expect(value, Node::Type::object, "an action object", msg("动作对象"));
        // Exactly one case key (a repeated one counts once); other keys are ignored.
        std::array<std::optional<Index>, std::size(actionCaseNames)> cases;
        forEachChild(value, [&](Index child) {
            for (size_t i = 0; i < cases.size(); ++i) {
                // An unknown key matches no name and leaves the slots alone. An object with media
                // and an unknown key fills one slot and passes; one with media and none fills two,
                // and an empty object fills none, so both fail.
                if (at(child).key == actionCaseNames[i]) cases[i] = child;
            }
        });
        if (std::ranges::count_if(cases, [](const auto &c) { return c.has_value(); }) != 1) {
            fail("Invalid number of keys found, expected one.", msg("动作对象必须恰好有一个键。"));
        }
        // The count above guarantees a match. Its position in the table is also the numeric value
        // of the kind used in the switch below.
        const size_t found =
            static_cast<size_t>(std::ranges::find_if(cases, [](const auto &c) { return c.has_value(); }) -
                                cases.begin());

        // Passing data() alone works because the names are literals and so end in a null
        // character.
        auto scope = enter(actionCaseNames[found].data());
        const Index payload = *cases[found];
        // Checked for cases without data as well: {"none":null} is refused, while the {"none":{}}
        // written by the encoder is accepted.
        expect(payload, Node::Type::object, "an object", msg("对象"));
        switch (static_cast<MappingAction::Kind>(found)) {
        case MappingAction::Kind::shortcut:
            return MappingAction::shortcut(field(payload, "_0", [&](Index v) { return shortcut(v); }));
        case MappingAction::Kind::media:
            return MappingAction::media(
                field(payload, "_0", [&](Index v) { return enumeration<MediaAction>(v, "MediaAction"); }));
        case MappingAction::Kind::mouseClick:
            return MappingAction::mouseClick(
                field(payload, "_0", [&](Index v) { return enumeration<MouseButton>(v, "MouseButton"); }));
        case MappingAction::Kind::pushToTalk:
            return MappingAction::pushToTalk(field(payload, "_0", [&](Index v) { return shortcut(v); }));
        // Still read, so files holding this action load; decoding does not clean it up, which is
        // the task of removingLegacyVoice.
        case MappingAction::Kind::voice: return MappingAction::voice();
        case MappingAction::Kind::toggleApp: return MappingAction::toggleApp();
        case MappingAction::Kind::toggleMapping: return MappingAction::toggleMapping();
        case MappingAction::Kind::none: return MappingAction::none();
        }
        return MappingAction::none();
    }

    ButtonMappings buttonMap(Index value) {
        return pairs<RemoteButton>(value, "RemoteButton", [&](Index v) { return action(v); });
    }

    // Profiles are read one by one without comparing them, so two with the same bundle ID both
    // survive and their order decides which one applies.
    AppProfile profile(Index value) {
        expect(value, Node::Type::object, "a profile object", msg("应用配置对象"));
        AppProfile p;
        p.bundleID = field(value, "bundleID", [&](Index v) { return string(v); });
        p.name = field(value, "name", [&](Index v) { return string(v); });
        p.mappings = field(value, "mappings", [&](Index v) { return buttonMap(v); });
        return p;
    }

    // Every key may be missing (or null) and then takes its standard value.
    RemoteMouseSettings mouseSettings(Index value) {
        expect(value, Node::Type::object, "a mouse settings object", msg("指针设置对象"));
        RemoteMouseSettings s;
        auto num = [&](Index v) { return number(v); };
        auto flag = [&](Index v) { return boolean(v); };
        // The fallback is the member's own initial value, read before the assignment replaces it.
        // The standard values are thus stated in RemoteMouseSettings alone, and a new setting
        // needs no second default here.
        s.trackingSpeed = optionalField(value, "trackingSpeed", num).value_or(s.trackingSpeed);
        s.tapToClick = optionalField(value, "tapToClick", flag).value_or(s.tapToClick);
        s.naturalScrolling = optionalField(value, "naturalScrolling", flag).value_or(s.naturalScrolling);
        s.scrollSpeed = optionalField(value, "scrollSpeed", num).value_or(s.scrollSpeed);
        s.scrollInertiaEnabled =
            optionalField(value, "scrollInertiaEnabled", flag).value_or(s.scrollInertiaEnabled);
        s.outerRingScrollEnabled =
            optionalField(value, "outerRingScrollEnabled", flag).value_or(s.outerRingScrollEnabled);
        return s;
    }

public:
    // The document's root is its first node.
    AppConfiguration configuration() {
        // Relies on a successful parse, which yields at least one value; an empty node list must
        // not get this far.
        const Index root = 0;
        expect(root, Node::Type::object, "an object", msg("对象"));
        AppConfiguration c;
        // Returned as read, without comparing it to currentSchemaVersion.
        c.schemaVersion =
            field(root, "schemaVersion", [&](Index v) { return integer<int64_t>(v, "a 64-bit integer", msg("64 位整数")); });
        c.completedSetup = field(root, "completedSetup", [&](Index v) { return boolean(v); });
        c.setupVolumeVerification = optionalField(root, "setupVolumeVerification", [&](Index v) {
            return enumeration<VolumeVerification>(v, "VolumeVerification");
        });
        c.globalMappings = field(root, "globalMappings", [&](Index v) { return buttonMap(v); });
        c.profiles = field(root, "profiles", [&](Index v) {
            return array(v, [&](Index e) { return profile(e); });
        });
        c.isPaused = field(root, "isPaused", [&](Index v) { return boolean(v); });
        // A missing key gives none, while an empty array gives an empty map; the encoder writes
        // the two differently, so the distinction survives a round trip. The same holds for
        // visibleVoicePresetIDs.
        c.gestureMappings = optionalField(root, "gestureMappings", [&](Index v) {
            // The outer pairs read button names, the inner ones gesture names, so an error in the
            // first action of the first button is reported at gestureMappings[1][1].
            return pairs<RemoteButton>(v, "RemoteButton", [&](Index inner) {
                return pairs<ButtonGesture>(inner, "ButtonGesture", [&](Index a) { return action(a); });
            });
        });
        c.mouseSettings = optionalField(root, "mouseSettings", [&](Index v) { return mouseSettings(v); });
        c.selectedVoicePresetID =
            optionalField(root, "selectedVoicePresetID", [&](Index v) { return string(v); });
        c.visibleVoicePresetIDs = optionalField(root, "visibleVoicePresetIDs", [&](Index v) {
            return array(v, [&](Index e) { return string(e); });
        });
        return c;
    }

private:
    // A reference, so the document must outlive the decoder and must not grow while it is walked.
    const std::vector<Node> &nodes_;
    // Empty whenever the root itself is being read, and restored to its former length after each
    // value.
    std::vector<Segment> path_;
};

} // namespace

namespace ConfigurationJSON {

std::expected<std::string, ConfigurationCodingError> encode(const AppConfiguration &configuration) {
    try {
        // The text is returned whole or not at all. Exceptions other than EncodeFailure, such as
        // running out of memory, are passed on to the caller.
        return Encoder().configuration(configuration);
    } catch (const EncodeFailure &failure) {
        return std::unexpected(failure.error);
    }
}

std::expected<AppConfiguration, ConfigurationCodingError> decode(std::string_view data) {
    Document document(data.size());
    try {
        // By default the parser also refuses anything but whitespace after the first value, and
        // empty input is a syntax error. The path in the returned error is empty, because no value
        // has been decoded yet.
        if (!json::sax_parse(data.begin(), data.end(), &document)) {
            return std::unexpected(ConfigurationCodingError{document.error, {}, document.errorText});
        }
        // Runs after the parser has finished, when the container ends and counts are final.
        // Strings are copied out of the nodes, so the result does not depend on the document.
        return Decoder(document.nodes).configuration();
    } catch (const DecodeFailure &failure) {
        return std::unexpected(failure.error);
    } catch (const json::exception &e) {   // not expected: the parser reports through the handler
        return std::unexpected(
            ConfigurationCodingError{withoutExceptionTag(e.what()), {}, msg("配置文件不是有效的 JSON。")});
    }
}

} // namespace ConfigurationJSON

} // namespace kestrovane
