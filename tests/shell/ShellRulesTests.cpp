/*
 * Checks the shell's decisions as plain functions, with no window shown: where a saved window
 * frame may reappear, whether closing hides or quits, and what the menus and the tray's tool tip
 * say. Geometry goes in as rectangles and menus come back as lists of items, which titles()
 * flattens to strings so that order, separators and wording are compared at once.
 */
#include <gmock/gmock.h>

#include "app/shell/ShellRules.h"

namespace kestrovane {
namespace {

using namespace ShellRules;

// No value means the frame can stay as it is; a value is the frame to use instead. The screen
// spans x 0 to 1440 and y 32 to 900, so a window at (1280, 868) shows exactly 160 x 32 and stays.
// At (1240, 880) it shows 200 x 20, wide enough but too low, and is centred. With no screen there
// is nowhere to move it.
TEST(ShellRulesTest, VisibleFrame) {
    const QRect screen(0, 32, 1440, 868);
    const QRect window(100, 100, 960, 680);
    struct Case {
        const char *name;
        QRect frame;
        std::vector<QRect> screens;
        std::optional<QRect> expected;
    };
    const Case cases[] = {
        {"on screen", window, {screen}, std::nullopt},
        {"no screen", window, {}, std::nullopt},
        {"exactly 160 x 32", QRect(1440 - 160, 900 - 32, 960, 680), {screen}, std::nullopt},
        {"thin strip 200 x 20", QRect(1240, 900 - 20, 960, 680), {screen}, QRect(240, 126, 960, 680)},
        {"detached screen", QRect(3000, 100, 960, 680), {screen}, QRect(240, 126, 960, 680)},
        {"second screen holds it", QRect(1500, 100, 960, 680), {screen, QRect(1440, 0, 1920, 1080)}, std::nullopt},
        {"shrunk to a small first screen", QRect(3000, 100, 960, 680), {QRect(0, 0, 800, 600)},
         QRect(0, 0, 800, 600)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(visibleWindowFrame(c.frame, c.screens), c.expected) << c.name;
    }
}

TEST(ShellRulesTest, CentredFrame) {
    // Half the spare space goes on each side: x = (1440 - 960) / 2 = 240, y = 32 + (868 - 680) / 2
    // = 126.
    EXPECT_EQ(centredFrame(QSize(960, 680), QRect(0, 32, 1440, 868)), QRect(240, 126, 960, 680));
    EXPECT_EQ(centredFrame(QSize(960, 680), QRect(1440, 0, 1920, 1080)), QRect(1920, 200, 960, 680));
    // Larger than the screen: the title bar stays on it.
    EXPECT_EQ(centredFrame(QSize(960, 680), QRect(0, 0, 800, 600)), QRect(0, 0, 960, 680));
}

TEST(ShellRulesTest, CloseHidesOnlyWhenSetUpAndPermitted) {
    // Hiding needs all three conditions; each later line turns off just one of them.
    EXPECT_EQ(closeOutcome(true, {.accessibility = true, .inputMonitoring = true}), CloseOutcome::hide);
    EXPECT_EQ(closeOutcome(false, {.accessibility = true, .inputMonitoring = true}), CloseOutcome::quit);
    EXPECT_EQ(closeOutcome(true, {.accessibility = false, .inputMonitoring = true}), CloseOutcome::quit);
    EXPECT_EQ(closeOutcome(true, {.accessibility = true, .inputMonitoring = false}), CloseOutcome::quit);
}

std::vector<std::string> titles(const std::vector<MenuItem> &items, AppLanguage language) {
    std::vector<std::string> out;
    for (const MenuItem &item : items) {
        // A separator's title is not read; it becomes "-" and so keeps its place in the list.
        out.push_back(item.isSeparator() ? "-" : AppLocalization::render(*item.title, language));
    }
    return out;
}

TEST(ShellRulesTest, MenusInBothLanguages) {
    EXPECT_EQ(titles(applicationMenu(), AppLanguage::simplifiedChinese),
              (std::vector<std::string>{"关于 Kestrovane", "-", "设置…", "检查更新…", "-", "隐藏 Kestrovane", "-",
                                        "退出 Kestrovane", "关闭"}));
    EXPECT_EQ(titles(applicationMenu(), AppLanguage::english),
              (std::vector<std::string>{"About Kestrovane", "-", "Settings…", "Check for Updates…", "-",
                                        "Hide Kestrovane", "-", "Quit Kestrovane", "Close"}));
    std::vector<std::string> shortcuts;
    // Separators and items without a shortcut both give an empty string, so the entries line up
    // with the titles above.
    for (const MenuItem &item : applicationMenu()) shortcuts.push_back(item.shortcut.toString().toStdString());
    EXPECT_EQ(shortcuts, (std::vector<std::string>{"", "", "Ctrl+,", "", "", "Ctrl+H", "", "Ctrl+Q", "Ctrl+W"}));

    EXPECT_EQ(titles(statusMenu(false), AppLanguage::english),
              (std::vector<std::string>{"Pause Mapping", "Show Kestrovane", "-", "Settings…", "Quit Kestrovane"}));
    EXPECT_EQ(titles(statusMenu(true), AppLanguage::simplifiedChinese),
              (std::vector<std::string>{"恢复映射", "显示 Kestrovane", "-", "设置…", "退出 Kestrovane"}));
    // The paused menu changes the item's title, not its command: one toggle serves both ways.
    EXPECT_EQ(statusMenu(true).front().command, Command::togglePause);
}

TEST(ShellRulesTest, ToolTipAndTitles) {
    // While paused, the tool tip leaves out the remote's status text.
    EXPECT_EQ(statusToolTip(true, "Siri Remote connected", AppLanguage::english), "Kestrovane · Mapping paused");
    EXPECT_EQ(statusToolTip(false, "Tom & Jerry's Remote", AppLanguage::english),
              "Kestrovane · Tom & Jerry's Remote");
    // Qt menus take a single & as the mark of a mnemonic, so it is doubled there; the tool tip
    // keeps it single.
    EXPECT_EQ(menuTitle("Tom & Jerry"), "Tom && Jerry");
}

} // namespace
} // namespace kestrovane
