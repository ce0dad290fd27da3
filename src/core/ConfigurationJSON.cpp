#include "core/ConfigurationJSON.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrovane {

std::string ConfigurationCodingError::description() const {
    if (codingPath.empty()) return message;
    return message + " (at " + codingPath + ")";
}

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// The case names of `MappingAction`, in the order of its variant.
constexpr std::string_view actionCaseNames[] = {"shortcut",   "media",     "mouseClick",
                                                "pushToTalk", "voice",     "toggleApp",
                                                "toggleMapping", "none"};
static_assert(std::size(actionCaseNames) == std::variant_size_v<MappingAction::Variant>);

// nlohmann's messages start with "[json.exception.parse_error.101] "; the tag means nothing here.
std::string withoutExceptionTag(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
        if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return std::string(what);
}

// ---------------------------------------------------------------------------------------------
// Encoding

struct EncodeFailure {
    ConfigurationCodingError error;
};

ordered_json encodeShortcut(const KeyboardShortcut &shortcut) {
    ordered_json object = ordered_json::object();
    object["keyCode"] = shortcut.keyCode;
    object["modifiers"] = shortcut.modifiers.rawValue;
    object["label"] = shortcut.label;
    return object;
}

ordered_json encodeAction(const MappingAction &action) {
    ordered_json payload = ordered_json::object();
    switch (action.kind()) {
    case MappingAction::Kind::shortcut:
        payload["_0"] = encodeShortcut(action.as<MappingAction::Shortcut>()->shortcut);
        break;
    case MappingAction::Kind::media:
        payload["_0"] = action.as<MappingAction::Media>()->action.rawValue();
        break;
    case MappingAction::Kind::mouseClick:
        payload["_0"] = action.as<MappingAction::MouseClick>()->button.rawValue();
        break;
    case MappingAction::Kind::pushToTalk:
        payload["_0"] = encodeShortcut(action.as<MappingAction::PushToTalk>()->shortcut);
        break;
    case MappingAction::Kind::voice:
    case MappingAction::Kind::toggleApp:
    case MappingAction::Kind::toggleMapping:
    case MappingAction::Kind::none: break;
    }
    ordered_json object = ordered_json::object();
    object[std::string(actionCaseNames[static_cast<size_t>(action.kind())])] = std::move(payload);
    return object;
}

template <typename Map, typename EncodeValue>
ordered_json encodePairs(const Map &map, EncodeValue encodeValue) {
    ordered_json array = ordered_json::array();
    for (const auto &[key, value] : map) {
        array.push_back(key.rawValue());
        array.push_back(encodeValue(value));
    }
    return array;
}

ordered_json encodeButtonMap(const ButtonMappings &mappings) {
    return encodePairs(mappings, encodeAction);
}

double finite(double value, const char *key) {
    if (!std::isfinite(value)) {
        throw EncodeFailure{{"The number " + std::to_string(value) + " cannot be written as JSON.",
                             std::string("mouseSettings.") + key}};
    }
    return value;
}

ordered_json encodeMouseSettings(const RemoteMouseSettings &settings) {
    ordered_json object = ordered_json::object();
    object["trackingSpeed"] = finite(settings.trackingSpeed, "trackingSpeed");
    object["tapToClick"] = settings.tapToClick;
    object["naturalScrolling"] = settings.naturalScrolling;
    object["scrollSpeed"] = finite(settings.scrollSpeed, "scrollSpeed");
    object["scrollInertiaEnabled"] = settings.scrollInertiaEnabled;
    object["outerRingScrollEnabled"] = settings.outerRingScrollEnabled;
    return object;
}

