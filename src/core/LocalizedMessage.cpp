/*
 * Turns a message, held as a catalog key plus arguments, into text in the active language.
 * Building a message only records numbered placeholders; rendering looks the key up by binary
 * search and then fills them in. The active language is resolved on first use from the stored
 * choice and the system's preferred languages, through replaceable hooks, and cached in one shared
 * state behind a mutex. Each function that needs the hooks copies them under the lock and calls
 * them after releasing it.
 */
#include "core/LocalizedMessage.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <span>

#include "core/CatalogEntry.h"

namespace kestrovane {

namespace detail {
extern const CatalogEntry kCatalog_en[];
extern const std::size_t kCatalog_en_count;
extern const CatalogEntry kCatalog_zh_Hans[];
extern const std::size_t kCatalog_zh_Hans_count;
} // namespace detail

// --- LocalizedMessage ---------------------------------------------------------------------

void LocalizedMessage::StringInterpolation::appendLiteral(std::string_view literal) {
    key.append(literal);
}

void LocalizedMessage::StringInterpolation::appendInterpolation(const LocalizedMessage &message) {
    // The index is the argument count before the push, so the key must be extended first. Text
    // "a", an argument, text "b" and another argument give the key "a{0}b{1}".
    key += "{" + std::to_string(arguments.size()) + "}";
    arguments.push_back(Argument::message(message));
}

void LocalizedMessage::StringInterpolation::appendInterpolation(std::string text) {
    key += "{" + std::to_string(arguments.size()) + "}";
    arguments.push_back(Argument::text(std::move(text)));
}

LocalizedMessage::LocalizedMessage(std::optional<std::string> key, std::vector<Argument> arguments)
    : key_(std::move(key)), arguments_(std::move(arguments)) {}

LocalizedMessage::LocalizedMessage(StringInterpolation interpolation)
    : key_(std::move(interpolation.key)), arguments_(std::move(interpolation.arguments)) {}

LocalizedMessage LocalizedMessage::verbatim(std::string text) {
    // The absent key is what marks a verbatim message; render then returns the first argument
    // without any lookup or placeholder search.
    return LocalizedMessage(std::nullopt, {Argument::text(std::move(text))});
}

bool operator==(const LocalizedMessage &a, const LocalizedMessage &b) {
    return a.key_ == b.key_ && a.arguments_ == b.arguments_;
}

// --- AppLanguage --------------------------------------------------------------------------

std::string_view AppLanguages::rawValue(AppLanguage language) {
    switch (language) {
    case AppLanguage::system: return "system";
    case AppLanguage::english: return "en";
    case AppLanguage::simplifiedChinese: return "zh-Hans";
    }
    return "system";
}

std::optional<AppLanguage> AppLanguages::fromRawValue(std::string_view raw) {
    for (AppLanguage language : allCases) {
        if (rawValue(language) == raw) return language;
    }
    return std::nullopt;
}

AppLanguage AppLanguages::resolved(AppLanguage choice,
                                   const std::vector<std::string> &preferredLanguages) {
    // An explicit choice ignores the preferred tags. Otherwise only the first tag counts: a list
    // of "fr" then "zh" gives English.
    if (choice != AppLanguage::system) return choice;
    if (preferredLanguages.empty()) return AppLanguage::english;
    // First non-empty piece of the first tag, split at '-' and '_'.
    std::string first;
    for (char c : preferredLanguages.front()) {
        if (c == '-' || c == '_') {
            // Leading separators are skipped, and the first one after some text ends the piece.
            // "zh_CN" and "ZH-Hant" both give "zh", and so Simplified Chinese.
            if (!first.empty()) break;
            continue;
        }
        first += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return first == "zh" ? AppLanguage::simplifiedChinese : AppLanguage::english;
}

// --- Active language ----------------------------------------------------------------------

namespace {

struct LanguageState {
    std::mutex lock;
    std::optional<AppLanguage> active;
    AppLocalization::Environment environment;
};

LanguageState &languageState() {
    static LanguageState *state = new LanguageState;   // never destroyed: rendering may outlive statics
    return *state;
}

// Runs the hooks, so it is called on a copy of the environment and never under the lock.
AppLanguage resolveChoice(const AppLocalization::Environment &environment, AppLanguage choice) {
    std::vector<std::string> preferred = environment.preferredLanguages
                                             ? environment.preferredLanguages()
                                             : AppLocalization::posixPreferredLanguages();
    return AppLanguages::resolved(choice, preferred);
}

AppLanguage initialChoice(const AppLocalization::Environment &environment) {
    std::optional<std::string> stored =
        environment.storedLanguage ? environment.storedLanguage() : std::nullopt;
    if (stored == "en") return AppLanguage::english;
    if (stored == "zh-Hans") return AppLanguage::simplifiedChinese;
    // An absent value, or any other than the two above, falls back to following the system.
    return AppLanguage::system;
}

std::string localeTag(const char *value) {
    if (value == nullptr) return {};
    std::string tag(value);
    // "zh_CN.UTF-8" becomes "zh_CN", and "C.UTF-8" becomes "C", which the next test then drops.
    // Without a '.' or '@' the whole value is kept.
    tag = tag.substr(0, tag.find_first_of(".@"));   // drop codeset and modifier
    if (tag == "C" || tag == "POSIX") return {};
    return tag;
}

} // namespace

void AppLocalization::setEnvironment(Environment environment) {
    LanguageState &state = languageState();
    std::lock_guard guard(state.lock);
    state.environment = std::move(environment);
    // Whatever was resolved before came from the old hooks; the stored choice must count.
    state.active.reset();
}

std::vector<std::string> AppLocalization::posixPreferredLanguages() {
    std::vector<std::string> result;
    if (const char *list = std::getenv("LANGUAGE"); list != nullptr && *list != '\0') {
        std::string_view rest(list);
        while (!rest.empty()) {
            size_t colon = rest.find(':');
            std::string tag = localeTag(std::string(rest.substr(0, colon)).c_str());
            // Empty entries, as in "zh_CN::en", and entries naming no language are skipped; that
            // example yields "zh_CN" and "en".
            if (!tag.empty()) result.push_back(tag);
            // Must come before the removal below: npos + 1 wraps to 0, so nothing would be removed
            // and the loop would never end.
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        // A LANGUAGE that yields no tag at all falls through to the locale variables below.
        if (!result.empty()) return result;
    }
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        // Unset and empty variables are passed over, but one set to "C" still decides. With
        // LC_ALL=C and LANG=zh_CN the result is empty, which resolves to English.
        if (value == nullptr || *value == '\0') continue;
        std::string tag = localeTag(value);
        if (!tag.empty()) result.push_back(tag);
        break;   // the first one set decides, as the C library does
    }
    return result;
}

// The lock guards single loads and stores only: the hooks read settings and may block, and a
// hook that renders a message would otherwise deadlock.
AppLanguage AppLocalization::currentLanguage() {
    LanguageState &state = languageState();
    Environment environment;
    {
        std::lock_guard guard(state.lock);
        if (state.active) return *state.active;
        environment = state.environment;
    }
    // Two threads may both get here and run the hooks; the first to store its answer below
    // decides, and both return that one.
    const AppLanguage initial = resolveChoice(environment, initialChoice(environment));
    std::lock_guard guard(state.lock);
    if (!state.active) state.active = initial;   // a setLanguage that came in between wins
    return *state.active;
}

void AppLocalization::setLanguage(AppLanguage choice) {
    LanguageState &state = languageState();
    Environment environment;
    {
        std::lock_guard guard(state.lock);
        environment = state.environment;
    }
    const AppLanguage resolved = resolveChoice(environment, choice);
    std::lock_guard guard(state.lock);
    // Stored unconditionally, unlike in currentLanguage: an explicit choice replaces whatever is
    // active.
    state.active = resolved;
}

AppLanguage AppLocalization::systemLanguage() {
    LanguageState &state = languageState();
    Environment environment;
    {
        std::lock_guard guard(state.lock);
        environment = state.environment;
    }
    // Resolved afresh on each call, without reading or changing the active language.
    return resolveChoice(environment, AppLanguage::system);
}

// --- Catalogs and rendering ---------------------------------------------------------------

namespace {

// One language's files merged at build time, sorted by key.
using Catalog = std::span<const detail::CatalogEntry>;

Catalog englishCatalog() { return {detail::kCatalog_en, detail::kCatalog_en_count}; }

Catalog chineseCatalog() { return {detail::kCatalog_zh_Hans, detail::kCatalog_zh_Hans_count}; }

// The returned view points into the catalog or at `fallback`, so the fallback's storage must
// outlive its use.
std::string_view lookup(Catalog catalog, std::string_view key, std::string_view fallback) {
    auto found = std::lower_bound(catalog.begin(), catalog.end(), key,
                                  [](const detail::CatalogEntry &entry, std::string_view wanted) { return entry.key < wanted; });
    // lower_bound gives the first entry not less than the key, which may be the end or a different
    // key, so equality is checked. The search relies on the catalog being sorted by this same
    // comparison.
    return found != catalog.end() && found->key == key ? found->text : fallback;
}

// Parses decimal digits into an index; nullopt when the value does not fit in 64 bits.
std::optional<uint64_t> parseIndex(std::string_view digits) {
    uint64_t value = 0;
    for (char c : digits) {
        auto digit = static_cast<uint64_t>(c - '0');
        // Tests value * 10 + digit against the maximum without computing it. For
        // 1844674407370955161 a further digit 5 gives exactly UINT64_MAX and passes; a 6 lowers
        // the bound to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

struct Placeholder {
    size_t begin;
    size_t end;   // one past the closing brace
    uint64_t index;
};

// Every "{digits}" in the template, left to right, non-overlapping.
std::vector<Placeholder> findPlaceholders(const std::string &text) {
    std::vector<Placeholder> found;
    size_t position = 0;
    while ((position = text.find('{', position)) != std::string::npos) {
        size_t cursor = position + 1;
        while (cursor < text.size() && text[cursor] >= '0' && text[cursor] <= '9') ++cursor;
        // At least one digit is required, so "{}" stays ordinary text.
        if (cursor > position + 1 && cursor < text.size() && text[cursor] == '}') {
            if (auto index = parseIndex(std::string_view(text).substr(position + 1,
                                                                      cursor - position - 1))) {
                found.push_back({position, cursor + 1, *index});
            }
            // Steps past the whole group even when its number was too large to parse; such a group
            // is left in the text as it stands.
            position = cursor + 1;
        } else {
            // Advances by one character only, so in "{{0}" the second brace still starts a
            // placeholder.
            position += 1;
        }
    }
    return found;
}

} // namespace

std::string AppLocalization::render(const LocalizedMessage &message, AppLanguage language) {
    if (!message.key()) {
        const auto &arguments = message.arguments();
        if (!arguments.empty() && arguments.front().textValue()) return *arguments.front().textValue();
        return {};
    }
    const std::string &key = *message.key();
    const std::string_view english = lookup(englishCatalog(), key, key);
    // Chinese falls back to the English text, and English to the key itself, so a key absent from
    // both catalogs is shown as written.
    std::string result(language == AppLanguage::simplifiedChinese ? lookup(chineseCatalog(), key, english) : english);
    const auto &arguments = message.arguments();
    // Without arguments, braces in the text are left untouched.
    if (arguments.empty()) return result;

    std::vector<Placeholder> placeholders = findPlaceholders(result);
    // Last to first, so earlier positions stay valid and inserted text is never rescanned.
    for (auto it = placeholders.rbegin(); it != placeholders.rend(); ++it) {
        // A placeholder with no matching argument stays visible, such as "{2}" when there are two
        // arguments.
        if (it->index >= arguments.size()) continue;
        const auto &argument = arguments[it->index];
        // A nested message is rendered in the language passed in, not the active one, so the whole
        // text stays in one language.
        std::string replacement = argument.textValue() ? *argument.textValue()
                                                       : render(*argument.messageValue(), language);
        // With arguments "{1}" and "b", the template "{0}/{1}" first becomes "{0}/b" and then
        // "{1}/b"; the inserted "{1}" is not expanded.
        result.replace(it->begin, it->end - it->begin, replacement);
    }
    return result;
}

std::string tr(const LocalizedMessage &message) {
    return AppLocalization::render(message, AppLocalization::currentLanguage());
}

} // namespace kestrovane
