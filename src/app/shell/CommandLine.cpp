/*
 * Scans the arguments for the options the program answers itself and builds their text, leaving
 * the printing and the exit to the caller.
 */
#include "app/shell/CommandLine.h"

#include <string_view>

namespace kestrovane::CommandLine {

namespace {

std::string versionText(const BuildInfo &build) {
    return "kestrovane " + build.version + " (build " + build.buildNumber + ")\n";
}

std::string helpText() {
    return "Usage: kestrovane [--help | --version] [Qt options]\n"
           "\n"
           "Turns an Apple TV Siri Remote into a controller for this desktop. Starting it while it\n"
           "already runs for this user shows the running one's settings window and ends.\n"
           "\n"
           "Options:\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "Qt's own options, such as -platform wayland or -platform xcb, are passed on to Qt.\n"
           "Settings live in $XDG_CONFIG_HOME/kestrovane (~/.config/kestrovane).\n"
           "See kestrovane(1).\n";
}

} // namespace

std::optional<Answer> answer(std::span<char *const> arguments, const BuildInfo &build) {
    // The program's own name comes first; "--" ends the options.
    for (size_t index = 1; index < arguments.size() && arguments[index] != nullptr; ++index) {
        const std::string_view argument = arguments[index];
        if (argument == "--") break;
        if (argument == "--help" || argument == "-h") return Answer{helpText(), 0};
        if (argument == "--version") return Answer{versionText(build), 0};
    }
    return std::nullopt;
}

} // namespace kestrovane::CommandLine
