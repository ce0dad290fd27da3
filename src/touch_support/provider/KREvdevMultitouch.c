/*
 * Keeps a table of touch slots that position and tracking events update one at a time, and turns
 * it into contact records at each SYN_REPORT. KREvdevDecoderFeedEvents drives this for a batch and
 * rebuilds the table after dropped events. The decoder has no lock, so the caller must initialise
 * it first and feed it from one thread at a time.
 */
#define _GNU_SOURCE
#include "touch_support/provider/KREvdevMultitouch.h"

#include <string.h>

void KREvdevDecoderInit(KREvdevDecoder *decoder, KREvdevAxis x, KREvdevAxis y, int32_t slotCount,
                        int32_t currentSlot) {
    memset(decoder, 0, sizeof *decoder);
    decoder->x = x;
    decoder->y = y;
    /* Kept within 1 to KREvdevMaxSlots: 0 becomes 1 and 40 becomes 32, so slot indexes stay inside
       the array. */
    decoder->slotCount = slotCount < 1 ? 1 : slotCount > KREvdevMaxSlots ? KREvdevMaxSlots : slotCount;
    decoder->slot = currentSlot >= 0 && currentSlot < decoder->slotCount ? currentSlot : 0;
    /* The memset left 0, which is a valid tracking ID and would count as a touch. */
    for (int32_t i = 0; i < KREvdevMaxSlots; i++) decoder->slots[i].trackingID = -1;
}

/* Devices may report a little beyond their declared range; the records promise 0...1. */
static float normalised(int32_t value, KREvdevAxis axis) {
    if (axis.maximum <= axis.minimum) return 0.0f;
    /* Computed in double so the subtractions can't overflow: with a range of -100 to 300, 200
       gives 300 / 400 = 0.75. */
    double fraction = ((double)value - axis.minimum) / ((double)axis.maximum - axis.minimum);
    if (fraction < 0.0) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    return (float)fraction;
}

int32_t KREvdevDecoderCloseFrame(KREvdevDecoder *decoder, const struct input_event *event, KRMTContact *records,
                                 double *timestamp) {
    int32_t count = 0;
    bool changed = false;
    decoder->frame++;
    for (int32_t i = 0; i < decoder->slotCount; i++) {
        KREvdevSlot *slot = &decoder->slots[i];
        bool touching = slot->trackingID >= 0;
        /* A slot whose contact has ended is still sent once, as lifted with identifier -1 at its
           last position; clearing `reported` below then silences it. */
        if (!touching && !slot->reported) continue;
        changed = true;
        KRMTContact *record = &records[count++];
        memset(record, 0, sizeof *record);
        record->frame = decoder->frame;
        record->state = touching ? KRMTContactStateTouching : KRMTContactStateLifted;
        record->identifier = touching ? slot->trackingID : -1;
        record->x = normalised(slot->x, decoder->x);
        record->y = normalised(slot->y, decoder->y);
        slot->reported = touching;
    }
    /* An idle frame sends nothing, though its number has been used, so frame numbers may skip. */
    if (!changed) return -1;
    *timestamp = (double)event->input_event_sec + (double)event->input_event_usec / 1e6;
    return count;
}

int32_t KREvdevDecoderFeed(KREvdevDecoder *decoder, const struct input_event *event, KRMTContact *records,
                           double *timestamp) {
    if (event->type == EV_SYN) {
        if (event->code == SYN_DROPPED) {
            decoder->dropping = true;
            return -1;
        }
        if (event->code != SYN_REPORT) return -1;
        /* This report closes the unreliable stretch, so it yields no frame of its own; the caller
           must sync the slots first. */
        if (decoder->dropping) {
            decoder->dropping = false;
            decoder->needsSync = true;
            return -1;
        }
        return KREvdevDecoderCloseFrame(decoder, event, records, timestamp);
    }
    if (decoder->dropping || event->type != EV_ABS) return -1;
    if (event->code == ABS_MT_SLOT) {
        /* An unknown slot is parked as -1, so the events that follow are ignored and don't
           overwrite another finger. */
        decoder->slot = event->value >= 0 && event->value < decoder->slotCount ? event->value : -1;
        return -1;
    }
    if (decoder->slot < 0) return -1;
    KREvdevSlot *slot = &decoder->slots[decoder->slot];
    switch (event->code) {
    case ABS_MT_TRACKING_ID: slot->trackingID = event->value < 0 ? -1 : event->value; break;
    case ABS_MT_POSITION_X: slot->x = event->value; break;
    case ABS_MT_POSITION_Y: slot->y = event->value; break;
    default: break;
    }
    return -1;
}

void KREvdevDecoderFeedEvents(KREvdevDecoder *decoder, const struct input_event *events, size_t count,
                               KREvdevFrameSink sink, KREvdevResyncFunction resync, void *context) {
    /* Reused for each frame, so the sink must copy whatever it wants to keep. */
    KRMTContact records[KREvdevMaxSlots];
    for (size_t i = 0; i < count; i++) {
        double timestamp = 0;
        int32_t frame = KREvdevDecoderFeed(decoder, &events[i], records, &timestamp);
        if (decoder->needsSync) {
            /* The drop has ended: what the slots hold is stale. Read them again now, before the next
             * event builds on them, and tell the caller at once, so a finger lifted during the drop
             * ends its touch and none comes back as a ghost. */
            decoder->needsSync = false;
            if (resync == NULL || !resync(context, decoder)) {
                /* Marking the slots empty makes the next close report a lift for each contact sent
                   before. */
                for (int32_t s = 0; s < decoder->slotCount; s++) decoder->slots[s].trackingID = -1;
            }
            /* The same SYN_REPORT closes the rebuilt frame and gives it its timestamp. */
            frame = KREvdevDecoderCloseFrame(decoder, &events[i], records, &timestamp);
        }
        if (frame >= 0) sink(context, records, frame, timestamp, decoder->frame);
    }
}
