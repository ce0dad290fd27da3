#include "platform/KeyedArchive.h"

namespace kestrovane::platform {

namespace {

constexpr int maximumDepth = 64;

class Unarchiver {
public:
    explicit Unarchiver(const PropertyListValue::Array &objects) : objects_(objects) {}

    // None for anything not allowed or malformed; a "$null" reference is malformed here too,
    // since only dictionaries, strings and numbers are expected.
    std::optional<PropertyListValue> object(const PropertyListValue &reference, int depth) {
        const auto *uid = reference.as<PropertyListValue::UID>();
        if (uid == nullptr || uid->index >= objects_.size() || depth > maximumDepth) {
            return std::nullopt;
        }
        const PropertyListValue &stored = objects_[uid->index];
        if (const auto *text = stored.as<std::string>()) {
            if (*text == "$null") {
                return std::nullopt;
            }
            return stored;
        }
        if (stored.as<int64_t>() != nullptr || stored.as<double>() != nullptr || stored.as<bool>() != nullptr) {
            return stored;
        }
        if (stored.as<PropertyListValue::Dictionary>() == nullptr) {
            return std::nullopt;
        }
        auto className = classNameOf(stored);
        if (!className) {
            return std::nullopt;
        }
        if (*className == "NSString" || *className == "NSMutableString") {
            const PropertyListValue *text = stored.member("NS.string");
            if (text == nullptr || text->as<std::string>() == nullptr) {
                return std::nullopt;
            }
            return *text;
        }
        if (*className == "NSDictionary" || *className == "NSMutableDictionary") {
            const PropertyListValue *keys = stored.member("NS.keys");
            const PropertyListValue *values = stored.member("NS.objects");
            const auto *keyList = keys != nullptr ? keys->as<PropertyListValue::Array>() : nullptr;
            const auto *valueList = values != nullptr ? values->as<PropertyListValue::Array>() : nullptr;
            if (keyList == nullptr || valueList == nullptr || keyList->size() != valueList->size()) {
                return std::nullopt;
            }
            PropertyListValue::Dictionary dictionary;
            for (size_t i = 0; i < keyList->size(); ++i) {
                auto key = object((*keyList)[i], depth + 1);
                auto value = object((*valueList)[i], depth + 1);
                if (!key || !value) {
                    return std::nullopt;
                }
                const auto *keyText = key->as<std::string>();
                if (keyText == nullptr) {
                    return std::nullopt;   // only string keys are expected
                }
                dictionary.insert_or_assign(*keyText, std::move(*value));
            }
            return PropertyListValue(std::move(dictionary));
        }
        return std::nullopt;   // a class outside the allowed list
    }

private:
    std::optional<std::string> classNameOf(const PropertyListValue &stored) const {
        const PropertyListValue *classReference = stored.member("$class");
        const auto *uid = classReference != nullptr ? classReference->as<PropertyListValue::UID>() : nullptr;
        if (uid == nullptr || uid->index >= objects_.size()) {
            return std::nullopt;
        }
        const PropertyListValue *name = objects_[uid->index].member("$classname");
        const auto *text = name != nullptr ? name->as<std::string>() : nullptr;
        return text != nullptr ? std::optional(*text) : std::nullopt;
    }

    const PropertyListValue::Array &objects_;
};

} // namespace

std::optional<PropertyListValue::Dictionary> decodeKeyedArchiveDictionary(std::string_view bytes) {
    auto archive = parsePropertyList(bytes);
    if (!archive) {
        return std::nullopt;
    }
    const PropertyListValue *archiver = archive->member("$archiver");
    const PropertyListValue *objects = archive->member("$objects");
    const PropertyListValue *top = archive->member("$top");
    const PropertyListValue *root = top != nullptr ? top->member("root") : nullptr;
    if (archiver == nullptr || archiver->as<std::string>() == nullptr ||
        *archiver->as<std::string>() != "NSKeyedArchiver" || objects == nullptr ||
        objects->as<PropertyListValue::Array>() == nullptr || root == nullptr) {
        return std::nullopt;
    }
    auto decoded = Unarchiver(*objects->as<PropertyListValue::Array>()).object(*root, 0);
    if (!decoded || decoded->as<PropertyListValue::Dictionary>() == nullptr) {
        return std::nullopt;
    }
    return *decoded->as<PropertyListValue::Dictionary>();
}

} // namespace kestrovane::platform
