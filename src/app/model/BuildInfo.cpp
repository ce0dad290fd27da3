/*
 * Carries the version and build number from compile-time macros to download addresses. The macros
 * pass through mainBundleInformation as JSON into from, which fills in placeholder texts for what
 * is absent. The two website methods join version and build number into one key and yield an
 * address only if that key is purely numeric in form, so a build with placeholders has no download
 * address. httpsURL stands apart from this path: it checks a text it is given and uses no
 * BuildInfo state.
 */
#include "app/model/BuildInfo.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "core/LocalizedMessage.h"

#ifndef KR_WEBSITE_HOST
#define KR_WEBSITE_HOST "kestrovane.app"
#endif
#ifndef KR_VERSION
// An empty default makes mainBundleInformation leave the key out, so from supplies its placeholder
// instead of an empty version.
#define KR_VERSION ""
#endif
#ifndef KR_BUILD_NUMBER
#define KR_BUILD_NUMBER ""
#endif

namespace kestrovane {

namespace {

// The cast matters because the cctype functions are undefined for negative values, which a plain
// char above 0x7F can have.
bool isSchemeChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

// Characters an address may carry literally (RFC 3986), besides percent escapes.
bool isURLChar(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    // The percent sign is absent from this list because httpsURL checks escapes itself, together
    // with their two digits.
    return std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

} // namespace

BuildInfo BuildInfo::from(const nlohmann::json &information) {
    auto text = [&](const char *key) -> std::optional<std::string> {
        if (!information.is_object()) return std::nullopt;
        auto found = information.find(key);
        if (found == information.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    return BuildInfo{text("CFBundleShortVersionString").value_or(tr(msg("未知版本"))),
                     text("CFBundleVersion").value_or("—")};
}

nlohmann::json BuildInfo::mainBundleInformation() {
    nlohmann::json information = nlohmann::json::object();
    if (std::string_view(KR_VERSION).size() > 0) information["CFBundleShortVersionString"] = KR_VERSION;
    if (std::string_view(KR_BUILD_NUMBER).size() > 0) information["CFBundleVersion"] = KR_BUILD_NUMBER;
    return information;
}

std::string_view BuildInfo::websiteHost() { return KR_WEBSITE_HOST; }

std::optional<std::string> BuildInfo::httpsURL(std::string_view text) {
    // scheme ":" "//" authority [path-abempty] ["?" query] ["#" fragment]
    const size_t colon = text.find(':');
    // Finding a colon proves that the text is not empty, so text[0] is evaluated only when it
    // exists.
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return std::nullopt;
    }
    const std::string_view scheme = text.substr(0, colon);
    if (!std::all_of(scheme.begin(), scheme.end(), isSchemeChar)) return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // An escape needs two more characters: "%4" at the end fails, "%41" passes. The digits
            // are not skipped, as they pass the next rounds as ordinary characters.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
        } else if (!isURLChar(c)) {
            return std::nullopt;
        }
    }
    std::string lowered(scheme);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    if (lowered != "https") return std::nullopt;
    std::string_view rest = text.substr(colon + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    // With no delimiter the search gives npos, and the whole rest is the authority.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return std::nullopt;   // a user or password
    std::string_view host = authority;
    // Brackets come first because the colons inside them belong to the host; the port search below
    // would cut at one of them.
    if (host.starts_with('[')) {
        const size_t close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = host.substr(0, close + 1);
    } else if (const size_t port = host.rfind(':'); port != std::string_view::npos) {
        const std::string_view digits = host.substr(port + 1);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            return std::nullopt;
        }
        host = host.substr(0, port);
    }
    if (host.empty()) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> BuildInfo::websiteDMGURL() const {
    const std::string key = version + "-" + buildNumber;
    // "1.4.0-27" matches; "1.4-27" and "1.4.0-027" do not. A matching key holds only digits, dots
    // and a hyphen, so it can go into the path unescaped.
    static const std::regex form(R"(^[0-9]+\.[0-9]+\.[0-9]+-[1-9][0-9]*$)");
    if (!std::regex_match(key, form)) return std::nullopt;
    return "https://" + std::string(websiteHost()) + "/updates/Kestrovane-" + key + ".dmg";
}

std::optional<std::string> BuildInfo::websitePackageURL() const {
    const std::string key = version + "-" + buildNumber;
    static const std::regex form(R"(^[0-9]+\.[0-9]+\.[0-9]+-[1-9][0-9]*$)");
    if (!std::regex_match(key, form)) return std::nullopt;
    return "https://" + std::string(websiteHost()) + "/updates/kestrovane_" + key + "_" + KR_PACKAGE_ARCH + ".deb";
}

} // namespace kestrovane
