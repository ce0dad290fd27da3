/*
 * Checks the permission values, the opening of addresses and the permission snapshot.
 * PermissionService works on a workspace and a probe passed in by reference, so each test swaps in
 * fakes, changes their state and looks at what the service returns or what reached the workspace.
 */
#include <gtest/gtest.h>

#include "app/services/system/AppPermission.h"
#include "support/FakeWorkspace.h"

using namespace kestrovane;

namespace {

// Its two flags can be changed after the service is built, which lets a test show that a later
// snapshot picks up the new state.
class FixedProbe final : public platform::PermissionProbe {
public:
    bool input = false;
    bool accessibility = false;
    bool inputMonitoringGranted() const override { return input; }
    bool accessibilityGranted() const override { return accessibility; }
};

TEST(AppPermissionTest, RawValuesAndSettingsPagesAreDistinct) {
    EXPECT_EQ(AppPermission(AppPermission::accessibility).rawValue(), "accessibility");
    EXPECT_EQ(AppPermission::fromRawValue("inputMonitoring"), AppPermission::inputMonitoring);
    EXPECT_EQ(AppPermission::fromRawValue("InputMonitoring"), std::nullopt);
    EXPECT_NE(AppPermission(AppPermission::accessibility).settingsURL(),
              AppPermission(AppPermission::inputMonitoring).settingsURL());
    for (AppPermission permission : AppPermission::allCases) {
        EXPECT_TRUE(PermissionService::isURL(permission.settingsURL())) << permission.rawValue();
    }
    EXPECT_TRUE(PermissionService::isURL(platform::settings::bluetoothURL));
}

TEST(AppPermissionTest, OpenRefusesTextsThatAreNotAddressesWithoutTouchingTheDesktop) {
    kestrovane::testing::FakeWorkspace workspace;
    FixedProbe probe;
    PermissionService service(workspace, probe);
    // Covers, among others, an empty text, a scheme that is missing or starts with a digit,
    // nothing after the colon, a raw space or newline, percent signs without two hex digits, and a
    // non-ASCII host.
    for (const char *text : {"", "not a url", ":nothing", "1http://x", "http:", "https://a b",
                             "https://x/%zz", "https://x/%4", "relative/path", "http://x/\n",
                             "https://例.cn"}) {
        EXPECT_FALSE(service.open(text)) << text;
    }
    EXPECT_TRUE(workspace.openedURLs.empty());

    EXPECT_TRUE(service.open("https://example.org/help?topic=input%20devices#top"));
    workspace.openSucceeds = false;
    // A well-formed address still returns false when the workspace cannot open it, yet the attempt
    // is recorded, which separates this failure from a refusal.
    EXPECT_FALSE(service.open(std::string(platform::settings::bluetoothURL)));
    EXPECT_EQ(workspace.openedURLs,
              (std::vector<std::string>{"https://example.org/help?topic=input%20devices#top",
                                        "kestrovane-settings:bluetooth"}));
}

TEST(AppPermissionTest, SnapshotReadsTheProbe) {
    kestrovane::testing::FakeWorkspace workspace;
    FixedProbe probe;
    PermissionService service(workspace, probe);
    EXPECT_EQ(service.snapshot(), (PermissionSnapshot{false, false}));
    probe.input = true;
    // The fields are ordered accessibility first, input monitoring second, so setting probe.input
    // turns the second one true.
    EXPECT_EQ(service.snapshot(), (PermissionSnapshot{false, true}));
    probe.accessibility = true;
    EXPECT_TRUE(service.snapshot().allGranted());
}

} // namespace
