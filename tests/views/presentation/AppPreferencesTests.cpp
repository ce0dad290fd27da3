/*
 * Tests the stored app preferences: visibility, update checks, display language and launch at
 * login. The object is built over fake defaults, a fake login item and a function that reports the
 * system's languages, so a test sets up these three, builds the preferences and then checks both
 * the getters and what was written back. The login tests matter most, because there the system may
 * refuse a request, leave it undone or wait for the user's approval, and the shown state must
 * follow the system and not the request.
 */
#include <gmock/gmock.h>

#include "app/views/presentation/AppPreferences.h"
#include "support/FakeDefaults.h"
#include "support/FakeLoginItem.h"

namespace kestrovane {
namespace {

using platform::LoginItemStatus;
using testing::FakeDefaults;
using testing::FakeLoginItem;

struct PreferencesTest : ::testing::Test {
    FakeDefaults defaults;
    FakeLoginItem loginItem;
    std::vector<std::string> systemLanguages{"zh-Hans-CN"};

    // The languages are passed as a function that reads the fixture's member, so a test can change
    // systemLanguages after construction. The preferences work on the fixture's own fakes and must
    // not outlive it.
    std::unique_ptr<AppPreferences> make() {
        return std::make_unique<AppPreferences>(defaults, loginItem, [this] { return systemLanguages; });
    }
    ~PreferencesTest() override { AppLocalization::setLanguage(AppLanguage::english); }
};

TEST_F(PreferencesTest, FirstLaunchDefaultsAndValuesThatAreNoBoolean) {
    auto preferences = make();
    EXPECT_TRUE(preferences->showInMenuBar());
    EXPECT_TRUE(preferences->showInDock());
    EXPECT_TRUE(preferences->automaticallyChecksForUpdates());
    EXPECT_EQ(preferences->language(), AppLanguage::system);
    EXPECT_EQ(preferences->displayLanguage(), AppLanguage::simplifiedChinese);
    EXPECT_TRUE(defaults.values.empty());   // reading writes nothing

    // The text "false" and the number 0.0 are not booleans, so both visibility settings fall back
    // to true. The real boolean false is honoured, and "fr", which is not one of the choices,
    // falls back to following the system.
    defaults.values = {{"showInDock", std::string("false")}, {"showInMenuBar", 0.0},
                       {"automaticallyChecksForUpdates", false}, {"appLanguage", std::string("fr")}};
    preferences = make();
    EXPECT_TRUE(preferences->showInDock());
    EXPECT_TRUE(preferences->showInMenuBar());
    EXPECT_FALSE(preferences->automaticallyChecksForUpdates());
    EXPECT_EQ(preferences->language(), AppLanguage::system);
}

TEST_F(PreferencesTest, VisibilityStoresAndRunsItsHookOnlyOnChange) {
    auto preferences = make();
    std::vector<bool> menuBar;
    preferences->onMenuBarVisibilityChange = [&](bool visible) { menuBar.push_back(visible); };
    int notifications = 0;
    Subscription subscription = preferences->subscribe([&] { ++notifications; });
    preferences->setShowInMenuBar(false);
    // Repeating the same value is the point of this test: the hook, like the subscriber, must have
    // run once after both calls.
    preferences->setShowInMenuBar(false);
    EXPECT_EQ(menuBar, std::vector<bool>{false});
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(defaults.boolValue("showInMenuBar"), false);

    // Automatic checks are stored and announced even when unchanged.
    preferences->setAutomaticallyChecksForUpdates(true);
    EXPECT_EQ(defaults.boolValue("automaticallyChecksForUpdates"), true);
    EXPECT_EQ(notifications, 2);
}

TEST_F(PreferencesTest, LanguageChoiceIsStoredResolvedAndMadeActive) {
    auto preferences = make();
    preferences->setLanguage(AppLanguage::english);
    EXPECT_EQ(defaults.stringValue("appLanguage"), "en");
    EXPECT_EQ(preferences->displayLanguage(), AppLanguage::english);
    EXPECT_EQ(AppLocalization::currentLanguage(), AppLanguage::english);

    preferences->setLanguage(AppLanguage::system);
    // The choice is stored, not its result: "system" is written, while the display language is
    // worked out from "zh-Hans-CN" and becomes Simplified Chinese.
    EXPECT_EQ(defaults.stringValue("appLanguage"), "system");
    EXPECT_EQ(preferences->displayLanguage(), AppLanguage::simplifiedChinese);
    EXPECT_EQ(AppLocalization::currentLanguage(), AppLanguage::simplifiedChinese);

    // A locale change that resolves to the same language publishes nothing.
    int notifications = 0;
    Subscription subscription = preferences->subscribe([&] { ++notifications; });
    // The choice is still "system" here, so the system's list decides. "zh_TW" gives Simplified
    // Chinese as before and stays silent; "de" has no translation, falls back to English and is
    // announced once.
    systemLanguages = {"zh_TW"};
    preferences->refreshDisplayLanguage();
    EXPECT_EQ(notifications, 0);
    systemLanguages = {"de"};
    preferences->refreshDisplayLanguage();
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(preferences->displayLanguage(), AppLanguage::english);
}

TEST_F(PreferencesTest, LoginItemStatesAtConstruction) {
    loginItem.currentStatus = LoginItemStatus::requiresApproval;
    auto preferences = make();
    // An item waiting for approval does not count as launching at login; it has a flag of its own.
    EXPECT_FALSE(preferences->launchAtLogin());
    EXPECT_TRUE(preferences->launchAtLoginRequiresApproval());
    // Construction reads the status; the hint comes with the first refresh.
    preferences->refreshLaunchAtLogin();
    EXPECT_EQ(preferences->loginError(), AppPreferences::approvalMessage());
    loginItem.currentStatus = LoginItemStatus::enabled;
    preferences->refreshLaunchAtLogin();
    EXPECT_TRUE(preferences->launchAtLogin());
    // A later refresh that finds the item enabled must also take away the approval hint set by the
    // earlier one.
    EXPECT_EQ(preferences->loginError(), std::nullopt);
}

TEST_F(PreferencesTest, SetLaunchAtLogin) {
    // `after` is the status the fake reports once a change was tried; without a value, a change
    // that succeeds simply takes effect. `calls` lists the requests that reached the system, true
    // to register and false to unregister. An empty `stored` means that no value was written.
    struct Case {
        const char *name;
        LoginItemStatus before;
        bool request;
        std::optional<LoginItemStatus> after;
        std::optional<std::string> failure;
        std::vector<bool> calls;
        bool launchAtLogin;
        bool approval;
        std::optional<LocalizedMessage> error;
        std::optional<bool> stored;
    };
    const LocalizedMessage approval = AppPreferences::approvalMessage();
    const LocalizedMessage failed = msg("无法更改登录时启动：", std::string("Permission denied"));
    // What gets stored is the state reached, not the one asked for. In the fifth row the request
    // is true and the system accepts it, but the status stays notRegistered, so false is stored
    // along with a message to try again. The first row differs from the failures: with approval
    // already pending nothing is attempted and nothing is written.
    const Case cases[] = {
        {"enable while approval pending: nothing tried or stored", LoginItemStatus::requiresApproval, true,
         std::nullopt, std::nullopt, {}, false, true, approval, std::nullopt},
        {"disable while approval pending unregisters", LoginItemStatus::requiresApproval, false, std::nullopt,
         std::nullopt, {false}, false, false, std::nullopt, false},
        {"already enabled: no call, stored", LoginItemStatus::enabled, true, std::nullopt, std::nullopt, {},
         true, false, std::nullopt, true},
        {"enable works", LoginItemStatus::notRegistered, true, std::nullopt, std::nullopt, {true}, true, false,
         std::nullopt, true},
        {"accepted but not carried out", LoginItemStatus::notRegistered, true, LoginItemStatus::notRegistered,
         std::nullopt, {true}, false, false, msg("系统未完成登录项变更，请稍后重试。"), false},
        {"fails", LoginItemStatus::notFound, true, std::nullopt, "Permission denied", {true}, false, false,
         failed, false},
        {"fails and now needs approval", LoginItemStatus::notRegistered, true, LoginItemStatus::requiresApproval,
         "Permission denied", {true}, false, true, msg(failed, "\n", approval), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Defaults and fake are emptied for each row, since a value or call left by the previous
        // one would spoil the checks for an absent value and for the list of calls.
        defaults.values.clear();
        loginItem = {};
        loginItem.currentStatus = c.before;
        loginItem.statusAfterChange = c.after;
        loginItem.failure = c.failure;
        // Built only after the fake is set up, because construction reads the login item's status.
        auto preferences = make();
        preferences->setLaunchAtLogin(c.request);
        EXPECT_EQ(loginItem.calls, c.calls);
        EXPECT_EQ(preferences->launchAtLogin(), c.launchAtLogin);
        EXPECT_EQ(preferences->launchAtLoginRequiresApproval(), c.approval);
        EXPECT_EQ(preferences->loginError(), c.error);
        EXPECT_EQ(defaults.boolValue("launchAtLogin"), c.stored);
    }
}

TEST_F(PreferencesTest, FailureAndApprovalRenderAsTwoLinesInOneLanguage) {
    loginItem.failure = "Permission denied";
    loginItem.statusAfterChange = LoginItemStatus::requiresApproval;
    auto preferences = make();
    preferences->setLaunchAtLogin(true);
    ASSERT_TRUE(preferences->loginError());
    // One stored message is rendered in both languages here, so it has to keep its translatable
    // parts and not a finished text; the system's own error text is passed through inside it.
    std::string english = AppLocalization::render(*preferences->loginError(), AppLanguage::english);
    auto lines = english.find('\n');
    ASSERT_NE(lines, std::string::npos);
    EXPECT_NE(english.find("Permission denied"), std::string::npos);
    // Comparing the whole rest of the text, and not just searching it, shows that the approval
    // hint fills everything after the first line break and is in the same language.
    EXPECT_EQ(english.substr(lines + 1), AppLocalization::render(AppPreferences::approvalMessage(), AppLanguage::english));
    std::string chinese = AppLocalization::render(*preferences->loginError(), AppLanguage::simplifiedChinese);
    EXPECT_EQ(chinese.substr(chinese.find('\n') + 1),
              AppLocalization::render(AppPreferences::approvalMessage(), AppLanguage::simplifiedChinese));
    EXPECT_NE(chinese, english);
}

} // namespace
} // namespace kestrovane
