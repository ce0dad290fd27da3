/*
 * Answers from the process's environment, with the account's record in the password database as
 * the fallback for the home folder.
 */
#include "platform/linux/files/LinuxEnvironment.h"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace kestrovane::platform {

std::filesystem::path LinuxEnvironment::homeDirectory() const {
    if (auto home = variable("HOME"); home && !home->empty()) {
        return *home;
    }
    return accountHomeDirectory().value_or("/");
}

std::optional<std::filesystem::path> LinuxEnvironment::accountHomeDirectory() const {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    // The size hint may be missing or too small, so the buffer doubles while the call reports
    // ERANGE: 16384 grows to 1048576 in six steps, and no further.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
}

std::optional<std::string> LinuxEnvironment::variable(std::string_view name) const {
    // Copied because getenv needs a terminating zero, which a string view does not promise.
    const char *value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

} // namespace kestrovane::platform
