/*
 * Checks how a touch service starts and stops an input, hands its frames on and reports a lost
 * connection, with a fake clock, scheduler and input in place of real ones. A frame passed to emit
 * is only queued; it reaches onFrame when runPosted runs the queue, while timers fire when advance
 * moves the clock. The fixture records frames and errors in two vectors, which the tests compare.
 * A test therefore has to run the queue before it looks for a frame, but errors from start and the
 * cancelled frame from stop arrive directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/services/touch/MultitouchRemoteInput.h"
#include "app/services/touch/RemoteTouchService.h"
#include "support/FakeRemoteTouchInput.h"
#include "support/FakeScheduler.h"

using namespace kestrovane;
using kestrovane::testing::FakeRemoteTouchInput;

namespace {

// Equal arguments give equal frames, so a test can build the expected frame again and compare it
// whole.
RemoteTouchFrame frame(double timestamp, std::vector<RemoteTouchPoint> contacts = {{3, 0.5, 0.25}}) {
    RemoteTouchFrame f;
    f.deviceID = 18;
    f.generation = SiriRemoteIdentity::Generation::second;
    f.timestamp = timestamp;
    f.contacts = std::move(contacts);
    f.identity = RemoteTouchDeviceIdentity{1, 0x4c, 0x314, SiriRemoteIdentity::Generation::second};
    return f;
}

class RemoteTouchServiceTest : public ::testing::Test {
protected:
    kestrovane::testing::FakeClock clock;
    kestrovane::testing::FakeScheduler scheduler{clock};
    // Points into the fake that the service owns, so it is valid only until the service is
    // destroyed.
    FakeRemoteTouchInput *input = nullptr;
    std::unique_ptr<RemoteTouchService> service;
    std::vector<RemoteTouchFrame> frames;
    std::vector<LocalizedMessage> errors;

    void SetUp() override {
        auto owned = std::make_unique<FakeRemoteTouchInput>();
        // The raw pointer is taken first because moving owned into the service leaves it null.
        input = owned.get();
        service = std::make_unique<RemoteTouchService>(scheduler, std::move(owned));
        service->onFrame = [this](const RemoteTouchFrame &f) { frames.push_back(f); };
        service->onError = [this](const LocalizedMessage &m) { errors.push_back(m); };
    }
};

TEST_F(RemoteTouchServiceTest, FramesReachTheMainThreadAndStopEndsWithOneCancelledFrame) {
    service->start("serial:Bluetooth:AA");
    ASSERT_TRUE(service->isRunning());
    EXPECT_EQ(input->starts, std::vector<std::string>{"serial:Bluetooth:AA"});
    ASSERT_TRUE(input->emit(frame(1.0)));
    EXPECT_TRUE(frames.empty());   // posted, not yet run
    ASSERT_TRUE(input->emit(frame(2.0, {})));
    scheduler.runPosted();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], frame(1.0));
    EXPECT_EQ(frames[1], frame(2.0, {}));

    // No runPosted follows, so stop has to emit its cancelled frame before it returns.
    service->stop();
    ASSERT_EQ(frames.size(), 3u);
    // The cancelled frame repeats the last delivered one, here the empty frame at 2.0, with only
    // the flag changed.
    RemoteTouchFrame cancelled = frame(2.0, {});
    cancelled.isCancelled = true;
    EXPECT_EQ(frames[2], cancelled);
    EXPECT_FALSE(service->isRunning());
    service->stop();
    EXPECT_EQ(frames.size(), 3u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(RemoteTouchServiceTest, StopWithoutADeliveredFrameEmitsNothing) {
    service->start("p");
    input->emit(frame(1.0));   // queued, never delivered
    service->stop();
    scheduler.runPosted();
    // Nothing was delivered, so there is no touch to cancel, and the queued frame is dropped after
    // the stop.
    EXPECT_TRUE(frames.empty());
}

TEST_F(RemoteTouchServiceTest, FramesOfAnEarlierStartAreDropped) {
    service->start("a");
    input->emit(frame(1.0));
    // Keeps the first start's handler so that it can still be called after the restart.
    auto earlier = input->lastHandler;
    service->start("b");   // another remote: restarts
    EXPECT_EQ(input->starts, (std::vector<std::string>{"a", "b"}));
    earlier(frame(1.5));   // a late frame of the first start
    input->emit(frame(2.0));
    scheduler.runPosted();
    // Of 1.0, 1.5 and 2.0 only the last belongs to the current start; the other two are dropped
    // whether they were sent before or after the restart.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].timestamp, 2.0);
}

TEST_F(RemoteTouchServiceTest, RestartsOnlyForAnotherRemoteOrALostConnection) {
    service->start("a");
    service->start("a");
    EXPECT_EQ(input->starts.size(), 1u);
    input->connected = false;
    service->start("a");   // the same remote, but lost: starts again at once
    EXPECT_EQ(input->starts.size(), 2u);
    EXPECT_TRUE(service->isRunning());
    // A loss that start itself repairs is not reported as an error.
    EXPECT_TRUE(errors.empty());
}

TEST_F(RemoteTouchServiceTest, ConnectionCheckEvery0_75SecondsStopsAndReportsTheLoss) {
    service->start("a");
    input->emit(frame(1.0));
    scheduler.runPosted();
    ASSERT_EQ(scheduler.requests().size(), 1u);
    EXPECT_EQ(scheduler.requests()[0].seconds, 0.75);
    EXPECT_TRUE(scheduler.requests()[0].repeating);
    scheduler.advance(3.0);
    EXPECT_TRUE(service->isRunning());

    input->connected = false;
    scheduler.advance(0.75);
    EXPECT_FALSE(service->isRunning());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], msg("遥控器触控连接已断开"));
    // The delivered frame and then the cancelled copy that closes it.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[1].isCancelled);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    scheduler.advance(3.0);
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(RemoteTouchServiceTest, AFrameFromADeviceNoLongerConnectedIsNotDelivered) {
    service->start("a");
    input->emit(frame(1.0));
    input->connected = false;   // the registry now names another remote
    // The clock does not move, so the loss is found at delivery and not by the timer.
    scheduler.runPosted();
    EXPECT_TRUE(frames.empty());
    EXPECT_FALSE(service->isRunning());
    EXPECT_EQ(errors, std::vector<LocalizedMessage>{msg("遥控器触控连接已断开")});
}

TEST_F(RemoteTouchServiceTest, StartFailuresReportTheirTextAndOnlyAPermanentOneEndsRetries) {
    using InputError = MultitouchRemoteInput::InputError;
    input->nextError = std::make_shared<InputError>(InputError::surfaceUnavailable);
    service->start("a");
    EXPECT_FALSE(service->isRunning());
    EXPECT_FALSE(service->isUnsupported());
    EXPECT_EQ(input->stops, 2);   // the stop before starting, and again after the failure
    input->nextError = std::make_shared<FakeRemoteTouchInput::PlainError>();
    service->start("a");
    EXPECT_FALSE(service->isUnsupported());
    input->nextError = std::make_shared<InputError>(InputError::startFailed);
    service->start("a");
    EXPECT_FALSE(service->isUnsupported());
    // A failed start must leave no connection check behind.
    EXPECT_EQ(scheduler.pendingTimers(), 0u);

    input->nextError = std::make_shared<InputError>(InputError::frameworkUnavailable);
    service->start("a");
    EXPECT_TRUE(service->isUnsupported());
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], msg("未找到与当前遥控器身份一致的触控面"));
    EXPECT_EQ(errors[2], msg("无法启动遥控器触控输入"));
    EXPECT_EQ(errors[3], msg("当前系统不支持遥控器触控，按键映射不受影响"));

    // Once the permanent error has come, start does not reach the input even for another remote,
    // so both counts stay at four.
    service->start("a");
    service->start("b");
    EXPECT_EQ(input->starts.size(), 4u);
    EXPECT_EQ(errors.size(), 4u);
}

TEST_F(RemoteTouchServiceTest, OnlyTheMissingProviderIsPermanent) {
    using InputError = MultitouchRemoteInput::InputError;
    EXPECT_TRUE(InputError(InputError::frameworkUnavailable).isPermanent());
    EXPECT_FALSE(InputError(InputError::surfaceUnavailable).isPermanent());
    EXPECT_FALSE(InputError(InputError::startFailed).isPermanent());
}

TEST_F(RemoteTouchServiceTest, AFrameQueuedBeforeTheServiceGoesIsHarmless) {
    service->start("a");
    input->emit(frame(1.0));
    // The posted task outlives the service and must not touch it when it runs.
    service.reset();
    scheduler.runPosted();
    EXPECT_TRUE(frames.empty());
}

} // namespace
