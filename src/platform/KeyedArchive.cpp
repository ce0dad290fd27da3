#include "platform/KeyedArchive.h"

#include <map>

namespace kestrovane::platform {

namespace {

constexpr int maximumDepth = 64;
// What one value counts for besides its text: roughly what it occupies in memory.
constexpr size_t valueOverhead = 64;
// Shared references let a few bytes of archive stand for a huge tree; every copy made while
// decoding counts against this, far beyond anything a real settings archive decodes to.
constexpr size_t maximumDecodedSize = size_t{16} << 20;

class Unarchiver {
public:
    explicit Unarchiver(const PropertyListValue::Array &objects) : objects_(objects) {}

    // Moves the decoded root out; none for anything not allowed, malformed, cyclic or too large.
    std::optional<PropertyListValue> root(const PropertyListValue &reference) {
        Decoded *decoded = object(reference, 0);
        if (decoded == nullptr) {
            return std::nullopt;
        }
        return std::move(decoded->value);
    }

private:
    struct Decoded {
        PropertyListValue value;
        size_t size = 0;   // what a copy of the value costs
    };

    // Each object is decoded once and shared by every reference to it. An object referenced
    // while it is still being decoded is part of a cycle and fails, like anything malformed;
    // a "$null" reference is malformed here too, since only dictionaries, strings and numbers
    // are expected.
    Decoded *object(const PropertyListValue &reference, int depth) {
        const auto *uid = reference.as<PropertyListValue::UID>();
        if (uid == nullptr || uid->index >= objects_.size() || depth > maximumDepth) {
            return nullptr;
        }
        auto [entry, first] = decoded_.try_emplace(uid->index);
        if (!first) {
            return entry->second ? &*entry->second : nullptr;   // done, failed or in progress
        }
        auto value = decode(objects_[uid->index], depth);
        if (!value) {
            return nullptr;
        }
        entry->second = std::move(value);   // std::map keeps the entry where it is
        return &*entry->second;
    }

    // Counts a copy of `size` against the total; false once the total is spent.
    bool spend(size_t size) {
        spent_ += size;
        return spent_ <= maximumDecodedSize;
    }

    std::optional<Decoded> decode(const PropertyListValue &stored, int depth) {
        if (const auto *text = stored.as<std::string>()) {
            if (*text == "$null") {
                return std::nullopt;
            }
            return Decoded{stored, valueOverhead + text->size()};
        }
        if (stored.as<int64_t>() != nullptr || stored.as<double>() != nullptr || stored.as<bool>() != nullptr) {
            return Decoded{stored, valueOverhead};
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
            return Decoded{*text, valueOverhead + text->as<std::string>()->size()};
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
            size_t size = valueOverhead;
            for (size_t i = 0; i < keyList->size(); ++i) {
                const Decoded *key = object((*keyList)[i], depth + 1);
                const Decoded *value = object((*valueList)[i], depth + 1);
                if (key == nullptr || value == nullptr) {
                    return std::nullopt;
                }
                const auto *keyText = key->value.as<std::string>();
                if (keyText == nullptr) {
                    return std::nullopt;   // only string keys are expected
                }
                if (!spend(key->size + value->size)) {
                    return std::nullopt;
                }
                size += key->size + value->size;
                dictionary.insert_or_assign(*keyText, value->value);
            }
            return Decoded{PropertyListValue(std::move(dictionary)), size};
        }
        return std::nullopt;   // a class outside the allowed list
    }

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
    // Index -> the decoded object; empty while it is being decoded and after it failed.
    std::map<uint64_t, std::optional<Decoded>> decoded_;
    size_t spent_ = 0;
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
    auto decoded = Unarchiver(*objects->as<PropertyListValue::Array>()).root(*root);
    const auto *dictionary = decoded ? decoded->as<PropertyListValue::Dictionary>() : nullptr;
    if (dictionary == nullptr) {
        return std::nullopt;
    }
    return *dictionary;
}

} // namespace kestrovane::platform
