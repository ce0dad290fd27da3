#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <vector>

#include "touch_support/provider/KREvdevMultitouch.h"

namespace {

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

struct Contact {
    int32_t state, id;
    float x, y;
    friend bool operator==(const Contact &, const Contact &) = default;
};
struct Frame {
    std::vector<Contact> contacts;
    double timestamp;
};

// Writes the events' bytes into a pipe, split at `cut` to show that a partial event waits for its
// rest, and reads them back as the provider's thread does.
class EvdevMultitouchTest : public ::testing::Test {
protected:
    KREvdevReader reader{};
    std::vector<Frame> frames;

    void SetUp() override { KREvdevDecoderInit(&reader.decoder, {0, 1000}, {-100, 100}, 4, 0); }

    static void sink(void *context, const KRMTContact *records, int32_t count, double timestamp, int32_t) {
        auto *self = static_cast<EvdevMultitouchTest *>(context);
        Frame frame{{}, timestamp};
        for (int32_t i = 0; i < count; i++) {
            frame.contacts.push_back({records[i].state, records[i].identifier, records[i].x, records[i].y});
        }
        self->frames.push_back(frame);
    }

    int feed(const std::vector<input_event> &events, size_t cut = 0) {
        std::vector<unsigned char> bytes(events.size() * sizeof(input_event));
        std::memcpy(bytes.data(), events.data(), bytes.size());
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        if (cut == 0 || cut > bytes.size()) cut = bytes.size();
        EXPECT_EQ(write(fds[1], bytes.data(), cut), static_cast<ssize_t>(cut));
        close(fds[1]);
        int result = KREvdevReadFrames(&reader, fds[0], sink, this);
        close(fds[0]);
        if (cut < bytes.size()) {
            EXPECT_EQ(pipe(fds), 0);
            EXPECT_EQ(write(fds[1], bytes.data() + cut, bytes.size() - cut), static_cast<ssize_t>(bytes.size() - cut));
            close(fds[1]);
            result = KREvdevReadFrames(&reader, fds[0], sink, this);
            close(fds[0]);
        }
        return result;
    }
};

TEST_F(EvdevMultitouchTest, TwoFingersDownMoveAndLift) {
    EXPECT_EQ(feed({abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, 40), abs(ABS_MT_POSITION_X, 250),
                    abs(ABS_MT_POSITION_Y, 0), abs(ABS_MT_SLOT, 1), abs(ABS_MT_TRACKING_ID, 41),
                    abs(ABS_MT_POSITION_X, 1000), abs(ABS_MT_POSITION_Y, -100), event(EV_KEY, BTN_TOUCH, 1),
                    report(250000),
                    // Only slot 0 moves; slot 1 keeps its place.
                    abs(ABS_MT_SLOT, 0), abs(ABS_MT_POSITION_X, 500), report(),
                    // Slot 1 lifts, then slot 0.
                    abs(ABS_MT_SLOT, 1), abs(ABS_MT_TRACKING_ID, -1), report(), abs(ABS_MT_SLOT, 0),
                    abs(ABS_MT_TRACKING_ID, -1), report(), report()},
                   sizeof(input_event) * 5 + 7),
              1);
    ASSERT_EQ(frames.size(), 4u);   // the last report changes nothing and sends nothing
    EXPECT_EQ(frames[0].timestamp, 12.25);
    EXPECT_EQ(frames[0].contacts, (std::vector<Contact>{{4, 40, 0.25f, 0.5f}, {4, 41, 1.0f, 0.0f}}));
    EXPECT_EQ(frames[1].contacts, (std::vector<Contact>{{4, 40, 0.5f, 0.5f}, {4, 41, 1.0f, 0.0f}}));
    EXPECT_EQ(frames[2].contacts, (std::vector<Contact>{{4, 40, 0.5f, 0.5f}, {5, -1, 1.0f, 0.0f}}));
    EXPECT_EQ(frames[3].contacts, (std::vector<Contact>{{5, -1, 0.5f, 0.5f}}));
}

TEST_F(EvdevMultitouchTest, ClampsBeyondTheRangeAndIgnoresSlotsItDoesNotHave) {
    feed({abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, 1), abs(ABS_MT_POSITION_X, 1200), abs(ABS_MT_POSITION_Y, -300),
          abs(ABS_MT_SLOT, 9), abs(ABS_MT_TRACKING_ID, 2), abs(ABS_MT_POSITION_X, 5), report()});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].contacts, (std::vector<Contact>{{4, 1, 1.0f, 0.0f}}));
}

TEST_F(EvdevMultitouchTest, DiscardsEventsAfterADropUntilTheNextReportAndAsksForASync) {
    feed({abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, 1), abs(ABS_MT_POSITION_X, 100), report(),
          event(EV_SYN, SYN_DROPPED, 0), abs(ABS_MT_POSITION_X, 900), report()});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(reader.decoder.needsSync);
    feed({abs(ABS_MT_POSITION_X, 300), report()});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].contacts, (std::vector<Contact>{{4, 1, 0.3f, 0.5f}}));
}

TEST(EvdevMultitouchDecoder, CutsSlotsAndHandlesAFlatAxis) {
    KREvdevDecoder decoder;
    KREvdevDecoderInit(&decoder, {5, 5}, {0, 10}, 64, 70);
    EXPECT_EQ(decoder.slotCount, KREvdevMaxSlots);
    EXPECT_EQ(decoder.slot, 0);
    KRMTContact records[KREvdevMaxSlots];
    double timestamp = 0;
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
