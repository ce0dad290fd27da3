// The remote's raw reports: the button bitmap of each layout, the finger records and the frames
// made of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "touch_support/KRSiriRemoteReports.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps two outcomes apart: no value means the report carries no button state, while 0 means it
// does and no known button is held.
std::optional<uint32_t> buttons(KRRemoteLayout layout, const Bytes &report) {
    uint32_t bits = 0;
    if (!KRRemoteReportButtons(layout, report.data(), report.size(), &bits)) return std::nullopt;
    return bits;
}

// A finger record at raw (x, y) with the given state byte and strength bytes.
Bytes record(int x, int y, uint8_t state, uint8_t strength = 0x20) {
    // Packs two 12-bit two's complement numbers into three bytes: the low eight bits of x, then
    // the top four of x below the low four of y, then the top eight of y. For x = -165 (0xF5B) and
    // y = 230 (0x0E6) that gives 5B 6F 0E, the same bytes as in the real frame used below.
    const auto ux = static_cast<uint32_t>(x) & 0xFFF, uy = static_cast<uint32_t>(y) & 0xFFF;
    return {static_cast<uint8_t>(ux & 0xFF), static_cast<uint8_t>((ux >> 8) | ((uy & 0x0F) << 4)),
            static_cast<uint8_t>(uy >> 4), strength, strength, strength, state};
}

Bytes firstTouch(uint8_t buttonsByte, const std::vector<Bytes> &fingers) {
    // Byte 1 holds the finger count and byte 2 the button bitmap; the seven-byte records start at
    // offset 7. One finger makes 14 bytes, two make 21.
    Bytes report{0xFC, static_cast<uint8_t>(fingers.size()), buttonsByte, 0x32, 0x10, 0x27, 0x00};
    for (const Bytes &finger : fingers) report.insert(report.end(), finger.begin(), finger.end());
    return report;
}

Bytes laterTouch(const std::vector<Bytes> &fingers) {
    // This header is the same for one finger and for two, so the count has to follow from the
    // length: 5 + 7 = 12 bytes for one, 19 for two.
    Bytes report{0xFC, 0x32, 0x50, 0x38, 0x01};
    for (const Bytes &finger : fingers) report.insert(report.end(), finger.begin(), finger.end());
    return report;
}

// Bus, vendor and product must all match. Product 0x266 gives a layout on bus 0x05 and none on bus
// 0x03, and the neighbouring 0x265 gives none at all.
TEST(SiriRemoteReportsTest, LayoutsAreTheFourRemotesOverBluetoothOnly) {
    EXPECT_EQ(KRRemoteLayoutForDevice(0x05, 0x4C, 0x266), KRRemoteLayoutFirstGeneration);
    EXPECT_EQ(KRRemoteLayoutForDevice(0x05, 0x4C, 0x26D), KRRemoteLayoutFirstGeneration);
    EXPECT_EQ(KRRemoteLayoutForDevice(0x05, 0x4C, 0x314), KRRemoteLayoutLaterGeneration);
    EXPECT_EQ(KRRemoteLayoutForDevice(0x05, 0x4C, 0x315), KRRemoteLayoutLaterGeneration);
    EXPECT_EQ(KRRemoteLayoutForDevice(0x03, 0x5AC, 0x315), KRRemoteLayoutNone);   // USB: the kernel's own
    EXPECT_EQ(KRRemoteLayoutForDevice(0x05, 0x4C, 0x265), KRRemoteLayoutNone);
    EXPECT_EQ(KRRemoteLayoutForDevice(0x03, 0x4C, 0x266), KRRemoteLayoutNone);
}

