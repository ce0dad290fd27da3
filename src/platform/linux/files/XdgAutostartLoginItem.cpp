/*
 * Reads, writes and deletes one autostart desktop entry, so the state of the login item lives in
 * that file and not in the object. Status checks run from the file through the key parser and the
 * Exec splitter to a test of the program on disk. Enabling goes the other way: the program path is
 * quoted, escaped and put into a fresh entry that replaces the old one. Quoting and splitting are
 * inverse pairs, so a change to one side needs the matching change on the other.
 */
#include "platform/linux/files/XdgAutostartLoginItem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Environment.h"
#include "platform/FileContents.h"

namespace kestrovane::platform {

namespace {

namespace fs = std::filesystem;

// An autostart entry is a few hundred bytes; anything far larger is not ours to parse.
constexpr uintmax_t maximumEntrySize = 64 * 1024;

// Characters that make the desktop-entry rules quote an argument.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

// Copies the text at once, since strerror may reuse its buffer on a later call.
std::string errorText(int error) { return std::strerror(error); }

// The string-value unescaping of a desktop entry (\s \n \t \r \\).
std::string unescapeString(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            switch (value[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            // An unknown escape keeps its backslash, so \$ survives for the argument unquoting
            // that follows. A lone backslash at the end is kept too.
            default: out += '\\'; out += value[i]; break;
            }
        } else {
            out += value[i];
        }
    }
    return out;
}

std::string escapeString(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
        // Without doubling, a backslash followed by n in the text would be read back as a newline.
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c; break;
        }
    }
    return out;
}

struct Entry {
    // Still escaped and quoted as in the file; empty optional means no Exec key, which differs
    // from an empty value.
    std::optional<std::string> exec;
    bool hidden = false;
    bool switchedOff = false;
};

// The keys of the [Desktop Entry] group that decide the state.
Entry parseEntry(std::string_view text) {
    Entry entry;
    bool inMainGroup = false;
    size_t start = 0;
    // With <= the loop also ends cleanly after a final newline: start equals the size, one empty
    // line is skipped, and end + 1 passes the size.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other header ends the group, so an Exec under a later group can't replace the
            // main one.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        // Only the first equals sign splits, so Exec=env A=b keeps "env A=b" as its value. A
        // repeated key overwrites the earlier one.
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = line.substr(0, equals);
        std::string_view value = line.substr(equals + 1);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (key == "Exec") entry.exec = std::string(value);
        if (key == "Hidden") entry.hidden = value == "true";
        if (key == "X-GNOME-Autostart-enabled") entry.switchedOff = value == "false";
    }
    return entry;
}

bool isExecutableFile(const fs::path &path) {
    // stat follows symlinks, so a link to a program counts. The regular-file test is needed
    // because a directory can pass X_OK as well.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(fs::path entryFile, fs::path program)
    : entryFile_(std::move(entryFile)), program_(std::move(program)) {}

fs::path XdgAutostartLoginItem::entryFile(const Environment &environment, std::string_view name) {
    fs::path base;
    // An unset, empty or relative variable falls back to .config in the home directory.
    if (auto configured = environment.variable("XDG_CONFIG_HOME"); configured && fs::path(*configured).is_absolute()) {
        base = *configured;
    } else {
        base = environment.homeDirectory() / ".config";
    }
    return base / "autostart" / (std::string(name) + ".desktop");
}

std::string XdgAutostartLoginItem::execValue(const std::vector<std::string> &arguments) {
    std::string line;
    for (const std::string &argument : arguments) {
        // An empty argument is written as a pair of quotes, so the line is empty only before the
        // first argument.
        if (!line.empty()) line += ' ';
        std::string quoted;
        const bool needsQuotes = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
        if (needsQuotes) quoted += '"';
        for (char c : argument) {
            // Two layers apply: a$b becomes "a\$b" here, and escapeString then doubles the
            // backslash to give "a\\$b" in the file.
            if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
            quoted += c;
            if (c == '%') quoted += '%';   // a literal percent sign, not a field code
        }
        if (needsQuotes) quoted += '"';
        line += quoted;
    }
    return escapeString(line);
}

std::optional<std::vector<std::string>> XdgAutostartLoginItem::execArguments(std::string_view value) {
    // The string escapes must go first, undoing the layers in the reverse order of execValue.
    const std::string line = unescapeString(value);
    std::vector<std::string> arguments;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string argument;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // Inside quotes a backslash makes the next character literal, so an escaped quote
                // doesn't end the argument.
                if (c == '\\' && i < line.size()) c = line[i++];
                argument += c;
            }
            if (!closed) return std::nullopt;
            // A closing quote must end the argument: "a"b is rejected, not joined into ab.
            if (i < line.size() && line[i] != ' ' && line[i] != '\t') return std::nullopt;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') argument += line[i++];
        }
        // "%%" is a percent sign; field codes (%f, %u, ...) expand to nothing at login.
        std::string expanded;
        for (size_t k = 0; k < argument.size(); ++k) {
            // A percent sign at the very end has no partner and stays as it is; 50%% becomes 50%.
            if (argument[k] == '%' && k + 1 < argument.size()) {
                if (argument[k + 1] == '%') expanded += '%';
                ++k;
            } else {
                expanded += argument[k];
            }
        }
        arguments.push_back(std::move(expanded));
    }
    return arguments;
}

