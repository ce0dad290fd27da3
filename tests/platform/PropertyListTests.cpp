#include <gtest/gtest.h>

#include "platform/PropertyList.h"
#include "platform/linux/BundleFolderLocator.h"
#include "support/FakeEnvironment.h"
#include "support/TemporaryDirectory.h"

using namespace kestrovane::platform;

namespace {

std::string plist(const std::string &body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
)" + body + "\n</plist>\n";
}

TEST(PropertyListTest, ParsesXMLValues) {
    auto value = parseXMLPropertyList(plist(R"(<dict>
  <key>name</key><string>a &lt;b&gt; &amp; &#x4E2D;&#25991;</string>
  <key>count</key><integer>-42</integer>
  <key>ratio</key><real>0.5</real>
  <key>on</key><true/>
  <key>off</key><false/>
  <!-- a comment -->
  <key>blob</key><data>aGk=</data>
  <key>when</key><date>2024-01-02T03:04:05Z</date>
  <key>list</key><array><string/><dict/><array/></array>
  <key>ref</key><dict><key>CF$UID</key><integer>7</integer></dict>
</dict>)"));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value->member("name")->as<std::string>(), "a <b> & 中文");
    EXPECT_EQ(*value->member("count")->as<int64_t>(), -42);
    EXPECT_EQ(*value->member("ratio")->as<double>(), 0.5);
    EXPECT_EQ(*value->member("on")->as<bool>(), true);
    EXPECT_EQ(*value->member("off")->as<bool>(), false);
    EXPECT_EQ(value->member("blob")->as<PropertyListValue::Data>()->bytes, "hi");
    EXPECT_EQ(value->member("when")->as<PropertyListValue::Date>()->text, "2024-01-02T03:04:05Z");
    EXPECT_EQ(value->member("list")->as<PropertyListValue::Array>()->size(), 3u);
    EXPECT_EQ(value->member("ref")->as<PropertyListValue::UID>()->index, 7u);
    EXPECT_EQ(value->member("missing"), nullptr);
}

TEST(PropertyListTest, RejectsMalformedDocuments) {
    const std::vector<std::string> cases{
        "",
        "bplist00\x01\x02",
        plist("<dict><key>a</key></dict>"),
        plist("<dict><string>a</string><string>b</string></dict>"),
        plist("<integer>12x</integer>"),
        plist("<integer>99999999999999999999</integer>"),
        plist("<string>unterminated"),
        plist("<string>&bogus;</string>"),
        plist("<string>a</strin>"),
        plist("<unknown>1</unknown>"),
        plist("<string>a</string><string>b</string>"),
        plist([] {
            std::string nested;
            for (int i = 0; i < 300; ++i) nested += "<array>";
            for (int i = 0; i < 300; ++i) nested += "</array>";
            return nested;
        }()),   // nested too deeply
    };
    for (const auto &text : cases) {
        EXPECT_EQ(parseXMLPropertyList(text), std::nullopt) << text.substr(0, 200);
    }
}

TEST(BundleFolderLocatorTest, FindsBundlesByTheirInfoPlist) {
    kestrovane::testing::TemporaryDirectory home;
    kestrovane::testing::FakeEnvironment environment(home.path());
    BundleFolderLocator locator(environment);
    EXPECT_EQ(locator.applicationLocation("com.openai.codex"), std::nullopt);
    home.write("Applications/Codex.app/Contents/Info.plist",
               plist("<dict><key>CFBundleIdentifier</key><string>com.openai.codex</string></dict>"));
    home.write("Applications/Broken.app/Contents/Info.plist", "bplist00");
    EXPECT_EQ(locator.applicationLocation("com.openai.codex"), home / "Applications/Codex.app");
    EXPECT_EQ(locator.bundleIdentifier(home / "Applications/Broken.app"), std::nullopt);
    EXPECT_TRUE(locator.runningInstancesTerminated("com.openai.codex").empty());
}

} // namespace

#include "platform/linux/PlistFileDefaults.h"

namespace {

TEST(PlistFileDefaultsTest, ReadsAnXMLDomainFromThePreferencesFolder) {
    kestrovane::testing::TemporaryDirectory home;
    kestrovane::testing::FakeEnvironment environment(home.path());
    PlistFileDefaults defaults(environment);
    EXPECT_EQ(defaults.persistentDomain("com.superduper.superwhisper"), std::nullopt);
    home.write("Library/Preferences/com.superduper.superwhisper.plist",
               plist("<dict><key>useDefaultAudioDevice</key><true/></dict>"));
    home.write("Library/Preferences/binary.plist", "bplist00\x08");
    home.write("Library/Preferences/array.plist", plist("<array/>"));
    auto domain = defaults.persistentDomain("com.superduper.superwhisper");
    ASSERT_TRUE(domain.has_value());
    EXPECT_EQ(*domain->at("useDefaultAudioDevice").as<bool>(), true);
    EXPECT_EQ(defaults.persistentDomain("binary"), std::nullopt);
    EXPECT_EQ(defaults.persistentDomain("array"), std::nullopt);
    EXPECT_EQ(defaults.persistentDomain("../Preferences/array"), std::nullopt);
}

} // namespace
