/*
 * Checks variable and home folder lookups against the real process environment, which the test
 * changes and then restores.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/files/LinuxEnvironment.h"

using namespace kestrovane;

namespace {

TEST(LinuxEnvironmentTest, ReadsVariablesAndTheHomeFolders) {
    platform::LinuxEnvironment environment;
    ::setenv("KR_ENVIRONMENT_PROBE", "", 1);
    EXPECT_EQ(environment.variable("KR_ENVIRONMENT_PROBE"), "");
    ::unsetenv("KR_ENVIRONMENT_PROBE");
    EXPECT_EQ(environment.variable("KR_ENVIRONMENT_PROBE"), std::nullopt);

    const char *saved = std::getenv("HOME");
    // Copied before HOME is changed, because setenv may invalidate the string getenv returned.
    std::string savedHome = saved != nullptr ? saved : "";
    ::setenv("HOME", "/redirected/home", 1);
    EXPECT_EQ(environment.homeDirectory(), "/redirected/home");
    // The account's home ignores HOME.
    EXPECT_NE(environment.accountHomeDirectory(), std::filesystem::path("/redirected/home"));
    ::setenv("HOME", "", 1);
    // An empty HOME counts as unset: the account's home takes over, or / if there is none.
    EXPECT_EQ(environment.homeDirectory(),
              environment.accountHomeDirectory().value_or(std::filesystem::path("/")));
    if (saved != nullptr) {
        ::setenv("HOME", savedHome.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

} // namespace
