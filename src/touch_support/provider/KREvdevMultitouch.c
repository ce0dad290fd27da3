#define _GNU_SOURCE
#include "touch_support/provider/KREvdevMultitouch.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

void KREvdevDecoderInit(KREvdevDecoder *decoder, KREvdevAxis x, KREvdevAxis y, int32_t slotCount,
                        int32_t currentSlot) {
    memset(decoder, 0, sizeof *decoder);
    decoder->x = x;
    decoder->y = y;
    decoder->slotCount = slotCount < 1 ? 1 : slotCount > KREvdevMaxSlots ? KREvdevMaxSlots : slotCount;
    decoder->slot = currentSlot >= 0 && currentSlot < decoder->slotCount ? currentSlot : 0;
    for (int32_t i = 0; i < KREvdevMaxSlots; i++) decoder->slots[i].trackingID = -1;
}

/* Devices may report a little beyond their declared range; the records promise 0...1. */
static float normalised(int32_t value, KREvdevAxis axis) {
    if (axis.maximum <= axis.minimum) return 0.0f;
    double fraction = ((double)value - axis.minimum) / ((double)axis.maximum - axis.minimum);
    if (fraction < 0.0) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    return (float)fraction;
}

static int32_t close_frame(KREvdevDecoder *decoder, const struct input_event *event, KRMTContact *records,
                           double *timestamp) {
    int32_t count = 0;
    bool changed = false;
    decoder->frame++;
    for (int32_t i = 0; i < decoder->slotCount; i++) {
        KREvdevSlot *slot = &decoder->slots[i];
        bool touching = slot->trackingID >= 0;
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
        if (decoder->dropping) {
            decoder->dropping = false;
            decoder->needsSync = true;
            return -1;
        }
        return close_frame(decoder, event, records, timestamp);
    }
    if (decoder->dropping || event->type != EV_ABS) return -1;
    if (event->code == ABS_MT_SLOT) {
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

int KREvdevReadFrames(KREvdevReader *reader, int fd, KREvdevFrameSink sink, void *context) {
    unsigned char buffer[64 * sizeof(struct input_event)];
    for (;;) {
        memcpy(buffer, reader->pending, reader->pendingLength);
        ssize_t got = read(fd, buffer + reader->pendingLength, sizeof buffer - reader->pendingLength);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -errno;
        }
        if (got == 0) return 1;
        size_t available = reader->pendingLength + (size_t)got;
        size_t whole = available - available % sizeof(struct input_event);
        for (size_t offset = 0; offset < whole; offset += sizeof(struct input_event)) {
            struct input_event event;
            memcpy(&event, buffer + offset, sizeof event);
            KRMTContact records[KREvdevMaxSlots];
            double timestamp = 0;
            int32_t count = KREvdevDecoderFeed(&reader->decoder, &event, records, &timestamp);
            if (count >= 0) sink(context, records, count, timestamp, reader->decoder.frame);
        }
        reader->pendingLength = available - whole;
        memcpy(reader->pending, buffer + whole, reader->pendingLength);
    }
}
