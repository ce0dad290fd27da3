#include <gmock/gmock.h>

#include "platform/qt/QtSettingsDefaults.h"
#include "support/QtEventLoop.h"
#include "support/TemporaryDirectory.h"

namespace kestrovane::platform {
namespace {

TEST(QtSettingsDefaultsTest, OnlyTheTextsQSettingsWritesAreBooleans) {
    testing::TemporaryDirectory folder;
    auto file = folder.write("kestrovane.conf", "[General]\nyes=yes\nnumber=1\nlanguage=zh-Hans\n"
                                                "written=false\nlist=a, b\n");
    QtSettingsDefaults defaults(QString::fromStdString(file.string()));
    EXPECT_EQ(defaults.boolValue("written"), false);
    EXPECT_EQ(defaults.boolValue("yes"), std::nullopt);
    EXPECT_EQ(defaults.boolValue("number"), std::nullopt);
    EXPECT_EQ(defaults.boolValue("absent"), std::nullopt);
    EXPECT_EQ(defaults.stringValue("language"), "zh-Hans");
    EXPECT_EQ(defaults.stringValue("list"), std::nullopt);

    defaults.setBool("showInDock", false);
    defaults.setString("appLanguage", "en");
    QtSettingsDefaults reread(QString::fromStdString(file.string()));
    EXPECT_EQ(reread.boolValue("showInDock"), false);
    EXPECT_EQ(reread.stringValue("appLanguage"), "en");
}

// Changes reach the file (for another process) on the event loop's next turn, not while the
// start that made them still has its window to show; destroyed, the defaults write what is left.
TEST(QtSettingsDefaultsTest, ChangesReachTheFileOnTheNextTurn) {
    testing::TemporaryDirectory folder;
    const std::filesystem::path file = folder.path() / "kestrovane.conf";
    {
        QtSettingsDefaults defaults(QString::fromStdString(file.string()));
        defaults.setBool("migrated", true);
        defaults.setString("appLanguage", "zh-Hans");
        EXPECT_FALSE(std::filesystem::exists(file));
        ASSERT_TRUE(testing::waitUntil([&] { return std::filesystem::exists(file); }));
        EXPECT_EQ(folder.read(file), "[General]\nappLanguage=zh-Hans\nmigrated=true\n");
        defaults.setString("appLanguage", "en");
    }
    EXPECT_EQ(folder.read(file), "[General]\nappLanguage=en\nmigrated=true\n");
}

} // namespace
} // namespace kestrovane::platform
