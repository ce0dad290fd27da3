/*
 * Maps an identifier reported for a program to its installed desktop entry and localised name. One
 * line parser feeds both the name lookup and the window-class lookup, handing them trimmed but
 * still escaped values. Lookups by file name come first, and the folders are scanned for window
 * classes only when those fail. Results, misses included, stay cached until the cache is emptied,
 * while the class index is built once and kept.
 */
#include "platform/linux/files/DesktopEntries.h"

#include <algorithm>
#include <cctype>

#include "platform/FileContents.h"

namespace kestrovane::platform {

namespace {

// Also drops a trailing carriage return, so files with CRLF line ends parse alike.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Runs after trimming, so a space written as \s at either end survives. An unknown escape and a
// lone final backslash are kept as they stand: "a\sb" gives "a b", while "a\qb" stays "a\qb".
std::string unescaped(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            result += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's': result += ' '; break;
        case 'n': result += '\n'; break;
        case 't': result += '\t'; break;
        case 'r': result += '\r'; break;
        case '\\': result += '\\'; break;
        default: result += '\\'; result += value[i]; break;
        }
    }
    return result;
}

// The locale keys to try, most specific first; the empty key is the plain "Name".
std::vector<std::string> localeKeys(std::string_view locale) {
    std::string_view modifier;
    if (const size_t at = locale.find('@'); at != std::string_view::npos) {
        // The modifier keeps its "@" and is cut off before the codeset, as it stands behind it:
        // "sr_RS.UTF-8@latin" leaves "sr_RS" and "@latin".
        modifier = locale.substr(at);
        locale = locale.substr(0, at);
    }
    locale = locale.substr(0, locale.find('.'));
    const size_t underscore = locale.find('_');
    const std::string_view lang = locale.substr(0, underscore);
    std::vector<std::string> keys;
    // "C.UTF-8" has become "C" here, so it asks for the plain name only.
    if (!lang.empty() && locale != "C" && locale != "POSIX") {
        if (underscore != std::string_view::npos) {
            if (!modifier.empty()) keys.push_back(std::string(locale) + std::string(modifier));
            keys.emplace_back(locale);
        }
        if (!modifier.empty()) keys.push_back(std::string(lang) + std::string(modifier));
        keys.emplace_back(lang);
    }
    keys.emplace_back();
    return keys;
}

// The identifier is about to become a file name: a slash could lead out of the folder, and the
// rule on a leading dot excludes ".." too.
bool isEntryID(std::string_view id) {
    return !id.empty() && id.size() <= 255 && id.front() != '.' && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

} // namespace

namespace {

// Calls `visit(key, raw value)` for each key of the [Desktop Entry] group, in order.
template <typename Visit>
void forEachEntryKey(std::string_view contents, Visit visit) {
    bool inEntryGroup = false;
    while (!contents.empty()) {
        const size_t newline = contents.find('\n');
        const std::string_view line = trimmed(contents.substr(0, newline));
        // A last line without a newline consumes all that is left, which ends the loop.
        contents.remove_prefix(newline == std::string_view::npos ? contents.size() : newline + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Only the first group's keys describe the application; later groups are actions.
            if (inEntryGroup) break;
            // Groups before the wanted one are skipped; the first header after it ends the scan.
            inEntryGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntryGroup) continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        visit(trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)));
    }
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    // std::tolower needs an unsigned char value, as a negative one other than EOF is undefined
    // behaviour.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

} // namespace

std::optional<std::string> desktopEntryName(std::string_view contents, std::string_view locale) {
    const std::vector<std::string> keys = localeKeys(locale);
    // One slot per key, in the same order, so a single pass can meet the translations in any order
    // and the most specific still wins.
    std::vector<std::optional<std::string>> found(keys.size());
    forEachEntryKey(contents, [&](std::string_view key, std::string_view value) {
        std::string_view localeKey;
        if (key == "Name") {
            localeKey = {};
        } else if (key.starts_with("Name[") && key.ends_with(']') && key.size() > 6) {
            // For "Name[de]", of size 8, this takes 2 characters from position 5, "de". The size
            // test rejects "Name[]", whose empty key would pass for the plain name.
            localeKey = key.substr(5, key.size() - 6);
        } else {
            return;
        }
        for (size_t i = 0; i < keys.size(); ++i) {
            // The first of duplicate keys counts.
            if (keys[i] == localeKey && !found[i]) found[i] = unescaped(value);
        }
    });
    for (auto &name : found) {
        // An empty translation falls through to the next, less specific one.
        if (name && !name->empty()) return std::move(*name);
    }
    return std::nullopt;
}

