#ifndef KR_SIRI_REMOTE_REPORTS_H
#define KR_SIRI_REMOTE_REPORTS_H

/* The Siri Remote's own reports, as hidraw delivers them (report ID first).
 *
 * Every generation describes its reports on a vendor-defined page only, so the kernel's input layer
 * makes nothing of them and the program reads the raw reports itself: the button capture takes the
 * button bitmap, the touch provider the finger records. Both read through this one decoder.
 *
 * First generation (A1513, A1962): every input report is 0xFC; byte 1 is its kind (0x00 buttons
 * only, 0x01 / 0x02 one / two fingers, 0x10 audio, 0xE0 the answer to the enable), byte 2 the
 * button bitmap in each kind but the answer. Touch kinds: byte 3 0x32, bytes 4-5 a clock, byte 6
 * flags, then a 7-byte record per finger.
 * Second and third generation (A2540, A2854): 0xFB carries the buttons in two bytes; 0xFC is touch:
 * byte 1 0x32, bytes 2-3 a counter, byte 4 a status, then a 7-byte record per finger; 0xFA audio.
 * A finger record: X = b0 | (b1 & 0x0F) << 8 and Y = b1 >> 4 | b2 << 4, both signed 12-bit; b3-b5
 * grow with contact size and pressure; b6 bits 0-2 the contact state, bit 3 which finger. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "touch_support/KRMultitouchProvider.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum KRRemoteLayout {
    KRRemoteLayoutNone = 0,
    KRRemoteLayoutFirstGeneration = 1,    /* A1513, A1962 */
    KRRemoteLayoutLaterGeneration = 2     /* A2540, A2854 */
} KRRemoteLayout;

/* The layout of a Bluetooth HID device's reports; none for anything but the four remotes. */
KRRemoteLayout KRRemoteLayoutForDevice(uint32_t bus, uint32_t vendor, uint32_t product);

/* The feature report that starts the remote's reports, written after every (re)connect. */
enum { KRRemoteEnableReportID = 0xF0, KRRemoteEnableValue = 0xAF };

/* One bit per button of the program's; the remote's power and ring clicks are not among them. */
enum {
    KRRemoteButtonTV = 1u << 0,
    KRRemoteButtonVolumeUp = 1u << 1,
    KRRemoteButtonVolumeDown = 1u << 2,
    KRRemoteButtonPlayPause = 1u << 3,
    KRRemoteButtonSiri = 1u << 4,
    KRRemoteButtonBack = 1u << 5,
    KRRemoteButtonCenter = 1u << 6,
    KRRemoteButtonMute = 1u << 7
};
enum { KRRemoteButtonCount = 8 };

/* The buttons held according to `report`; false when the report carries no button state (another
 * ID or kind, or too short to hold the bitmap). */
bool KRRemoteReportButtons(KRRemoteLayout layout, const uint8_t *report, size_t length, uint32_t *buttons);

/* The buttons a layout can report at all. */
uint32_t KRRemoteLayoutButtons(KRRemoteLayout layout);

enum { KRRemoteMaxFingers = 2 };

typedef struct KRRemoteFinger {
    int32_t x;          /* raw, signed 12-bit */
    int32_t y;
    int32_t state;      /* 0 none, 3 making contact, 4 touching, 5-6 breaking, 7 out of range */
    int32_t slot;       /* bit 3 of the state byte: which finger */
    uint32_t strength;  /* sum of the size and pressure bytes; 0 on a lift */
} KRRemoteFinger;

/* The finger records of a touch report: their number (0 to 2), or -1 when `report` is no touch
 * report of `layout` or is cut short inside a record. */
int KRRemoteReportFingers(KRRemoteLayout layout, const uint8_t *report, size_t length,
                          KRRemoteFinger fingers[KRRemoteMaxFingers]);

/* Turns a layout's touch reports into contact frames in the provider's record layout: positions
 * scaled to 0...1 by the layout's calibration (y grows down the surface), an identifier per finger
 * that stays while it is down and is new for every touch, and one lifted record for each finger
 * that left. */
typedef struct KRRemoteHeldFinger {
    bool down;
    int32_t identifier;
    float x;
    float y;
} KRRemoteHeldFinger;

typedef struct KRRemoteTouchTracker {
    KRRemoteLayout layout;
    int32_t frame;
    int32_t nextIdentifier;
    KRRemoteHeldFinger fingers[KRRemoteMaxFingers];   /* by the record's finger bit */
} KRRemoteTouchTracker;

void KRRemoteTouchTrackerInit(KRRemoteTouchTracker *tracker, KRRemoteLayout layout);

/* Feeds one report. Returns the number of records written (at most 2 * KRRemoteMaxFingers), or -1
 * when the report makes no frame (not a touch report, or nothing on the surface before or now). */
int32_t KRRemoteTouchTrackerFeed(KRRemoteTouchTracker *tracker, const uint8_t *report, size_t length,
                                 KRMTContact records[2 * KRRemoteMaxFingers]);

/* Ends every finger still down (the node went away): the records of that last frame, or -1. */
int32_t KRRemoteTouchTrackerLiftAll(KRRemoteTouchTracker *tracker, KRMTContact records[2 * KRRemoteMaxFingers]);

#ifdef __cplusplus
}
#endif

#endif
