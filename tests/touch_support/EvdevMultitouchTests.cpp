/*
 * Feeds hand-made evdev events to the multitouch decoder and compares the contact frames that come
 * out. In the fixture, `feed` passes the test object as the context: `sink` collects each frame in
 * `frames`, and `resync` plays the device when the decoder asks for its slots again after a drop.
 * The decoder keeps its state between `feed` calls, so a second call in a test goes on from where
 * the first ended. The last test drives a decoder directly, one event at a time, without the
 * callbacks.
 */
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "touch_support/provider/KREvdevMultitouch.h"

namespace {

// Events share the second 12, so a report at 250000 microseconds gives the frame time 12.25.
input_event event(uint16_t type, uint16_t code, int32_t value, long usec = 0) {
    input_event e{};
    e.input_event_sec = 12;
    e.input_event_usec = usec;
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}
input_event abs(uint16_t code, int32_t value) { return event(EV_ABS, code, value); }
input_event report(long usec = 500000) { return event(EV_SYN, SYN_REPORT, 0, usec); }

// In the expected frames a finger that is down has state 4 and its tracking ID; in the frame of
// its lift it has state 5 and ID -1, and after that it is gone.
struct Contact {
    int32_t state, id;
    float x, y;
    friend bool operator==(const Contact &, const Contact &) = default;
};
struct Frame {
    std::vector<Contact> contacts;
    double timestamp;
};

class EvdevMultitouchTest : public ::testing::Test {
protected:
    KREvdevDecoder decoder{};
    std::vector<Frame> frames;
    // What the device says when the slots are read again; none: it can't tell.
    std::optional<std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>>> device;
    int resyncs = 0;

    // X runs from 0 to 1000 and Y from -100 to 100, with four slots and slot 0 selected. Positions
    // come out as fractions of the range: X 250 is 0.25, and Y 0 is (0 + 100) / 200 = 0.5.
    void SetUp() override { KREvdevDecoderInit(&decoder, {0, 1000}, {-100, 100}, 4, 0); }

    static void sink(void *context, const KRMTContact *records, int32_t count, double timestamp, int32_t) {
        auto *self = static_cast<EvdevMultitouchTest *>(context);
        Frame frame{{}, timestamp};
        for (int32_t i = 0; i < count; i++) {
            frame.contacts.push_back({records[i].state, records[i].identifier, records[i].x, records[i].y});
        }
        self->frames.push_back(frame);
    }
    // Overwrites the decoder's slots with those in `device`; returning false tells the decoder
    // that they could not be read.
    static bool resync(void *context, KREvdevDecoder *decoder) {
        auto *self = static_cast<EvdevMultitouchTest *>(context);
        ++self->resyncs;
        if (!self->device) return false;
        for (size_t i = 0; i < self->device->size(); ++i) {
            decoder->slots[i].trackingID = (*self->device)[i].first;
            decoder->slots[i].x = (*self->device)[i].second.first;
            decoder->slots[i].y = (*self->device)[i].second.second;
        }
        return true;
    }

    void feed(const std::vector<input_event> &events) {
        KREvdevDecoderFeedEvents(&decoder, events.data(), events.size(), sink, resync, this);
    }
};

TEST_F(EvdevMultitouchTest, TwoFingersDownMoveAndLift) {
    feed({abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, 40), abs(ABS_MT_POSITION_X, 250),
                    abs(ABS_MT_POSITION_Y, 0), abs(ABS_MT_SLOT, 1), abs(ABS_MT_TRACKING_ID, 41),
                    abs(ABS_MT_POSITION_X, 1000), abs(ABS_MT_POSITION_Y, -100), event(EV_KEY, BTN_TOUCH, 1),
                    report(250000),
                    // Only slot 0 moves; slot 1 keeps its place.
                    abs(ABS_MT_SLOT, 0), abs(ABS_MT_POSITION_X, 500), report(),
                    // Slot 1 lifts, then slot 0.
                    abs(ABS_MT_SLOT, 1), abs(ABS_MT_TRACKING_ID, -1), report(), abs(ABS_MT_SLOT, 0),
                    abs(ABS_MT_TRACKING_ID, -1), report(), report()});
    ASSERT_EQ(frames.size(), 4u);   // the last report changes nothing and sends nothing
    EXPECT_EQ(frames[0].timestamp, 12.25);
    EXPECT_EQ(frames[0].contacts, (std::vector<Contact>{{4, 40, 0.25f, 0.5f}, {4, 41, 1.0f, 0.0f}}));
    EXPECT_EQ(frames[1].contacts, (std::vector<Contact>{{4, 40, 0.5f, 0.5f}, {4, 41, 1.0f, 0.0f}}));
    // The lifted finger keeps its last position, and the one still down is repeated although it
    // did not move.
    EXPECT_EQ(frames[2].contacts, (std::vector<Contact>{{4, 40, 0.5f, 0.5f}, {5, -1, 1.0f, 0.0f}}));
    EXPECT_EQ(frames[3].contacts, (std::vector<Contact>{{5, -1, 0.5f, 0.5f}}));
}

