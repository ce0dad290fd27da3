/*
 * Checks the login item that is kept as a desktop entry in the autostart folder. One test takes
 * the Exec quoting there and back without touching the disk; the fixture tests switch an item on
 * and off in a temporary folder and read its status from whatever file lies there. The last test
 * derives the entry's path from a fake environment.
 */
#include <gmock/gmock.h>

#include <filesystem>

#include <sys/stat.h>

#include "platform/linux/files/XdgAutostartLoginItem.h"
#include "support/FakeEnvironment.h"
#include "support/TemporaryDirectory.h"

namespace kestrovane::platform {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

TEST(XdgAutostartLoginItemTest, ExecQuotingFollowsTheDesktopEntryRules) {
    struct Case {
        std::string argument;
        std::string exec;
    };
    // Quoting happens in two steps: /a"b first becomes "/a\"b", then doubling the backslash gives
    // "/a\\"b". A percent sign is doubled but needs no quotes by itself.
    const Case cases[] = {
        {"/usr/bin/kestrovane", "/usr/bin/kestrovane"},
        {"/opt/My Apps/kestrovane", R"("/opt/My Apps/kestrovane")"},
        // Inside quotes " ` $ \ take a backslash; then the string escaping doubles every backslash.
        {R"(/a"b)", R"("/a\\"b")"},
        {"/a$b`c", R"("/a\\$b\\`c")"},
        {R"(/a\b)", R"("/a\\\\b")"},
        {"/100%/x", "/100%%/x"},
        {"/a;b", R"("/a;b")"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(XdgAutostartLoginItem::execValue({c.argument}), c.exec);
        // Parsing must undo the quoting exactly, giving one argument equal to the original.
        auto back = XdgAutostartLoginItem::execArguments(c.exec);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, std::vector<std::string>{c.argument});
    }
    EXPECT_EQ(XdgAutostartLoginItem::execArguments(R"("/unterminated)"), std::nullopt);
    // The field code %U becomes an empty argument instead of vanishing, so --flag stays third.
    EXPECT_EQ(XdgAutostartLoginItem::execArguments("kestrovane %U --flag"),
              (std::vector<std::string>{"kestrovane", "", "--flag"}));
}

// Members initialise in the order declared: folder must come first, since program and entry are
// built from it, and item last, since it takes both.
struct LoginItemFiles : ::testing::Test {
    TemporaryDirectory folder;
    fs::path program = folder.write("My Apps/kestrovane", "#!/bin/sh\n");
    fs::path entry = folder / "config/autostart/kestrovane.desktop";
    XdgAutostartLoginItem item{entry, program};
    LoginItemFiles() { ::chmod(program.c_str(), 0755); }
};

TEST_F(LoginItemFiles, RegisterAndUnregister) {
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    ASSERT_TRUE(item.setEnabled(true));
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    // The space in "My Apps" is what forces the quotes here.
    EXPECT_THAT(TemporaryDirectory::read(entry), ::testing::HasSubstr("Exec=\"" + program.string() + "\"\n"));
    // The entry must be alone in its folder, with no leftover file beside it.
    EXPECT_EQ(TemporaryDirectory::entries(entry.parent_path()), std::vector<std::string>{"kestrovane.desktop"});
    ASSERT_TRUE(item.setEnabled(false));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_TRUE(item.setEnabled(false));   // nothing left to remove is no failure
}

TEST_F(LoginItemFiles, StatesOfAnEntryOnDisk) {
    const std::string exec = "Exec=" + XdgAutostartLoginItem::execValue({program.string()}) + "\n";
    struct Case {
        std::string contents;
        LoginItemStatus status;
    };
    // An entry with the right Exec that is switched off by either key gives requiresApproval, not
    // notRegistered. An Exec that names a missing program, is absent or stands in another group
    // gives notFound.
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\n" + exec, LoginItemStatus::enabled},
        {"[Desktop Entry]\n" + exec + "X-GNOME-Autostart-enabled=false\n", LoginItemStatus::requiresApproval},
        {"[Desktop Entry]\n" + exec + "Hidden=true\n", LoginItemStatus::requiresApproval},
        {"[Desktop Entry]\nExec=/nowhere/kestrovane\n", LoginItemStatus::notFound},
        {"[Desktop Entry]\nName=Kestrovane\n", LoginItemStatus::notFound},
        {"[Other Group]\n" + exec, LoginItemStatus::notFound},
        {std::string(70 * 1024, '#'), LoginItemStatus::notFound},
    };
    for (const Case &c : cases) {
        // The fixture's write takes a path relative to its folder, so the absolute entry path is
        // cut down first.
        folder.write(entry.lexically_relative(folder.path()), c.contents);
        EXPECT_EQ(item.status(), c.status) << c.contents.substr(0, 80);
    }
    // Something that is no file at all.
    fs::remove(entry);
    // A directory in the entry's place cannot be overwritten by a file, so enabling must fail with
    // a message.
    fs::create_directories(entry);
    EXPECT_EQ(item.status(), LoginItemStatus::notFound);
    auto failed = item.setEnabled(true);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().empty());
}

TEST(XdgAutostartLoginItemPathTest, FollowsXdgConfigHome) {
    testing::FakeEnvironment environment("/home/ada");
    EXPECT_EQ(XdgAutostartLoginItem::entryFile(environment, "kestrovane"),
              "/home/ada/.config/autostart/kestrovane.desktop");
    // A relative XDG_CONFIG_HOME is ignored in favour of .config in the home folder.
    environment.variables["XDG_CONFIG_HOME"] = "relative/config";
    EXPECT_EQ(XdgAutostartLoginItem::entryFile(environment, "kestrovane"),
              "/home/ada/.config/autostart/kestrovane.desktop");
    environment.variables["XDG_CONFIG_HOME"] = "/data/config";
    EXPECT_EQ(XdgAutostartLoginItem::entryFile(environment, "kestrovane"), "/data/config/autostart/kestrovane.desktop");
}

} // namespace
} // namespace kestrovane::platform
