// The express lane between the capture's reader threads and the main loop.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/InputExpressLane.h"

using namespace kestrovane::platform;

namespace {

using Usage = InputExpressLane::Usage;
using Edge = InputExpressLane::Edge;

Edge press(uint32_t usage, uint32_t page = 0x0C) { return Edge{{page, usage}, true}; }
Edge release(uint32_t usage) { return Edge{{0x0C, usage}, false}; }

const std::vector<InputEvent> tapA{KeyboardEvent{0, true, 0, false}, KeyboardEvent{0, false, 0, false}};

struct Lane {
    std::vector<std::vector<InputEvent>> posted;
    bool sinkSucceeds = true;
    InputExpressLane lane{[this](std::span<const InputEvent> events) {
        if (sinkSucceeds) posted.emplace_back(events.begin(), events.end());
        return sinkSucceeds;
    }};
    Lane() {
        lane.publish(std::make_shared<InputExpressLane::Plan>(
            InputExpressLane::Plan{{0x0C, 0x40, tapA, true}, {0x0C, 0x41, tapA, false}}));
    }
};

TEST(InputExpressLaneTest, APressGoesOutOnlyWhileTheMainLoopHasCaughtUp) {
    Lane fixture;
    InputExpressLane &lane = fixture.lane;
    EXPECT_TRUE(lane.arrive(press(0x40)).expressed);
    ASSERT_EQ(fixture.posted.size(), 1u);
    EXPECT_EQ(fixture.posted[0], tapA);
    // Until the main loop has taken that press in, the plan may be stale: nothing more goes out,
    // and every batch meanwhile counts, presses or not.
    EXPECT_FALSE(lane.arrive(std::nullopt).expressed);
    EXPECT_FALSE(lane.arrive(press(0x40)).expressed);
    EXPECT_EQ(lane.pending(), 3u);
    lane.settle(2, 1);   // the expressed press (handed in later) and the batch without an edge
    EXPECT_FALSE(lane.arrive(press(0x40)).expressed);
    lane.settle(10);   // a settle of more than is pending (dropped batches) leaves none
    EXPECT_EQ(lane.pending(), 0u);
    EXPECT_TRUE(lane.arrive(press(0x40)).expressed);
    EXPECT_EQ(fixture.posted.size(), 2u);
}

// An expressed press, and the release right after it, may wait for the main loop a moment when
// its entry says so; nothing else may.
TEST(InputExpressLaneTest, OnlyAnExpressedPressAndItsReleaseMayBeHandedInLater) {
    Lane fixture;
    InputExpressLane &lane = fixture.lane;
    const InputExpressLane::Arrival pressed = lane.arrive(press(0x40));
    EXPECT_TRUE(pressed.expressed);
    EXPECT_TRUE(pressed.handInLater);
    EXPECT_TRUE(lane.arrive(release(0x40)).handInLater);
    EXPECT_FALSE(lane.arrive(release(0x40)).handInLater);   // once only
    EXPECT_FALSE(lane.arrive(press(0x40)).handInLater);     // not expressed: pending
    lane.settle(10, 10);
    // Another button's release between them ends the pair.
    ASSERT_TRUE(lane.arrive(press(0x40)).handInLater);
    EXPECT_FALSE(lane.arrive(release(0x41)).handInLater);
    EXPECT_FALSE(lane.arrive(release(0x40)).handInLater);
    lane.settle(10, 10);
    // The centre's entry must reach the main loop at once.
    const InputExpressLane::Arrival centre = lane.arrive(press(0x41));
    EXPECT_TRUE(centre.expressed);
    EXPECT_FALSE(centre.handInLater);
    EXPECT_FALSE(lane.arrive(release(0x41)).handInLater);
    // A press between an expressed one and its release ends what the release may do.
    lane.settle(10, 10);
    EXPECT_TRUE(lane.arrive(press(0x40)).expressed);
    EXPECT_FALSE(lane.arrive(press(0x41)).handInLater);
    EXPECT_FALSE(lane.arrive(release(0x40)).handInLater);
}

// A whole pair of an expressed press and its release, both handed in later, leaves the model as
// it found it: the next press goes out before the main loop has taken the pair in. Half a pair, or
// anything else waiting, holds it back.
TEST(InputExpressLaneTest, OnlyWholePairsHandedInLaterMayWaitBeforeTheNextPress) {
    Lane fixture;
    InputExpressLane &lane = fixture.lane;
    ASSERT_TRUE(lane.arrive(press(0x40)).expressed);
    EXPECT_FALSE(lane.arrive(press(0x40)).expressed);   // still held: half a pair
    lane.settle(2, 1);
    EXPECT_EQ(lane.pending(), 0u);

    ASSERT_TRUE(lane.arrive(press(0x40)).expressed);
    ASSERT_TRUE(lane.arrive(release(0x40)).handInLater);
    EXPECT_TRUE(lane.arrive(press(0x40)).expressed);
    ASSERT_TRUE(lane.arrive(release(0x40)).handInLater);
    EXPECT_EQ(lane.pending(), 4u);
    // The main loop takes the first pair in: whatever it published holds for the rest.
    lane.settle(2, 2);
    EXPECT_TRUE(lane.arrive(press(0x40)).expressed);
    ASSERT_TRUE(lane.arrive(release(0x40)).handInLater);
    // A batch without an edge among them (a key the lane can't name) holds the next press back,
    // and so does a plan withdrawn meanwhile.
    EXPECT_FALSE(lane.arrive(std::nullopt).expressed);
    EXPECT_FALSE(lane.arrive(press(0x40)).expressed);
    lane.settle(10, 10);
    ASSERT_TRUE(lane.arrive(press(0x40)).expressed);
    ASSERT_TRUE(lane.arrive(release(0x40)).handInLater);
    lane.withdraw();
    EXPECT_FALSE(lane.arrive(press(0x40)).expressed);
    // The centre's pair is taken in at once: it holds the next press back until it is.
    lane.settle(10, 10);
    lane.publish(std::make_shared<InputExpressLane::Plan>(
        InputExpressLane::Plan{{0x0C, 0x40, tapA, true}, {0x0C, 0x41, tapA, false}}));
    ASSERT_TRUE(lane.arrive(press(0x41)).expressed);
    EXPECT_FALSE(lane.arrive(release(0x41)).handInLater);
    EXPECT_FALSE(lane.arrive(press(0x40)).expressed);
}

// A plan published while an expressed press is held stands for after its release: it holds only
// while that release was the last thing in.
TEST(InputExpressLaneTest, APlanForAfterAReleaseHoldsOnlyOnceThatReleaseIsIn) {
    Lane fixture;
    InputExpressLane &lane = fixture.lane;
    const auto plan = lane.plan();
    ASSERT_TRUE(lane.arrive(press(0x40)).expressed);
    lane.settle(1, 1);
    lane.publish(plan, {Usage{0x0C, 0x40}});
    EXPECT_FALSE(lane.arrive(std::nullopt).expressed);   // a repeat of the held key
    lane.settle(1);
    EXPECT_FALSE(lane.arrive(press(0x40)).expressed);   // its release never came in
    lane.settle(1);
    EXPECT_FALSE(lane.arrive(release(0x40)).handInLater);   // the release of a press not expressed
    lane.settle(1);
    EXPECT_FALSE(lane.arrive(press(0x40)).expressed);
    lane.settle(1);

    lane.publish(plan);
    ASSERT_TRUE(lane.arrive(press(0x40)).expressed);
    lane.publish(plan, {Usage{0x0C, 0x40}});
    EXPECT_TRUE(lane.arrive(release(0x40)).handInLater);
    EXPECT_TRUE(lane.arrive(press(0x40)).expressed);
    EXPECT_EQ(fixture.posted.size(), 3u);
}

TEST(InputExpressLaneTest, NothingGoesOutWithoutAPlanEntryOrAWorkingSink) {
    struct Case {
        const char *name;
        void (*prepare)(Lane &);
        std::optional<Edge> edge;
    };
    const Case cases[] = {
        {"a usage the plan lacks", [](Lane &) {}, press(0x42)},
        {"a page the plan lacks", [](Lane &) {}, press(0x40, 0x01)},
        {"a release", [](Lane &) {}, release(0x40)},
        {"no edge in the batch", [](Lane &) {}, std::nullopt},
        {"withdrawn", [](Lane &f) { f.lane.withdraw(); }, press(0x40)},
        {"an empty plan", [](Lane &f) { f.lane.publish(std::make_shared<InputExpressLane::Plan>()); }, press(0x40)},
        {"detached", [](Lane &f) { f.lane.detach(); }, press(0x40)},
        {"the sink fails", [](Lane &f) { f.sinkSucceeds = false; }, press(0x40)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Lane fixture;
        c.prepare(fixture);
        const InputExpressLane::Arrival arrival = fixture.lane.arrive(c.edge);
        EXPECT_FALSE(arrival.expressed);
        EXPECT_FALSE(arrival.handInLater);
        EXPECT_TRUE(fixture.posted.empty());
        EXPECT_EQ(fixture.lane.pending(), 1u);
    }
}

} // namespace
