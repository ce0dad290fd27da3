#include <gmock/gmock.h>

#include "platform/qt/QtSettingsDefaults.h"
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

} // namespace
} // namespace kestrovane::platform
