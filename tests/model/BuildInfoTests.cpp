#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/model/BuildInfo.h"
#include "core/LocalizedMessage.h"

using namespace kestrovane;

namespace {

TEST(BuildInfoTest, ReadsStringsAndFallsBackForAnythingElse) {
    AppLocalization::setLanguage(AppLanguage::english);
    EXPECT_EQ(BuildInfo::from(nlohmann::json::object()), (BuildInfo{"Unknown version", "—"}));
    EXPECT_EQ(BuildInfo::from(nlohmann::json{{"CFBundleShortVersionString", 14}, {"CFBundleVersion", "37"}}),
              (BuildInfo{"Unknown version", "37"}));
    EXPECT_EQ(BuildInfo::from(nlohmann::json{{"CFBundleShortVersionString", "1.4.0"}, {"CFBundleVersion", "37"}}),
              (BuildInfo{"1.4.0", "37"}));
    EXPECT_EQ(BuildInfo::from(BuildInfo::mainBundleInformation()).version, "0.1.0");
}

TEST(BuildInfoTest, DiskImageNeedsThreeNumbersAndABuildWithoutLeadingZero) {
    struct Case {
        BuildInfo info;
        bool hasURL;
    };
    const Case cases[] = {
        {{"1.4.0", "37"}, true}, {{"1.4", "37"}, false},   {{"1.4.0", "0"}, false},   {{"1.4.0", "037"}, false},
        {{"1.4.0", "—"}, false}, {{"未知版本", "37"}, false}, {{"1.4.0\n", "37"}, false}, {{"10.20.30", "1"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.info.version + "-" + c.info.buildNumber);
        EXPECT_EQ(c.info.websiteDMGURL().has_value(), c.hasURL);
        EXPECT_EQ(c.info.websitePackageURL().has_value(), c.hasURL);
    }
    EXPECT_EQ(BuildInfo({"1.4.0", "37"}).websiteDMGURL(),
              "https://" + std::string(BuildInfo::websiteHost()) + "/updates/Kestrovane-1.4.0-37.dmg");
    EXPECT_THAT(BuildInfo({"1.4.0", "37"}).websitePackageURL().value_or(""),
                ::testing::MatchesRegex("https://.*/updates/kestrovane_1\\.4\\.0-37_[a-z0-9_]+\\.deb"));
}

TEST(BuildInfoTest, HttpsURLsOnly) {
    const std::pair<const char *, bool> cases[] = {
        {"https://example.com/updates", true},
        {"HTTPS://example.com", true},
        {"https://example.com:8443/a?b#c", true},
        {"http://example.com", false},
        {"https:///path", false},
        {"https://", false},
        {"https://user@example.com", false},
        {"https://user:secret@example.com", false},
        {"https://exa mple.com", false},
        {"https://example.com/%zz", false},
        {"example.com", false},
        {"", false},
    };
    for (const auto &[text, accepted] : cases) {
        SCOPED_TRACE(text);
        auto url = BuildInfo::httpsURL(text);
        EXPECT_EQ(url.has_value(), accepted);
        if (url) {
            EXPECT_EQ(*url, text);
        }
    }
}

} // namespace
