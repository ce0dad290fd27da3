/*
 * Checks the permission help pages in the source tree against the code and the udev rules they
 * describe, then checks how a page's translation is chosen. The first two tests read the English
 * and Chinese pages as plain text and search them for anchors, commands and rule lines, so a
 * change to a topic or a rule has to be made in both pages too. The last test builds its own small
 * pages in temporary folders and does not depend on the real ones.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "platform/linux/workspace/DesktopUrls.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane::platform;
using kestrovane::testing::TemporaryDirectory;

namespace {

const std::filesystem::path helpFolder = std::filesystem::path(KR_SOURCE_DIR) / "data" / "help";

// The privacy addresses open the installed page at an anchor: each must be there in both languages.
TEST(PermissionHelpPageTest, EveryAnchorTheWorkspaceOpensIsOnBothPages) {
    // With no topics the inner loop would check nothing and the test would pass.
    ASSERT_FALSE(privacyHelpTopics().empty());
    for (const char *name : {"permissions.html", "permissions.zh-Hans.html"}) {
        const std::string page = TemporaryDirectory::read(helpFolder / name);
        ASSERT_FALSE(page.empty()) << name;
        for (const PrivacyHelpTopic &topic : privacyHelpTopics()) {
            // The word boundary stops a match inside a longer attribute name such as grid, and the
            // closing quote stops an anchor from matching a longer one that begins with it.
            const std::regex anchor("\\bid=\"" + std::string(topic.anchor) + "\"");
            EXPECT_TRUE(std::regex_search(page, anchor)) << name << " lacks #" << topic.anchor;
        }
        // Both pages say how to load the module and where the rules go.
        EXPECT_NE(page.find("sudo modprobe uinput"), std::string::npos) << name;
        EXPECT_NE(page.find("70-kestrovane-uinput.rules"), std::string::npos) << name;
        EXPECT_NE(page.find("70-kestrovane-siri-remote.rules"), std::string::npos) << name;
    }
}

// The pages quote the rules that are installed with them, word for word.
TEST(PermissionHelpPageTest, TheQuotedRulesAreTheInstalledOnes) {
    const std::filesystem::path rules = std::filesystem::path(KR_SOURCE_DIR) / "data" / "udev";
    for (const char *name : {"permissions.html", "permissions.zh-Hans.html"}) {
        const std::string page = TemporaryDirectory::read(helpFolder / name);
        for (const char *file : {"70-kestrovane-siri-remote.rules", "70-kestrovane-uinput.rules"}) {
            std::istringstream lines(TemporaryDirectory::read(rules / file));
            int quoted = 0;
            for (std::string line; std::getline(lines, line);) {
                // Blank lines and comments in a rules file need not appear on the page.
                if (line.empty() || line.starts_with('#')) continue;
                // A page may write double quotes as they are or as HTML entities, so either form
                // of the whole line is accepted. No other character is converted.
                std::string html = std::regex_replace(line, std::regex("\""), "&quot;");
                EXPECT_TRUE(page.find(line) != std::string::npos || page.find(html) != std::string::npos)
                    << name << " does not quote: " << line;
                ++quoted;
            }
            // Catches a rules file that is missing, empty or all comments, for which the loop
            // would compare nothing.
            EXPECT_GT(quoted, 0) << file;
        }
    }
}

TEST(PermissionHelpPageTest, TheTranslatedPageIsTakenWhenItExists) {
    TemporaryDirectory folder;
    const QUrl english = QUrl::fromLocalFile(QString::fromStdString(folder.write("help/permissions.html", "en").string()));
    const QUrl chinese =
        QUrl::fromLocalFile(QString::fromStdString(folder.write("help/permissions.zh-Hans.html", "zh").string()));
    const QUrl remote("https://kestrovane.app/help/permissions.html");
    struct Case {
        QUrl page;
        std::string_view language;
        QUrl expected;
    };
    // A translation is taken only when its file lies beside the local page. An empty language, one
    // without a file and a remote address each give back the page unchanged.
    const std::vector<Case> cases = {
        {english, "zh-Hans", chinese},
        {english, "", english},
        {english, "fr", english},   // no such translation
        {remote, "zh-Hans", remote},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(localizedHelpPage(c.page, c.language), c.expected) << c.page.toString().toStdString() << " " << c.language;
    }
    // A folder under the translated name is no page.
    TemporaryDirectory other;
    // Writing a file below this name makes the name itself a directory, so a check for mere
    // existence would wrongly accept it.
    other.write("permissions.zh-Hans.html/inside", "");
    const QUrl page = QUrl::fromLocalFile(QString::fromStdString(other.write("permissions.html", "en").string()));
    EXPECT_EQ(localizedHelpPage(page, "zh-Hans"), page);
}

} // namespace
