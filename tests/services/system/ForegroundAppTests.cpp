/*
 * Checks how the application in front and the current input method are combined into one
 * ForegroundApp and passed to a callback. AppMonitor observes a fake workspace and fake input
 * sources; start may report at once, and later activations or input changes report again until
 * stop or destruction removes both observers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/services/system/ForegroundApp.h"
#include "core/LocalizedMessage.h"
#include "support/FakeWorkspace.h"

using namespace kestrovane;
using kestrovane::platform::RunningApplication;

namespace {

class AppMonitorTest : public ::testing::Test {
protected:
    kestrovane::testing::FakeWorkspace workspace;
    kestrovane::testing::FakeInputSources inputs;
    // Declared after the two fakes it refers to, so it is destroyed before them and can still
    // remove its observers from live objects.
    AppMonitor monitor{workspace, inputs};
    std::vector<ForegroundApp> reports;

    void SetUp() override {
        // Set before any test calls start, because start itself can deliver the first report.
        monitor.onChange = [this](const ForegroundApp &app) { reports.push_back(app); };
    }
};

TEST(ForegroundAppTest, NameFallsBackToIdentifierThenUnknown) {
    struct Case {
        RunningApplication application;
        std::string name;
    };
    // An empty name is treated like a missing one. The last expected name goes through tr, so it
    // follows the language in use.
    const std::vector<Case> cases = {
        {{"org.gnome.Nautilus", "Files"}, "Files"},
        {{"org.gnome.Nautilus", std::nullopt}, "org.gnome.Nautilus"},
        {{"org.gnome.Nautilus", ""}, "org.gnome.Nautilus"},
        {{std::nullopt, std::nullopt}, tr(msg("未知应用"))},
    };
    for (const Case &c : cases) {
        const ForegroundApp app = ForegroundApp::make(c.application, "pinyin");
        EXPECT_EQ(app.name, c.name);
        // The flag follows the missing identifier, not the missing name: the second case has no
        // name but is still not unnamed.
        EXPECT_EQ(app.unnamed, !c.application.bundleID);
        EXPECT_EQ(app.bundleID, c.application.bundleID);
        EXPECT_EQ(app.inputMethodBundleID, "pinyin");
    }
}

TEST_F(AppMonitorTest, StartReportsTheFrontApplicationWithItsInputMethod) {
    workspace.frontmost = RunningApplication{"firefox", "Firefox"};
    inputs.current = "keyboard-us";
    monitor.start();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (ForegroundApp{"firefox", "Firefox", "keyboard-us"}));
}

TEST_F(AppMonitorTest, StartWithNothingInFrontReportsNothing) {
    monitor.start();
    EXPECT_TRUE(reports.empty());
    // With no application known, a change of input method has nothing to attach to and stays
    // silent.
    inputs.select("pinyin");
    EXPECT_TRUE(reports.empty());
}

TEST_F(AppMonitorTest, EveryActivationAndInputChangeIsReportedWithoutDeduplication) {
    monitor.start();
    workspace.activate(RunningApplication{"code", "Code"});
    workspace.activate(RunningApplication{"code", "Code"});
    inputs.select("pinyin");
    inputs.select(std::nullopt);
    // Two identical activations and two input changes give four reports; the start added none
    // because nothing was in front.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[1], reports[0]);
    EXPECT_EQ(reports[2], (ForegroundApp{"code", "Code", "pinyin"}));
    EXPECT_EQ(reports[3], (ForegroundApp{"code", "Code", std::nullopt}));
}

TEST_F(AppMonitorTest, ActivationWithoutApplicationIsIgnored) {
    monitor.start();
    workspace.activate(std::nullopt);
    EXPECT_TRUE(reports.empty());
}

TEST_F(AppMonitorTest, SecondStartKeepsOneObserverOfEachKind) {
    monitor.start();
    monitor.start();
    EXPECT_EQ(workspace.observerCount(), 1u);
    EXPECT_EQ(inputs.observerCount(), 1u);
    // A duplicated observer would deliver this single activation twice.
    workspace.activate(RunningApplication{"code", "Code"});
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(AppMonitorTest, StopAndDestructionRemoveBothObservers) {
    monitor.start();
    monitor.stop();
    EXPECT_EQ(workspace.observerCount(), 0u);
    EXPECT_EQ(inputs.observerCount(), 0u);
    workspace.activate(RunningApplication{"code", "Code"});
    EXPECT_TRUE(reports.empty());
    {
        // A second monitor on the same fakes goes out of scope without stop, so the zero counts
        // afterwards come from its destructor. The count of 1 inside also shows that the stopped
        // fixture monitor holds no observer.
        AppMonitor other(workspace, inputs);
        other.start();
        EXPECT_EQ(workspace.observerCount(), 1u);
    }
    EXPECT_EQ(workspace.observerCount(), 0u);
    EXPECT_EQ(inputs.observerCount(), 0u);
}

TEST_F(AppMonitorTest, WithoutCallbackNothingHappens) {
    // The callback must be tested before each call, since invoking an empty one would throw. Both
    // paths are tried here: the report made by start and the one made on activation.
    monitor.onChange = nullptr;
    workspace.frontmost = RunningApplication{"code", "Code"};
    monitor.start();
    workspace.activate(RunningApplication{"code", "Code"});
    EXPECT_TRUE(reports.empty());
}

} // namespace