ordered_json encodeConfiguration(const AppConfiguration &c) {
    ordered_json object = ordered_json::object();
    object["schemaVersion"] = c.schemaVersion;
    object["completedSetup"] = c.completedSetup;
    if (c.setupVolumeVerification) {
        object["setupVolumeVerification"] = c.setupVolumeVerification->rawValue();
    }
    object["globalMappings"] = encodeButtonMap(c.globalMappings);
    ordered_json profiles = ordered_json::array();
    for (const AppProfile &profile : c.profiles) {
        ordered_json entry = ordered_json::object();
        entry["bundleID"] = profile.bundleID;
        entry["name"] = profile.name;
        entry["mappings"] = encodeButtonMap(profile.mappings);
        profiles.push_back(std::move(entry));
    }
    object["profiles"] = std::move(profiles);
    object["isPaused"] = c.isPaused;
    if (c.gestureMappings) {
        object["gestureMappings"] = encodePairs(*c.gestureMappings, [](const GestureMappings &inner) {
            return encodePairs(inner, encodeAction);
        });
    }
    if (c.mouseSettings) object["mouseSettings"] = encodeMouseSettings(*c.mouseSettings);
    if (c.selectedVoicePresetID) object["selectedVoicePresetID"] = *c.selectedVoicePresetID;
    if (c.visibleVoicePresetIDs) object["visibleVoicePresetIDs"] = *c.visibleVoicePresetIDs;
    return object;
}

// ---------------------------------------------------------------------------------------------
// Decoding

struct DecodeFailure {
    ConfigurationCodingError error;
};