TEST_F(EvdevMultitouchTest, ClampsBeyondTheRangeAndIgnoresSlotsItDoesNotHave) {
    // X 1200 is held to 1.0 and Y -300 to 0.0. Slot 9 is beyond the four, so the ID and X after it
    // must be dropped; landing in slot 0 they would turn the contact into ID 2 at 0.005.
    feed({abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, 1), abs(ABS_MT_POSITION_X, 1200), abs(ABS_MT_POSITION_Y, -300),
          abs(ABS_MT_SLOT, 9), abs(ABS_MT_TRACKING_ID, 2), abs(ABS_MT_POSITION_X, 5), report()});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].contacts, (std::vector<Contact>{{4, 1, 1.0f, 0.0f}}));
}

// Slot 0 (id 1) and slot 1 (id 2) are down; during the drop id 2 lifted and id 1 moved. The
// stale events up to the report that ends the drop are ignored, the slots are read again at that
// report and a frame goes out from them at once: the lift arrives, and the event after it moves
// the real finger, with no ghost of the lifted one.
TEST_F(EvdevMultitouchTest, ADropEndsWithAFrameFromTheSlotsReadAgain) {
    feed({abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, 1), abs(ABS_MT_POSITION_X, 100), abs(ABS_MT_SLOT, 1),
          abs(ABS_MT_TRACKING_ID, 2), abs(ABS_MT_POSITION_X, 500), report(100000)});
    // Set between the two feeds, because `resync` reads it while the second one is being decoded.
    device = {{{1, {200, 0}}, {-1, {500, 0}}}};
    feed({event(EV_SYN, SYN_DROPPED, 0), abs(ABS_MT_POSITION_X, 900), report(200000), abs(ABS_MT_SLOT, 0),
          abs(ABS_MT_POSITION_X, 300), report(300000)});
    EXPECT_EQ(resyncs, 1);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1].timestamp, 12.2);
    // X is 200 / 1000 = 0.2 from the slots read again, not 0.9 from the stale event.
    EXPECT_EQ(frames[1].contacts, (std::vector<Contact>{{4, 1, 0.2f, 0.5f}, {5, -1, 0.5f, 0.5f}}));
    EXPECT_EQ(frames[2].contacts, (std::vector<Contact>{{4, 1, 0.3f, 0.5f}}));
}

TEST_F(EvdevMultitouchTest, ADropWhoseSlotsCannotBeReadLiftsEveryContact) {
    feed({abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, 1), report()});
    feed({event(EV_SYN, SYN_DROPPED, 0), report()});
    ASSERT_EQ(frames.size(), 2u);
    // No position was ever sent, so the raw values are 0: the left edge in X, but the middle of
    // the range in Y.
    EXPECT_EQ(frames[1].contacts, (std::vector<Contact>{{5, -1, 0.0f, 0.5f}}));
}

TEST(EvdevMultitouchDecoder, CutsSlotsAndHandlesAFlatAxis) {
    KREvdevDecoder decoder;
    // An X range of 5 to 5 has no width to divide by, 64 slots are more than the decoder holds,
    // and starting slot 70 does not exist, so slot 0 is selected instead.
    KREvdevDecoderInit(&decoder, {5, 5}, {0, 10}, 64, 70);
    EXPECT_EQ(decoder.slotCount, KREvdevMaxSlots);
    EXPECT_EQ(decoder.slot, 0);
    KRMTContact records[KREvdevMaxSlots];
    double timestamp = 0;
    // Slot 0 gets tracking ID 0, which must count as a finger too for the total below to be
    // reached.
    for (int32_t slot = 0; slot < KREvdevMaxSlots; slot++) {
        input_event select = abs(ABS_MT_SLOT, slot), id = abs(ABS_MT_TRACKING_ID, slot);
        KREvdevDecoderFeed(&decoder, &select, records, &timestamp);
        KREvdevDecoderFeed(&decoder, &id, records, &timestamp);
    }
    input_event end = report();
    EXPECT_EQ(KREvdevDecoderFeed(&decoder, &end, records, &timestamp), KREvdevMaxSlots);
    EXPECT_EQ(records[0].x, 0.0f);
}

} // namespace
