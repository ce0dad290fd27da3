#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace kestrovane {

// A user-facing text: a catalog key (the Simplified Chinese source text, each argument written
// as its index in braces, counting from 0) plus its arguments. Rendered only when shown.
class LocalizedMessage {
public:
    class Argument;

    // Builds a key and its arguments piece by piece, as an interpolated literal would.
    class StringInterpolation {
    public:
        std::string key;
        std::vector<Argument> arguments;

        void appendLiteral(std::string_view literal);
        void appendInterpolation(const LocalizedMessage &message);
        void appendInterpolation(std::string text);
        void appendInterpolation(std::string_view text) { appendInterpolation(std::string(text)); }
        void appendInterpolation(const char *text) { appendInterpolation(std::string(text)); }
        template <typename Integer>
            requires std::is_integral_v<Integer> && (!std::is_same_v<Integer, bool>) &&
                     (!std::is_same_v<Integer, char>)
        void appendInterpolation(Integer value) {
            appendInterpolation(std::to_string(value));
        }
    };

    // Defined below, once Argument is complete (clang instantiates the vector eagerly).
    LocalizedMessage();
    // A message whose key is `key` and which has no arguments.
    explicit LocalizedMessage(std::string key);
    LocalizedMessage(std::optional<std::string> key, std::vector<Argument> arguments);
    explicit LocalizedMessage(StringInterpolation interpolation);

    // Shows `text` unchanged in every language; never reaches a catalog.
    static LocalizedMessage verbatim(std::string text);

    const std::optional<std::string> &key() const { return key_; }
    const std::vector<Argument> &arguments() const { return arguments_; }

    friend bool operator==(const LocalizedMessage &, const LocalizedMessage &);

private:
    std::optional<std::string> key_;
    std::vector<Argument> arguments_;
};

class LocalizedMessage::Argument {
public:
    static Argument text(std::string value) { return Argument(std::move(value)); }
    static Argument message(LocalizedMessage value) { return Argument(std::move(value)); }

    bool isText() const { return std::holds_alternative<std::string>(value_); }
    const std::string *textValue() const { return std::get_if<std::string>(&value_); }
    const LocalizedMessage *messageValue() const { return std::get_if<LocalizedMessage>(&value_); }

    friend bool operator==(const Argument &, const Argument &) = default;

private:
    explicit Argument(std::string value) : value_(std::move(value)) {}
    explicit Argument(LocalizedMessage value) : value_(std::move(value)) {}
    std::variant<std::string, LocalizedMessage> value_;
};

inline LocalizedMessage::LocalizedMessage() = default;
inline LocalizedMessage::LocalizedMessage(std::string key) : key_(std::move(key)) {}

namespace detail {
template <typename T>
void appendPiece(LocalizedMessage::StringInterpolation &builder, T &&piece) {
    using Bare = std::remove_cvref_t<T>;
    if constexpr (std::is_array_v<Bare>) {
        builder.appendLiteral(piece);   // a string literal is part of the key
    } else {
        builder.appendInterpolation(std::forward<T>(piece));
    }
}
} // namespace detail

// The interpolation helper: string literals become the key, every other piece an argument.
//   msg("执行失败：", error.description())  ->  key "执行失败：{0}", one text argument.
// A runtime string is always an argument; use LocalizedMessage::verbatim to show one as is.
template <typename... Pieces>
LocalizedMessage msg(Pieces &&...pieces) {
    LocalizedMessage::StringInterpolation builder;
    (detail::appendPiece(builder, std::forward<Pieces>(pieces)), ...);
    return LocalizedMessage(std::move(builder));
}

// Marks a bare catalog key in a table so the catalog check finds it.
#define KR_KEY(literal) literal

enum class AppLanguage { system, english, simplifiedChinese };

namespace AppLanguages {
inline constexpr AppLanguage allCases[] = {AppLanguage::system, AppLanguage::english,
                                           AppLanguage::simplifiedChinese};
std::string_view rawValue(AppLanguage language);
std::optional<AppLanguage> fromRawValue(std::string_view raw);
// `english` and `simplifiedChinese` stay as they are; `system` follows the first preferred tag.
AppLanguage resolved(AppLanguage choice, const std::vector<std::string> &preferredLanguages);
} // namespace AppLanguages

namespace AppLocalization {
inline constexpr std::string_view preferenceKey = "appLanguage";

// Where the stored choice and the system's languages come from. Set once at start-up; the
// active language is then resolved afresh from the new hooks at its next reading. By default
// there is no stored choice and the POSIX locale variables give the languages.
struct Environment {
    std::function<std::optional<std::string>()> storedLanguage;
    std::function<std::vector<std::string>()> preferredLanguages;
};
void setEnvironment(Environment environment);
// LANGUAGE (a colon list), else LC_ALL, LC_MESSAGES, LANG; "C" and "POSIX" name no language.
std::vector<std::string> posixPreferredLanguages();

// The active, resolved language (never `system`).
AppLanguage currentLanguage();
// Resolves `choice` against the current preferred languages and makes it active.
void setLanguage(AppLanguage choice);
// The system's own language, whatever the user chose.
AppLanguage systemLanguage();

std::string render(const LocalizedMessage &message, AppLanguage language);
} // namespace AppLocalization

// Renders in the active language.
std::string tr(const LocalizedMessage &message);

} // namespace kestrovane
