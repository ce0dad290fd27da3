#ifndef KR_EVDEV_MULTITOUCH_H
#define KR_EVDEV_MULTITOUCH_H

/* Turns a stream of evdev events in multitouch protocol B (ABS_MT_SLOT, ABS_MT_TRACKING_ID,
 * ABS_MT_POSITION_X/Y, frames closed by SYN_REPORT) into contact frames in the provider's record
 * layout. No I/O: the slots are read from the device by the caller's resync function. */

#include <stdbool.h>
#include <stdint.h>

#include <linux/input.h>

#include "touch_support/KRMultitouchProvider.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { KREvdevMaxSlots = 32 };

typedef struct KREvdevAxis {
    int32_t minimum;
    int32_t maximum;
} KREvdevAxis;

typedef struct KREvdevSlot {
    int32_t trackingID;   /* -1: no contact */
    int32_t x;
    int32_t y;
    bool reported;        /* had a contact in the last frame sent */
} KREvdevSlot;

typedef struct KREvdevDecoder {
    KREvdevAxis x;
    KREvdevAxis y;
    int32_t slotCount;
    int32_t slot;             /* the slot that following ABS_MT_* events describe; -1 when out of range */
    int32_t frame;
    bool dropping;            /* after SYN_DROPPED, until the next SYN_REPORT */
    bool needsSync;           /* the slots must be read again from the device */
    KREvdevSlot slots[KREvdevMaxSlots];
} KREvdevDecoder;

/* `slotCount` is cut to KREvdevMaxSlots; an axis whose maximum is not above its minimum maps to 0. */
void KREvdevDecoderInit(KREvdevDecoder *decoder, KREvdevAxis x, KREvdevAxis y, int32_t slotCount,
                        int32_t currentSlot);

/* Feeds one event. On a SYN_REPORT that closes a frame with contacts on the surface or lifted since
 * the last frame, writes the records (at most KREvdevMaxSlots) into `records`, sets the timestamp
 * from the event's time and returns their number; returns -1 when no frame is to be sent. */
int32_t KREvdevDecoderFeed(KREvdevDecoder *decoder, const struct input_event *event, KRMTContact *records,
                           double *timestamp);

/* Writes the records of the frame that `event` (a SYN_REPORT) closes, as KREvdevDecoderFeed does. */
int32_t KREvdevDecoderCloseFrame(KREvdevDecoder *decoder, const struct input_event *event, KRMTContact *records,
                                 double *timestamp);

typedef void (*KREvdevFrameSink)(void *context, const KRMTContact *records, int32_t count, double timestamp,
                                 int32_t frame);
/* Fills the decoder's slots (tracking ID and position) and current slot from the device; false when
 * the device can't tell. */
typedef bool (*KREvdevResyncFunction)(void *context, KREvdevDecoder *decoder);

/* Feeds whole events and hands each frame to `sink`. Where a SYN_REPORT ends the events that a
 * SYN_DROPPED made unreliable, the slots are read again through `resync` and a frame is sent from
 * them; without `resync`, or when it fails, every contact counts as lifted. */
void KREvdevDecoderFeedEvents(KREvdevDecoder *decoder, const struct input_event *events, size_t count,
                              KREvdevFrameSink sink, KREvdevResyncFunction resync, void *context);

#ifdef __cplusplus
}
#endif

#endif
