/*
 * Runs CommandLine::answer over a table of argument lists. Each case expects either an answer with
 * exit code 0 and a given first line, or none, which lets the program start.
 */
#include <gmock/gmock.h>

#include "app/shell/CommandLine.h"

namespace kestrovane {
namespace {

TEST(CommandLineTest, AnswersOnlyHelpAndVersion) {
    const BuildInfo build{"1.4.2", "27"};
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> firstLine;   // none: the program starts
    };
    // Options of Qt before --version do not hide it, but "--" ends the options, so the --help
    // behind it gets no answer, and --helpful shows that names are matched whole.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"--version"}, "kestrovane 1.4.2 (build 27)"},
        {{"--help"}, "Usage: kestrovane [--help | --version] [Qt options]"},
        {{"-h"}, "Usage: kestrovane [--help | --version] [Qt options]"},
        {{"-platform", "xcb", "--version"}, "kestrovane 1.4.2 (build 27)"},
        {{"-session", "1234"}, std::nullopt},   // the session manager restarting the program
        {{"--", "--help"}, std::nullopt},
        {{"--helpful"}, std::nullopt},
    };
    for (const Case &c : cases) {
        std::vector<std::string> storage{"kestrovane"};
        storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char *> argv;
        // These point into storage, so they are taken once it is full: a later insertion could
        // move the strings.
        for (std::string &argument : storage) argv.push_back(argument.data());
        const auto answer = CommandLine::answer(argv, build);
        const std::string name = storage.size() > 1 ? storage[1] : "(none)";
        ASSERT_EQ(answer.has_value(), c.firstLine.has_value()) << name;
        if (!answer) continue;
        EXPECT_EQ(answer->exitCode, 0);
        EXPECT_EQ(answer->text.substr(0, answer->text.find('\n')), *c.firstLine) << name;
    }
}

} // namespace
} // namespace kestrovane