std::optional<std::string> desktopEntryWindowClass(std::string_view contents) {
    std::optional<std::string> windowClass;
    forEachEntryKey(contents, [&](std::string_view key, std::string_view value) {
        if (key == "StartupWMClass" && !windowClass && !value.empty()) windowClass = unescaped(value);
    });
    return windowClass;
}

std::string messagesLocale(const Environment &environment) {
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto value = environment.variable(name); value && !value->empty()) return *value;
    }
    return {};
}

std::vector<std::filesystem::path> applicationFolders(const Environment &environment) {
    std::vector<std::filesystem::path> folders;
    const auto add = [&folders](const std::filesystem::path &base) {
        if (base.is_absolute()) folders.push_back(base / "applications");
    };
    if (auto home = environment.variable("XDG_DATA_HOME"); home && !home->empty()) add(*home);
    else add(environment.homeDirectory() / ".local/share");
    std::string dirs = environment.variable("XDG_DATA_DIRS").value_or("");
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    std::string_view rest = dirs;
    // "/a::/b" gives "/a/applications" and "/b/applications"; the empty piece is skipped.
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        if (const std::string_view dir = rest.substr(0, colon); !dir.empty()) add(std::filesystem::path(dir));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return folders;
}

std::optional<DesktopEntries::Entry> DesktopEntries::load(const std::string &id) {
    if (auto cached = cache_.find(id); cached != cache_.end()) return cached->second;
    std::optional<Entry> entry;
    if (isEntryID(id)) {
        for (const std::filesystem::path &folder : folders_) {
            auto contents = readFileContents(folder / (id + ".desktop"), maxEntryBytes);
            // A file that is there but unreadable still hides the ones of less important folders.
            if (!contents && contents.error() == FileReadError::missing) continue;
            if (contents) entry = Entry{id, desktopEntryName(*contents, locale_)};
            break;
        }
    }
    // Identifiers come from other programs: keep the cache from growing without end.
    if (cache_.size() >= 1024) cache_.clear();
    cache_.emplace(id, entry);
    return entry;
}

std::optional<DesktopEntries::Entry> DesktopEntries::find(std::string_view id) {
    if (auto entry = load(std::string(id))) return entry;
    const std::string lower = lowerCase(id);
    // Skipped for an identifier already in lower case, as the same lookup has just failed.
    if (lower != id) {
        if (auto entry = load(lower)) return entry;
    }
    // Entries that name another program's window class (org.kde.dolphin for "dolphin").
    if (!windowClasses_) indexWindowClasses();
    // The index holds only identifiers, so the entry itself comes through the same cached,
    // folder-ordered lookup as the others.
    if (auto found = windowClasses_->find(lower); found != windowClasses_->end()) return load(found->second);
    return std::nullopt;
}

void DesktopEntries::indexWindowClasses() {
    // Created before the scan, so stopping at the limit leaves a partial index that later calls
    // use without scanning again.
    windowClasses_.emplace();
    size_t files = 0;
    for (const std::filesystem::path &folder : folders_) {
        std::error_code error;
        // A folder that cannot be listed is passed over, and the next one is tried.
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::filesystem::path &file = it->path();
            if (file.extension() != ".desktop") continue;
            // A bound on the work, far above any real installation.
            if (++files > maxIndexedEntries) return;
            auto contents = readFileContents(file, maxEntryBytes);
            if (!contents) continue;
            if (auto windowClass = desktopEntryWindowClass(*contents)) {
                // The most important folder's entry wins, as for identifiers.
                windowClasses_->try_emplace(lowerCase(*windowClass), file.stem().string());
            }
        }
    }
}

RunningApplication DesktopEntries::describe(RunningApplication application) {
    if (!application.bundleID) return application;
    const std::optional<Entry> entry = find(*application.bundleID);
    if (!entry) return application;
    // A window class "dolphin" can thus become "org.kde.dolphin"; an entry without a name leaves
    // the reported name alone.
    application.bundleID = entry->id;
    if (entry->name) application.localizedName = entry->name;
    return application;
}

} // namespace kestrovane::platform
