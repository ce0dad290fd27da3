#include <gtest/gtest.h>

#include "support/ModelHarness.h"

using namespace kestrovane;
namespace kt = kestrovane::testing;

namespace {

class AppModelLifecycleTest : public ::testing::Test {
protected:
    AppModelLifecycleTest() { AppLocalization::setLanguage(AppLanguage::simplifiedChinese); }
    kt::ModelHarness harness;
};

TEST_F(AppModelLifecycleTest, ANewUserStartsOnTheConnectionPageWithTheDefaultConfiguration) {
    AppModel &model = harness.make();
    EXPECT_EQ(model.step(), SetupStep::connection);
    EXPECT_EQ(model.draft(), AppConfiguration{});
    EXPECT_EQ(model.runningConfiguration(), AppConfiguration{});
    EXPECT_FALSE(model.storageErrorText());
    EXPECT_FALSE(std::filesystem::exists(harness.configurationURL()));
    EXPECT_EQ(model.captureMode(), RemoteCaptureMode::stopped);
}

TEST_F(AppModelLifecycleTest, StartWiresOnceAndStopUndoesIt) {
    AppModel &model = harness.make();
    int notifications = 0;
    auto subscription = model.subscribe([&] { ++notifications; });
    harness.connectRemote();
    model.start();
    const size_t timers = harness.scheduler.pendingTimers();
    model.start();
    EXPECT_EQ(harness.scheduler.pendingTimers(), timers);
    EXPECT_EQ(harness.bluetoothRunners.size(), 1u);

    model.settingsWindowIsFocused = [] { return true; };
    model.stop();
    EXPECT_FALSE(model.isStarted());
    EXPECT_FALSE(model.settingsWindowIsFocused());
    EXPECT_EQ(model.remoteStatus(), RemoteStatus{});
    EXPECT_EQ(model.captureMode(), RemoteCaptureMode::stopped);
}

} // namespace
