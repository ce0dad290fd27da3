/*
 * Decodes the remote's raw reports into button masks and finger records, and turns the finger
 * records into contact frames. The layout chosen by KRRemoteLayoutForDevice steers the decoders,
 * since one report ID can mean different things in two layouts. Only the tracker keeps state: it
 * is initialised first, then compares each touch report with the fingers it still holds, so
 * reports must be fed in arrival order. LiftAll closes the touches left over when the reports
 * stop. Nothing here locks, so calls on one tracker must not overlap.
 */
#include "touch_support/KRSiriRemoteReports.h"

#include <string.h>

enum { BusBluetooth = 0x05, VendorApple = 0x4C };
enum { FirstReportID = 0xFC, ButtonsReportID = 0xFB, TouchReportID = 0xFC, TouchMarker = 0x32 };
enum { FirstKindButtons = 0x00, FirstKindOneFinger = 0x01, FirstKindTwoFingers = 0x02, FirstKindAudio = 0x10 };
enum { RecordSize = 7, FirstRecordsAt = 7, LaterRecordsAt = 5 };

/* The surface's raw extent per layout, as measured on real remotes; positions outside are clamped. */
static const struct Calibration {
    KRRemoteLayout layout;
    /* Each maximum must stay above its minimum, because scaled() divides by the difference. A
       layout without a row here gets no contact frames. */
    int32_t xMinimum, xMaximum, yMinimum, yMaximum;
} calibrations[] = {
    {KRRemoteLayoutFirstGeneration, -1818, -182, -1074, 612},
    {KRRemoteLayoutLaterGeneration, -1040, 318, -1038, 312},
};

KRRemoteLayout KRRemoteLayoutForDevice(uint32_t bus, uint32_t vendor, uint32_t product) {
    if (bus != BusBluetooth || vendor != VendorApple) return KRRemoteLayoutNone;
    switch (product) {
    case 0x0266:
    case 0x026D: return KRRemoteLayoutFirstGeneration;
    case 0x0314:
    case 0x0315: return KRRemoteLayoutLaterGeneration;
    default: return KRRemoteLayoutNone;
    }
}

/* First generation, byte 2: TV, volume up, volume down, play/pause, Siri, Menu, -, centre. */
static uint32_t first_buttons(uint8_t bits) {
    /* Indexed by bit number; a zero entry drops its bit. The byte 0x81 sets bits 0 and 7 and gives
       TV | Center, 0x41. */
    static const uint32_t table[8] = {KRRemoteButtonTV,   KRRemoteButtonVolumeUp, KRRemoteButtonVolumeDown,
                                      KRRemoteButtonPlayPause, KRRemoteButtonSiri, KRRemoteButtonBack,
                                      0,                  KRRemoteButtonCenter};
    uint32_t buttons = 0;
    for (unsigned bit = 0; bit < 8; bit++) {
        if (bits & (1u << bit)) buttons |= table[bit];
    }
    return buttons;
}

/* Later generations, byte 1: TV, volume up, volume down, centre, power, Siri, Back, mute; byte 2:
 * play/pause, then the ring's clicks. */
static uint32_t later_buttons(uint8_t first, uint8_t second) {
    static const uint32_t table[8] = {KRRemoteButtonTV,     KRRemoteButtonVolumeUp, KRRemoteButtonVolumeDown,
                                      KRRemoteButtonCenter, 0,                      KRRemoteButtonSiri,
                                      KRRemoteButtonBack,   KRRemoteButtonMute};
    uint32_t buttons = 0;
    for (unsigned bit = 0; bit < 8; bit++) {
        if (first & (1u << bit)) buttons |= table[bit];
    }
    if (second & 0x01) buttons |= KRRemoteButtonPlayPause;
    return buttons;
}

/* On true the mask is the whole held state, so 0 means none of these buttons is held. On false it
   is left untouched and must not be taken for a release. */