TEST(SiriRemoteReportsTest, EveryBitOfEachLayoutIsItsButton) {
    struct Case {
        KRRemoteLayout layout;
        Bytes report;
        uint32_t expected;
    };
    // The first layout has its bitmap in byte 2 under ID 0xFC, the later one in bytes 1 and 2
    // under ID 0xFB. The same bit can differ between them: 0x08 is play/pause in the first and the
    // centre in the later. A bit without a button yields 0 but leaves the report valid. The last
    // row checks that bits combine across both bytes.
    const Case cases[] = {
        {KRRemoteLayoutFirstGeneration, {0xFC, 0x00, 0x01}, KRRemoteButtonTV},
        {KRRemoteLayoutFirstGeneration, {0xFC, 0x00, 0x02}, KRRemoteButtonVolumeUp},
        {KRRemoteLayoutFirstGeneration, {0xFC, 0x00, 0x04}, KRRemoteButtonVolumeDown},
        {KRRemoteLayoutFirstGeneration, {0xFC, 0x00, 0x08}, KRRemoteButtonPlayPause},
        {KRRemoteLayoutFirstGeneration, {0xFC, 0x00, 0x10}, KRRemoteButtonSiri},
        {KRRemoteLayoutFirstGeneration, {0xFC, 0x00, 0x20}, KRRemoteButtonBack},
        {KRRemoteLayoutFirstGeneration, {0xFC, 0x00, 0x40}, 0},   // no button there
        {KRRemoteLayoutFirstGeneration, {0xFC, 0x00, 0x80}, KRRemoteButtonCenter},
        {KRRemoteLayoutFirstGeneration, {0xFC, 0x00, 0x00}, 0},
        {KRRemoteLayoutLaterGeneration, {0xFB, 0x01, 0x00}, KRRemoteButtonTV},
        {KRRemoteLayoutLaterGeneration, {0xFB, 0x02, 0x00}, KRRemoteButtonVolumeUp},
        {KRRemoteLayoutLaterGeneration, {0xFB, 0x04, 0x00}, KRRemoteButtonVolumeDown},
        {KRRemoteLayoutLaterGeneration, {0xFB, 0x08, 0x00}, KRRemoteButtonCenter},
        {KRRemoteLayoutLaterGeneration, {0xFB, 0x10, 0x00}, 0},   // power
        {KRRemoteLayoutLaterGeneration, {0xFB, 0x20, 0x00}, KRRemoteButtonSiri},
        {KRRemoteLayoutLaterGeneration, {0xFB, 0x40, 0x00}, KRRemoteButtonBack},
        {KRRemoteLayoutLaterGeneration, {0xFB, 0x80, 0x00}, KRRemoteButtonMute},
        {KRRemoteLayoutLaterGeneration, {0xFB, 0x00, 0x01}, KRRemoteButtonPlayPause},
        {KRRemoteLayoutLaterGeneration, {0xFB, 0x00, 0x1E}, 0},   // the ring's clicks
        {KRRemoteLayoutLaterGeneration, {0xFB, 0x06, 0x01},
         KRRemoteButtonVolumeUp | KRRemoteButtonVolumeDown | KRRemoteButtonPlayPause},
    };
    for (const Case &c : cases) {
        auto bits = buttons(c.layout, c.report);
        // Has to be an ASSERT, since the next line reads the optional. The two printed bytes tell
        // which row failed.
        ASSERT_TRUE(bits.has_value()) << int(c.report[1]) << " " << int(c.report[2]);
        EXPECT_EQ(*bits, c.expected) << int(c.report[1]) << " " << int(c.report[2]);
    }
}

TEST(SiriRemoteReportsTest, ButtonsComeFromEveryInputKindButNotFromOtherReports) {
    const auto first = KRRemoteLayoutFirstGeneration;
    // The centre click mostly rides inside touch reports, at every length.
    EXPECT_EQ(buttons(first, firstTouch(0x80, {record(-1000, -200, 4)})), KRRemoteButtonCenter);
    EXPECT_EQ(buttons(first, firstTouch(0x80, {record(-1000, -200, 4), record(-400, 0, 0x0C)})),
              KRRemoteButtonCenter);
    EXPECT_EQ(buttons(first, Bytes{0xFC, 0x10, 0x10, 0xAA, 0xBB}), KRRemoteButtonSiri);   // audio
    Bytes padded{0xFC, 0x00, 0x02};
    // Resizing appends zeros up to 21 bytes, as long as a touch report with two fingers (7 + 2 *
    // 7). The bitmap must still be read from byte 2.
    padded.resize(21);   // a kernel that pads short reports
    EXPECT_EQ(buttons(first, padded), KRRemoteButtonVolumeUp);

    // These must be refused, not read as "nothing held". In the first one byte 2 is 0xFF and would
    // press every button if byte 1 were not checked before it.
    const std::vector<Bytes> none = {
        {0xFC, 0xE0, 0xFF, 0x00, 0x00},   // the enable's answer
        {0xFC, 0x00},                     // torn before the bitmap
        {0xFC},
        {},
        {0xFB, 0x00, 0x08},   // another generation's ID
        {0xFC, 0x05, 0x08},   // an unknown kind
    };
    // The empty report may pass a null data pointer, so the length has to be checked before the
    // first byte is read.
    for (const Bytes &report : none) EXPECT_FALSE(buttons(first, report).has_value()) << report.size();

    const auto later = KRRemoteLayoutLaterGeneration;
    EXPECT_FALSE(buttons(later, Bytes{0xFB, 0x02}).has_value());   // torn
    // Touch reports of this layout come under 0xFC and carry no bitmap; its buttons come from 0xFB
    // alone.
    EXPECT_FALSE(buttons(later, laterTouch({record(0, 0, 4)})).has_value());
    EXPECT_FALSE(buttons(later, Bytes{0xFA, 0x02, 0x00}).has_value());
    EXPECT_EQ(buttons(later, Bytes{0xFB, 0x02, 0x00, 0xEE, 0xEE}), KRRemoteButtonVolumeUp);   // overlong
    EXPECT_FALSE(buttons(KRRemoteLayoutNone, Bytes{0xFB, 0x02, 0x00}).has_value());
}

