/*
 * Answers home folder and variable lookups from public members that a test may change at any time,
 * so the real process environment is never read.
 */
#pragma once

#include <map>

#include "platform/Environment.h"

namespace kestrovane::testing {

// A home folder and variables set by the test.
class FakeEnvironment final : public platform::Environment {
public:
    explicit FakeEnvironment(std::filesystem::path homeFolder) : home(std::move(homeFolder)) {}

    std::filesystem::path home;
    std::optional<std::filesystem::path> accountHome;
    std::map<std::string, std::string, std::less<>> variables;

    std::filesystem::path homeDirectory() const override { return home; }
    std::optional<std::filesystem::path> accountHomeDirectory() const override { return accountHome; }
    std::optional<std::string> variable(std::string_view name) const override {
        // The map's transparent comparison takes the string_view directly, without building a
        // temporary string; a name that is not listed gives nullopt.
        auto found = variables.find(name);
        if (found == variables.end()) {
            return std::nullopt;
        }
        return found->second;
    }
};

} // namespace kestrovane::testing