bool KRRemoteReportButtons(KRRemoteLayout layout, const uint8_t *report, size_t length, uint32_t *buttons) {
    if (report == NULL || buttons == NULL) return false;
    switch (layout) {
    case KRRemoteLayoutFirstGeneration:
        /* The enable's answer (0xE0) is no input; the centre click mostly comes inside touch reports. */
        if (length < 3 || report[0] != FirstReportID) return false;
        if (report[1] != FirstKindButtons && report[1] != FirstKindOneFinger && report[1] != FirstKindTwoFingers &&
            report[1] != FirstKindAudio) {
            return false;
        }
        *buttons = first_buttons(report[2]);
        return true;
    case KRRemoteLayoutLaterGeneration:
        /* A touch report is refused rather than answered with an empty mask, which a caller would
           have to take for a release. */
        if (length < 3 || report[0] != ButtonsReportID) return false;
        *buttons = later_buttons(report[1], report[2]);
        return true;
    case KRRemoteLayoutNone: break;
    }
    return false;
}

uint32_t KRRemoteLayoutButtons(KRRemoteLayout layout) {
    switch (layout) {
    /* Decoding a byte with all bits set keeps this answer in step with the tables: 0x7F here, for
       want of Mute, and 0xFF for the later layout. */
    case KRRemoteLayoutFirstGeneration: return first_buttons(0xFF);
    case KRRemoteLayoutLaterGeneration: return later_buttons(0xFF, 0x01);
    case KRRemoteLayoutNone: break;
    }
    return 0;
}

/* Bit 11 is the sign: 0x7FF stays 2047, 0x800 becomes -2048 and 0xFFF becomes -1. Higher bits
   aren't masked off, so the caller passes 12 bits at most. */
static int32_t signed12(uint32_t value) { return (int32_t)(value & 0x800 ? value - 0x1000 : value); }

/* Reads seven bytes unchecked, so the caller must have checked the length. Bytes 0x34 0x52 0x01
   give x = 0x234 = 564 and y = 0x015 = 21: the middle byte lends its low half to x and its high
   half to y. */
static void decode_record(const uint8_t *b, KRRemoteFinger *finger) {
    finger->x = signed12((uint32_t)b[0] | (uint32_t)(b[1] & 0x0F) << 8);
    finger->y = signed12((uint32_t)(b[1] >> 4) | (uint32_t)b[2] << 4);
    finger->strength = (uint32_t)b[3] + b[4] + b[5];
    finger->state = b[6] & 0x07;
    finger->slot = (b[6] >> 3) & 0x01;
}

int KRRemoteReportFingers(KRRemoteLayout layout, const uint8_t *report, size_t length,
                          KRRemoteFinger fingers[KRRemoteMaxFingers]) {
    if (report == NULL || fingers == NULL) return -1;
    size_t at = 0, count = 0;
    switch (layout) {
    case KRRemoteLayoutFirstGeneration:
        if (length < FirstRecordsAt || report[0] != FirstReportID || report[3] != TouchMarker) return -1;
        if (report[1] == FirstKindOneFinger) count = 1;
        else if (report[1] == FirstKindTwoFingers) count = 2;
        else return -1;
        /* The kind says how many records follow; a kernel that pads short reports adds zeros after them. */
        if (length < FirstRecordsAt + count * RecordSize) return -1;
        at = FirstRecordsAt;
        break;
    case KRRemoteLayoutLaterGeneration:
        if (length < LaterRecordsAt || report[0] != TouchReportID || report[1] != TouchMarker) return -1;
        /* The number of records comes from the length: 12 bytes hold one, 19 hold two. The cap
           below keeps a longer report from overrunning the caller's array. */
        count = (length - LaterRecordsAt) / RecordSize;
        if (count == 0) return -1;
        if (count > KRRemoteMaxFingers) count = KRRemoteMaxFingers;
        at = LaterRecordsAt;
        break;
    case KRRemoteLayoutNone: return -1;
    }
    for (size_t i = 0; i < count; i++) decode_record(report + at + i * RecordSize, &fingers[i]);
    /* Two records naming the same finger can't both be it: then their order tells them apart. */
    if (count == 2 && fingers[0].slot == fingers[1].slot) {
        /* Otherwise the second record would overwrite the first in the tracker's slots and one
           finger would vanish. */
        fingers[0].slot = 0;
        fingers[1].slot = 1;
    }
    return (int)count;
}

void KRRemoteTouchTrackerInit(KRRemoteTouchTracker *tracker, KRRemoteLayout layout) {
    memset(tracker, 0, sizeof *tracker);
    tracker->layout = layout;
    tracker->nextIdentifier = 1;
}

