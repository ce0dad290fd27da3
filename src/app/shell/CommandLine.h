#pragma once

#include <optional>
#include <span>
#include <string>

#include "app/model/BuildInfo.h"

namespace kestrovane::CommandLine {

// What the program prints for an option it answers by itself, and how it then ends.
struct Answer {
    std::string text;
    int exitCode = 0;
};

// `--version` and `--help` (also `-h`) are answered before anything else starts: no window,
// no bus, no device. Every other argument is left to Qt (-platform, -session, ...) and the
// program starts: none.
std::optional<Answer> answer(std::span<char *const> arguments, const BuildInfo &build);

} // namespace kestrovane::CommandLine
