// The express lane between the capture's reader threads and the main loop.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/InputExpressLane.h"

using namespace kestrovane::platform;

namespace {

using Usage = InputExpressLane::Usage;

const std::vector<InputEvent> tapA{KeyboardEvent{0, true, 0, false}, KeyboardEvent{0, false, 0, false}};

struct Lane {
    std::vector<std::vector<InputEvent>> posted;
    bool sinkSucceeds = true;
    InputExpressLane lane{[this](std::span<const InputEvent> events) {
        if (sinkSucceeds) posted.emplace_back(events.begin(), events.end());
        return sinkSucceeds;
    }};
    Lane() { lane.publish(std::make_shared<InputExpressLane::Plan>(InputExpressLane::Plan{{0x0C, 0x40, tapA}})); }
};

TEST(InputExpressLaneTest, APressGoesOutOnlyWhileTheMainLoopHasCaughtUp) {
    Lane fixture;
    InputExpressLane &lane = fixture.lane;
    EXPECT_TRUE(lane.arrive(Usage{0x0C, 0x40}));
    ASSERT_EQ(fixture.posted.size(), 1u);
    EXPECT_EQ(fixture.posted[0], tapA);
    // Until the main loop has taken that press in, the plan may be stale: nothing more goes out,
    // and every batch meanwhile counts, presses or not.
    EXPECT_FALSE(lane.arrive(std::nullopt));
    EXPECT_FALSE(lane.arrive(Usage{0x0C, 0x40}));
    EXPECT_EQ(lane.pending(), 3u);
    lane.settle(2);
    EXPECT_FALSE(lane.arrive(Usage{0x0C, 0x40}));
    lane.settle(10);   // a settle of more than is pending (dropped batches) leaves none
    EXPECT_EQ(lane.pending(), 0u);
    EXPECT_TRUE(lane.arrive(Usage{0x0C, 0x40}));
    EXPECT_EQ(fixture.posted.size(), 2u);
}

TEST(InputExpressLaneTest, NothingGoesOutWithoutAPlanEntryOrAWorkingSink) {
    struct Case {
        const char *name;
        void (*prepare)(Lane &);
        std::optional<Usage> press;
    };
    const Case cases[] = {
        {"a usage the plan lacks", [](Lane &) {}, Usage{0x0C, 0x41}},
        {"a page the plan lacks", [](Lane &) {}, Usage{0x01, 0x40}},
        {"no press in the batch", [](Lane &) {}, std::nullopt},
        {"withdrawn", [](Lane &f) { f.lane.withdraw(); }, Usage{0x0C, 0x40}},
        {"an empty plan", [](Lane &f) { f.lane.publish(std::make_shared<InputExpressLane::Plan>()); }, Usage{0x0C, 0x40}},
        {"detached", [](Lane &f) { f.lane.detach(); }, Usage{0x0C, 0x40}},
        {"the sink fails", [](Lane &f) { f.sinkSucceeds = false; }, Usage{0x0C, 0x40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Lane fixture;
        c.prepare(fixture);
        EXPECT_FALSE(fixture.lane.arrive(c.press));
        EXPECT_TRUE(fixture.posted.empty());
        EXPECT_EQ(fixture.lane.pending(), 1u);
    }
}

} // namespace