static const struct Calibration *calibration_of(KRRemoteLayout layout) {
    for (size_t i = 0; i < sizeof calibrations / sizeof calibrations[0]; i++) {
        if (calibrations[i].layout == layout) return &calibrations[i];
    }
    return NULL;
}

/* First-generation x = -1000 gives 818 / 1636 = 0.5; x = 0 gives 1818 / 1636, which is clamped to
   1. */
static float scaled(int32_t value, int32_t minimum, int32_t maximum) {
    float unit = (float)(value - minimum) / (float)(maximum - minimum);
    return unit < 0.0f ? 0.0f : unit > 1.0f ? 1.0f : unit;
}

static void write_record(KRMTContact *record, int32_t frame, int32_t identifier, int32_t state, float x, float y) {
    memset(record, 0, sizeof *record);
    record->frame = frame;
    record->identifier = identifier;
    record->state = state;
    record->x = x;
    record->y = y;
}

int32_t KRRemoteTouchTrackerFeed(KRRemoteTouchTracker *tracker, const uint8_t *report, size_t length,
                                 KRMTContact records[2 * KRRemoteMaxFingers]) {
    KRRemoteFinger fingers[KRRemoteMaxFingers];
    const int count = KRRemoteReportFingers(tracker->layout, report, length, fingers);
    const struct Calibration *calibration = calibration_of(tracker->layout);
    /* Leaving before the comparison below keeps a non-touch report in mid-touch from lifting the
       fingers. */
    if (count < 0 || calibration == NULL) return -1;

    bool downNow[KRRemoteMaxFingers] = {false, false};
    float x[KRRemoteMaxFingers] = {0}, y[KRRemoteMaxFingers] = {0};
    for (int i = 0; i < count; i++) {
        const KRRemoteFinger *finger = &fingers[i];
        /* A record that is lifting or has no strength counts as absent, so its touch ends with
           this very report. */
        if ((finger->state != 3 && finger->state != 4) || finger->strength == 0) continue;
        downNow[finger->slot] = true;
        x[finger->slot] = scaled(finger->x, calibration->xMinimum, calibration->xMaximum);
        y[finger->slot] = scaled(finger->y, calibration->yMinimum, calibration->yMaximum);
    }

    int32_t written = 0;
    const int32_t frame = tracker->frame + 1;
    for (int slot = 0; slot < KRRemoteMaxFingers; slot++) {
        KRRemoteHeldFinger *held = &tracker->fingers[slot];
        if (downNow[slot]) {
            /* Only the change from up to down takes a new identifier; the counter wraps to 1
               before the signed integer can overflow. */
            if (!held->down) {
                held->down = true;
                held->identifier = tracker->nextIdentifier;
                tracker->nextIdentifier = tracker->nextIdentifier == INT32_MAX ? 1 : tracker->nextIdentifier + 1;
            }
            held->x = x[slot];
            held->y = y[slot];
            write_record(&records[written++], frame, held->identifier, KRMTContactStateTouching, held->x, held->y);
        } else if (held->down) {
            /* A finger missing from a touch report has left the surface. */
            held->down = false;
            /* The lift repeats the last position held while down, as the x and y gathered above
               are zero for this slot. */
            write_record(&records[written++], frame, held->identifier, KRMTContactStateLifted, held->x, held->y);
        }
    }
    if (written == 0) return -1;
    /* The frame number is used up only when records were written, so a -1 leaves the tracker as it
       was. */
    tracker->frame = frame;
    return written;
}

/* Clears the held flags as it goes, so a second call in a row returns -1. The identifier counter
   is kept, so touches fed afterwards go on from the next number. */
int32_t KRRemoteTouchTrackerLiftAll(KRRemoteTouchTracker *tracker, KRMTContact records[2 * KRRemoteMaxFingers]) {
    int32_t written = 0;
    const int32_t frame = tracker->frame + 1;
    for (int slot = 0; slot < KRRemoteMaxFingers; slot++) {
        KRRemoteHeldFinger *held = &tracker->fingers[slot];
        if (!held->down) continue;
        held->down = false;
        write_record(&records[written++], frame, held->identifier, KRMTContactStateLifted, held->x, held->y);
    }
    if (written == 0) return -1;
    tracker->frame = frame;
    return written;
}
