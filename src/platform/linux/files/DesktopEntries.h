#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Environment.h"
#include "platform/Workspace.h"

namespace kestrovane::platform {

// The name in a desktop entry's [Desktop Entry] group, localised for `locale` (a POSIX locale
// such as "de_CH.UTF-8@euro": tried as lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER,
// lang, then the plain Name); none when the group has no name.
std::optional<std::string> desktopEntryName(std::string_view contents, std::string_view locale);

// The window class an entry says its program's windows have (StartupWMClass); none without one.
std::optional<std::string> desktopEntryWindowClass(std::string_view contents);

// The locale messages are shown in: LC_ALL, else LC_MESSAGES, else LANG; empty when none is set.
std::string messagesLocale(const Environment &environment);

// The "applications" folders of the XDG data folders, most important first: $XDG_DATA_HOME
// (else ~/.local/share), then $XDG_DATA_DIRS (else /usr/local/share:/usr/share). Relative
// entries are ignored, as the XDG rules ask.
std::vector<std::filesystem::path> applicationFolders(const Environment &environment);

// Installed applications' desktop entries, looked up by desktop-entry identifier (the file name
// without ".desktop", e.g. "org.gnome.Nautilus"). Entries are small files read at most once
// each; only regular files up to a size no real entry reaches are read.
class DesktopEntries {
public:
    struct Entry {
        std::string id;
        std::optional<std::string> name;
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    DesktopEntries(std::vector<std::filesystem::path> folders, std::string locale)
        : folders_(std::move(folders)), locale_(std::move(locale)) {}
    explicit DesktopEntries(const Environment &environment)
        : DesktopEntries(applicationFolders(environment), messagesLocale(environment)) {}

    // The entry `id` names, else (for X11 class names such as "Firefox-esr") the one its lower
    // case names, else the one whose StartupWMClass is `id` (case ignored); none when no entry
    // matches or the identifier cannot be a file name. The window classes are indexed once, from
    // at most `maxIndexedEntries` files.
    std::optional<Entry> find(std::string_view id);

    // The application with its identifier turned into the installed entry's and the entry's
    // localised name, which wins over what the desktop gave (an X11 class is no name); unchanged
    // when no entry matches.
    RunningApplication describe(RunningApplication application);

    static constexpr size_t maxEntryBytes = 256 * 1024;
    static constexpr size_t maxIndexedEntries = 8192;

private:
    std::optional<Entry> load(const std::string &id);
    void indexWindowClasses();

    std::vector<std::filesystem::path> folders_;
    std::string locale_;
    std::map<std::string, std::optional<Entry>, std::less<>> cache_;
    std::optional<std::map<std::string, std::string>> windowClasses_;   // lower-case class -> entry id
};

} // namespace kestrovane::platform