TEST(SiriRemoteReportsTest, FingerRecordsDecodeAsSigned12BitPositions) {
    // A real frame of a third-generation remote.
    const Bytes real{0xFC, 0x32, 0x50, 0x38, 0x01, 0x5B, 0x6F, 0x0E, 0x5F, 0x50, 0x0A, 0xAB};
    KRRemoteFinger fingers[KRRemoteMaxFingers];
    // The position bytes 5B 6F 0E give x = 0xF5B = 3931 - 4096 = -165 and y = 0x0E6 = 230. In the
    // last byte, 0xAB or 1010 1011, the low three bits are state 3 and the next bit is slot 1. The
    // strength is the sum of the three bytes between them, 185.
    ASSERT_EQ(KRRemoteReportFingers(KRRemoteLayoutLaterGeneration, real.data(), real.size(), fingers), 1);
    EXPECT_EQ(fingers[0].x, -165);
    EXPECT_EQ(fingers[0].y, 230);
    EXPECT_EQ(fingers[0].state, 3);
    EXPECT_EQ(fingers[0].slot, 1);
    EXPECT_EQ(fingers[0].strength, 0x5Fu + 0x50u + 0x0Au);

    // 2047 and -2048 are the ends of the signed 12-bit range (0x7FF and 0x800), so a wrong sign
    // extension shows here. State byte 0x0C is state 4 with the slot bit set.
    const Bytes two = firstTouch(0x00, {record(-1818, 612, 0x04), record(2047, -2048, 0x0C)});
    ASSERT_EQ(KRRemoteReportFingers(KRRemoteLayoutFirstGeneration, two.data(), two.size(), fingers), 2);
    EXPECT_EQ(fingers[0].x, -1818);
    EXPECT_EQ(fingers[0].y, 612);
    EXPECT_EQ(fingers[1].x, 2047);
    EXPECT_EQ(fingers[1].y, -2048);
    EXPECT_EQ(fingers[1].slot, 1);

    // Cut inside a record, a buttons-only report, another ID: no fingers.
    Bytes torn = two;
    // The 20 bytes left still hold one whole record, yet the answer is -1 and not 1: a cut report
    // gives no partial frame.
    torn.resize(two.size() - 1);
    EXPECT_EQ(KRRemoteReportFingers(KRRemoteLayoutFirstGeneration, torn.data(), torn.size(), fingers), -1);
    const Bytes buttonsOnly{0xFC, 0x00, 0x80};
    EXPECT_EQ(KRRemoteReportFingers(KRRemoteLayoutFirstGeneration, buttonsOnly.data(), buttonsOnly.size(), fingers),
              -1);
    // Twelve bytes is the right length for one finger in this layout, so the ID alone makes the
    // report unfit.
    const Bytes later{0xFB, 0x32, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(KRRemoteReportFingers(KRRemoteLayoutLaterGeneration, later.data(), later.size(), fingers), -1);
    // Two records claiming one finger are told apart by their order.
    const Bytes same = laterTouch({record(0, 0, 0x04), record(100, 100, 0x04)});
    ASSERT_EQ(KRRemoteReportFingers(KRRemoteLayoutLaterGeneration, same.data(), same.size(), fingers), 2);
    EXPECT_NE(fingers[0].slot, fingers[1].slot);
}

// The tracker carries the fingers of earlier reports from one feed to the next, so the order of
// feeds in a test matters and Init with a layout comes before the first. Each feed writes its
// result into the same records array; identifiers needed later are copied out first.
class TouchTrackerTest : public ::testing::Test {
protected:
    KRRemoteTouchTracker tracker{};
    // Twice the finger limit, because one frame can hold fingers still touching together with
    // fingers reported as lifted.
    KRMTContact records[2 * KRRemoteMaxFingers]{};

    // Returns the number of records written, or -1 when the report makes no frame.
    int32_t feed(const Bytes &report) { return KRRemoteTouchTrackerFeed(&tracker, report.data(), report.size(), records); }
};

TEST_F(TouchTrackerTest, AFingerKeepsItsIdentifierUntilItLiftsAndANewTouchGetsANewOne) {
    KRRemoteTouchTrackerInit(&tracker, KRRemoteLayoutFirstGeneration);
    // This corner of the first layout's calibrated range maps to (0, 0), and (-182, 612) further
    // down maps to (1, 1).
    ASSERT_EQ(feed(firstTouch(0, {record(-1818, -1074, 0x03)})), 1);
    const int32_t first = records[0].identifier;
    EXPECT_EQ(records[0].state, KRMTContactStateTouching);
    EXPECT_FLOAT_EQ(records[0].x, 0.0f);
    EXPECT_FLOAT_EQ(records[0].y, 0.0f);
    EXPECT_EQ(records[0].frame, 1);

    ASSERT_EQ(feed(firstTouch(0, {record(-182, 612, 0x04)})), 1);
    EXPECT_EQ(records[0].identifier, first);
    EXPECT_FLOAT_EQ(records[0].x, 1.0f);
    EXPECT_FLOAT_EQ(records[0].y, 1.0f);

    // Breaking contact: lifted where it last was.
    ASSERT_EQ(feed(firstTouch(0, {record(-1000, 0, 0x05)})), 1);
    // The report says x = -1000, which would be 0.5; the lift keeps the 1.0 of the last touching
    // frame instead.
    EXPECT_EQ(records[0].state, KRMTContactStateLifted);
    EXPECT_EQ(records[0].identifier, first);
    EXPECT_FLOAT_EQ(records[0].x, 1.0f);
    EXPECT_EQ(feed(firstTouch(0, {record(-1000, 0, 0x07)})), -1);   // nothing on the surface

    ASSERT_EQ(feed(firstTouch(0, {record(-1000, -231, 0x04)})), 1);
    EXPECT_NE(records[0].identifier, first);
    // The middle of the range: (-1000 + 1818) / 1636 = 0.5 for x and (-231 + 1074) / 1686 = 0.5
    // for y.
    EXPECT_NEAR(records[0].x, 0.5f, 0.001f);
    EXPECT_NEAR(records[0].y, 0.5f, 0.001f);
}

TEST_F(TouchTrackerTest, LaterGenerationsLiftWithZeroStrengthAndMissingFingersAreLifted) {
    KRRemoteTouchTrackerInit(&tracker, KRRemoteLayoutLaterGeneration);
    // The later layout has its own range, x from -1040 to 318 and y from -1038 to 312, so the two
    // fingers sit in opposite corners. The state bytes 0x04 and 0x0C put them in different slots.
    ASSERT_EQ(feed(laterTouch({record(-1040, 312, 0x04), record(318, -1038, 0x0C)})), 2);
    const int32_t a = records[0].identifier, b = records[1].identifier;
    EXPECT_NE(a, b);
    EXPECT_FLOAT_EQ(records[0].x, 0.0f);
    EXPECT_FLOAT_EQ(records[0].y, 1.0f);
    EXPECT_FLOAT_EQ(records[1].x, 1.0f);
    EXPECT_FLOAT_EQ(records[1].y, 0.0f);

    // One record left: the other finger left the surface.
    ASSERT_EQ(feed(laterTouch({record(-1000, 300, 0x04)})), 2);
    // Two records come out of a report with one: the finger still touching first, then the missing
    // one as lifted under its old identifier.
    EXPECT_EQ(records[0].identifier, a);
    EXPECT_EQ(records[0].state, KRMTContactStateTouching);
    EXPECT_EQ(records[1].identifier, b);
    EXPECT_EQ(records[1].state, KRMTContactStateLifted);

    // The lift form: zero size and pressure.
    ASSERT_EQ(feed(laterTouch({record(-1000, 300, 0x04, 0)})), 1);
    EXPECT_EQ(records[0].state, KRMTContactStateLifted);
    EXPECT_EQ(records[0].identifier, a);

    // Out of the calibrated range: clamped.
    ASSERT_EQ(feed(laterTouch({record(-2000, 2000, 0x04)})), 1);
    EXPECT_FLOAT_EQ(records[0].x, 0.0f);
    EXPECT_FLOAT_EQ(records[0].y, 1.0f);
    // Ends the one finger still tracked; the second call finds none left and makes no frame.
    ASSERT_EQ(KRRemoteTouchTrackerLiftAll(&tracker, records), 1);
    EXPECT_EQ(records[0].state, KRMTContactStateLifted);
    EXPECT_EQ(KRRemoteTouchTrackerLiftAll(&tracker, records), -1);

    EXPECT_EQ(feed(Bytes{0xFB, 0x08, 0x00}), -1);   // buttons make no frame
}

} // namespace