// Walks the document keeping the path to the value being read, so that every error says where.
class Decoder {
public:
    class Scope {
    public:
        explicit Scope(Decoder &decoder) : decoder_(decoder) {}
        ~Scope() { decoder_.path_.pop_back(); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        Decoder &decoder_;
    };

private:
    // A key of an object, or an index of an array when `key` is null.
    struct Segment {
        const char *key;
        size_t index;
    };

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
                if (!text.empty()) text += '.';
                text += segment.key;
            } else {
                text += '[' + std::to_string(segment.index) + ']';
            }
        }
        return text;
    }

    [[noreturn]] void fail(std::string message) const {
        throw DecodeFailure{{std::move(message), pathText()}};
    }

    void expect(bool condition, std::string_view what, const json &found) const {
        if (!condition) {
            fail("Expected " + std::string(what) + " but found " + found.type_name() + ".");
        }
    }

    // A required key: absent is an error, and null is a value of the wrong type.
    template <typename Decode>
    auto field(const json &object, const char *key, Decode decode) {
        auto it = object.find(key);
        if (it == object.end()) fail("No value associated with key \"" + std::string(key) + "\".");
        auto scope = enter(key);
        return decode(*it);
    }

    // An optional key: absent and null both mean none.
    template <typename Decode>
    auto optionalField(const json &object, const char *key, Decode decode)
        -> std::optional<decltype(decode(object))> {
        auto it = object.find(key);
        if (it == object.end() || it->is_null()) return std::nullopt;
        auto scope = enter(key);
        return decode(*it);
    }

    template <typename Decode>
    auto array(const json &value, Decode decode) {
        expect(value.is_array(), "an array", value);
        std::vector<decltype(decode(value))> result;
        result.reserve(value.size());
        for (size_t i = 0; i < value.size(); ++i) {
            auto scope = enter(i);
            result.push_back(decode(value[i]));
        }
        return result;
    }

    // A map written as [key1, value1, key2, value2, ...]; a repeated key's later value wins.
    template <typename Key, typename Decode>
    auto pairs(const json &value, std::string_view keyType, Decode decode) {
        expect(value.is_array(), "an array of alternating keys and values", value);
        if (value.size() % 2 != 0) {
            fail("Expected an array of alternating keys and values but found an odd number (" +
                 std::to_string(value.size()) + ") of elements.");
        }
        std::map<Key, decltype(decode(value))> result;
        for (size_t i = 0; i < value.size(); i += 2) {
            Key key = [&] {
                auto scope = enter(i);
                return enumeration<Key>(value[i], keyType);
            }();
            auto scope = enter(i + 1);
            result.insert_or_assign(key, decode(value[i + 1]));
        }
        return result;
    }

    template <typename Enumeration>
    Enumeration enumeration(const json &value, std::string_view typeName) {
        expect(value.is_string(), "a string", value);
        const auto &text = value.get_ref<const std::string &>();
        auto parsed = Enumeration::fromRawValue(text);
        if (!parsed) {
            fail("Cannot initialize " + std::string(typeName) + " from invalid value " +
                 json(text).dump(-1, ' ', false, json::error_handler_t::replace) + ".");
        }
        return *parsed;
    }

    bool boolean(const json &value) {
        expect(value.is_boolean(), "a boolean", value);
        return value.get<bool>();
    }

    std::string string(const json &value) {
        expect(value.is_string(), "a string", value);
        return value.get<std::string>();
    }

    double number(const json &value) {
        expect(value.is_number(), "a number", value);
        return value.get<double>();   // the parser refuses numbers that overflow a double
    }

    // Integers may also be written as integral floating-point numbers (1.0, 1e2).
    template <typename Integer>
    Integer integer(const json &value, std::string_view typeName) {
        expect(value.is_number(), "an integer", value);
        constexpr auto lowest = std::numeric_limits<Integer>::lowest();
        constexpr auto highest = std::numeric_limits<Integer>::max();
        if (value.is_number_unsigned()) {
            auto raw = value.get<uint64_t>();
            if (raw <= static_cast<uint64_t>(highest)) return static_cast<Integer>(raw);
        } else if (value.is_number_integer()) {
            auto raw = value.get<int64_t>();
            if (raw >= static_cast<int64_t>(lowest) &&
                (raw < 0 || static_cast<uint64_t>(raw) <= static_cast<uint64_t>(highest))) {
                return static_cast<Integer>(raw);
            }
        } else {
            double raw = value.get<double>();
            // highest + 1 is a power of two, so the bound is exact as a double.
            constexpr double above = static_cast<double>(highest / 2 + 1) * 2.0;
            if (std::trunc(raw) == raw && raw >= static_cast<double>(lowest) && raw < above) {
                return static_cast<Integer>(raw);
            }
        }
        fail("The number " + value.dump() + " does not fit in " + std::string(typeName) + ".");
    }

    int64_t int64(const json &value) { return integer<int64_t>(value, "a 64-bit integer"); }

    KeyboardShortcut shortcut(const json &value) {
        expect(value.is_object(), "a shortcut object", value);
        KeyboardShortcut s;
        s.keyCode = field(value, "keyCode",
                          [&](const json &v) { return integer<uint16_t>(v, "a key code (0 to 65535)"); });
        s.modifiers = ShortcutModifiers(field(value, "modifiers", [&](const json &v) {
            return integer<uint64_t>(v, "an unsigned 64-bit integer");
        }));
        s.label = field(value, "label", [&](const json &v) { return string(v); });
        return s;
    }

    MappingAction action(const json &value) {
        expect(value.is_object(), "an action object", value);
        // Exactly one case key; other keys are ignored.
        size_t found = std::size(actionCaseNames);
        int count = 0;
        for (size_t i = 0; i < std::size(actionCaseNames); ++i) {
            if (value.contains(actionCaseNames[i])) {
                found = i;
                ++count;
            }
        }
        if (count != 1) fail("Invalid number of keys found, expected one.");

        const char *key = actionCaseNames[found].data();
        auto scope = enter(key);
        const json &payload = value.find(key).value();
        expect(payload.is_object(), "an object", payload);
        switch (static_cast<MappingAction::Kind>(found)) {
        case MappingAction::Kind::shortcut:
            return MappingAction::shortcut(field(payload, "_0", [&](const json &v) { return shortcut(v); }));
        case MappingAction::Kind::media:
            return MappingAction::media(field(payload, "_0", [&](const json &v) {
                return enumeration<MediaAction>(v, "MediaAction");
            }));
        case MappingAction::Kind::mouseClick:
            return MappingAction::mouseClick(field(payload, "_0", [&](const json &v) {
                return enumeration<MouseButton>(v, "MouseButton");
            }));
        case MappingAction::Kind::pushToTalk:
            return MappingAction::pushToTalk(
                field(payload, "_0", [&](const json &v) { return shortcut(v); }));
        case MappingAction::Kind::voice: return MappingAction::voice();
        case MappingAction::Kind::toggleApp: return MappingAction::toggleApp();
        case MappingAction::Kind::toggleMapping: return MappingAction::toggleMapping();
        case MappingAction::Kind::none: return MappingAction::none();
        }
        return MappingAction::none();
    }

    ButtonMappings buttonMap(const json &value) {
        return pairs<RemoteButton>(value, "RemoteButton", [&](const json &v) { return action(v); });
    }

    AppProfile profile(const json &value) {
        expect(value.is_object(), "a profile object", value);
        AppProfile p;
        p.bundleID = field(value, "bundleID", [&](const json &v) { return string(v); });
        p.name = field(value, "name", [&](const json &v) { return string(v); });
        p.mappings = field(value, "mappings", [&](const json &v) { return buttonMap(v); });
        return p;
    }

    // Every key may be missing (or null) and then takes its standard value.
    RemoteMouseSettings mouseSettings(const json &value) {
        expect(value.is_object(), "a mouse settings object", value);
        RemoteMouseSettings s;
        auto num = [&](const json &v) { return number(v); };
        auto flag = [&](const json &v) { return boolean(v); };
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
    AppConfiguration configuration(const json &value) {
        expect(value.is_object(), "an object", value);
        AppConfiguration c;
        c.schemaVersion = field(value, "schemaVersion", [&](const json &v) { return int64(v); });
        c.completedSetup = field(value, "completedSetup", [&](const json &v) { return boolean(v); });
        c.setupVolumeVerification =
            optionalField(value, "setupVolumeVerification", [&](const json &v) {
                return enumeration<VolumeVerification>(v, "VolumeVerification");
            });
        c.globalMappings = field(value, "globalMappings", [&](const json &v) { return buttonMap(v); });
        c.profiles = field(value, "profiles", [&](const json &v) {
            return array(v, [&](const json &e) { return profile(e); });
        });
        c.isPaused = field(value, "isPaused", [&](const json &v) { return boolean(v); });
        c.gestureMappings = optionalField(value, "gestureMappings", [&](const json &v) {
            return pairs<RemoteButton>(v, "RemoteButton", [&](const json &inner) {
                return pairs<ButtonGesture>(inner, "ButtonGesture",
                                            [&](const json &a) { return action(a); });
            });
        });
        c.mouseSettings =
            optionalField(value, "mouseSettings", [&](const json &v) { return mouseSettings(v); });
        c.selectedVoicePresetID =
            optionalField(value, "selectedVoicePresetID", [&](const json &v) { return string(v); });
        c.visibleVoicePresetIDs = optionalField(value, "visibleVoicePresetIDs", [&](const json &v) {
            return array(v, [&](const json &e) { return string(e); });
        });
        return c;
    }

private:
    std::vector<Segment> path_;
};

} // namespace

namespace ConfigurationJSON {

std::expected<std::string, ConfigurationCodingError> encode(const AppConfiguration &configuration) {
    try {
        // Strict: text that is not UTF-8 fails here rather than being altered on disk.
        return encodeConfiguration(configuration).dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const EncodeFailure &failure) {
        return std::unexpected(failure.error);
    } catch (const json::exception &e) {
        return std::unexpected(ConfigurationCodingError{withoutExceptionTag(e.what()), {}});
    }
}

std::expected<AppConfiguration, ConfigurationCodingError> decode(std::string_view data) {
    json document;
    try {
        document = json::parse(data.begin(), data.end());
    } catch (const json::exception &e) {
        return std::unexpected(ConfigurationCodingError{withoutExceptionTag(e.what()), {}});
    }
    try {
        return Decoder().configuration(document);
    } catch (const DecodeFailure &failure) {
        return std::unexpected(failure.error);
    } catch (const json::exception &e) {   // not expected: every type is checked before reading
        return std::unexpected(ConfigurationCodingError{withoutExceptionTag(e.what()), {}});
    }
}

} // namespace ConfigurationJSON

} // namespace kestrovane