LoginItemStatus XdgAutostartLoginItem::status() const {
    std::error_code error;
    // Looks at the link itself, so a dangling symlink counts as an existing entry and then fails
    // at file_size, giving notFound and not notRegistered.
    const fs::file_status found = fs::symlink_status(entryFile_, error);
    if (error || found.type() == fs::file_type::not_found) {
        // Only a missing path means not registered; another error, such as denied access to the
        // directory, leaves the state unknown and gives notFound.
        return error && error != std::errc::no_such_file_or_directory ? LoginItemStatus::notFound
                                                                      : LoginItemStatus::notRegistered;
    }
    // The size is checked before reading, so an oversized file is never loaded.
    const uintmax_t size = fs::file_size(entryFile_, error);
    if (error || size > maximumEntrySize) return LoginItemStatus::notFound;
    auto text = readFileContents(entryFile_);
    if (!text) return LoginItemStatus::notFound;
    Entry entry = parseEntry(*text);
    // Tested before Exec, so a switched-off entry reports requiresApproval even when its program
    // is gone.
    if (entry.hidden || entry.switchedOff) return LoginItemStatus::requiresApproval;
    if (!entry.exec) return LoginItemStatus::notFound;
    auto arguments = execArguments(*entry.exec);
    // Only the first argument names the program; the rest don't affect the state.
    if (!arguments || arguments->empty() || !isExecutableFile(arguments->front())) return LoginItemStatus::notFound;
    return LoginItemStatus::enabled;
}

std::expected<void, std::string> XdgAutostartLoginItem::setEnabled(bool enabled) {
    if (!enabled) {
        // An entry that is already gone counts as success, so disabling twice is harmless.
        if (::unlink(entryFile_.c_str()) != 0 && errno != ENOENT) return std::unexpected(errorText(errno));
        return {};
    }
    std::error_code error;
    fs::create_directories(entryFile_.parent_path(), error);
    if (error) return std::unexpected(error.message());
    // The whole entry is rewritten, so enabling also clears a Hidden or switched-off mark and
    // drops any other edits.
    const std::string contents = "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=Kestrovane\n"
                                 "Exec=" + execValue({program_.string()}) + "\n"
                                 "Icon=kestrovane\n"
                                 "Terminal=false\n"
                                 "X-GNOME-Autostart-enabled=true\n";
    // Written beside the entry and renamed over it, so the desktop never reads half an entry.
    fs::path temporary = entryFile_;
    // Appends to the full name, giving name.desktop.tmp in the same directory; rename can't cross
    // file systems.
    temporary += ".tmp";
    // A leftover temporary file is truncated and reused, but a symlink in its place makes the open
    // fail.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return std::unexpected(errorText(errno));
    size_t written = 0;
    while (written < contents.size()) {
        ssize_t count = ::write(fd, contents.data() + written, contents.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            // Saved first because close and unlink may change errno.
            int saved = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            return std::unexpected(errorText(saved));
        }
        // write may take only part of the data; the loop continues from where it stopped.
        written += static_cast<size_t>(count);
    }
    // A failed close skips the rename, since it can report a late write error; the previous entry
    // then stays untouched.
    if (::close(fd) != 0 || ::rename(temporary.c_str(), entryFile_.c_str()) != 0) {
        int saved = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(errorText(saved));
    }
    return {};
}

} // namespace kestrovane::platform
