#define _GNU_SOURCE
/* Kestrovane's multitouch provider: the external multitouch devices of the kernel's evdev layer
 * (protocol B), and the Siri Remotes whose touch records the kernel leaves in their raw reports
 * (hidraw). A started device is read through the process's node share, on the share's thread for
 * that node, so a node that also carries the remote's buttons is read once for both. */

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "touch_support/KREvdevNodeShare.h"
#include "touch_support/KRMultitouchProvider.h"
#include "touch_support/KRSiriRemoteReports.h"
#include "touch_support/KRTouchRegistry.h"
#include "touch_support/provider/KREvdevMultitouch.h"

#define EXPORT __attribute__((visibility("default")))

typedef struct Device {
    KRMTObject object;   /* first: the layer sees a Device as a KRMTObject */
    atomic_int references;
    uint64_t id;
    bool builtIn;
    char node[288];   /* "/dev/input/" or "/dev/" + a directory entry name */
    KRRemoteLayout layout;   /* a remote read as raw reports; none for an evdev node */

    pthread_mutex_t lock;   /* guards callback and refcon */
    MTContactFrameCallback callback;
    void *refcon;

    bool started;           /* start/stop run on one thread; the reader never touches these */
    KREvdevShare *share;
    atomic_bool running;    /* false once the node ends (stop, removal, read error) */
    pthread_mutex_t decoderLock;   /* the share's thread decodes while start syncs */
    bool ready;             /* the decoder holds the slots read at start */
    KREvdevDecoder decoder;
    KRRemoteTouchTracker tracker;   /* for a raw-report remote, under decoderLock */
} Device;

typedef struct DeviceList {
    KRMTDeviceList list;
    atomic_int references;
} DeviceList;

static void stop_device(Device *device);

static char sysfs_root[PATH_MAX / 2] = "/sys";

/* The program's node share when it handed one over, else this library's own. */
static _Atomic(const KREvdevShareFunctions *) share_functions = NULL;

static const KREvdevShareFunctions *shares(void) {
    const KREvdevShareFunctions *functions = atomic_load(&share_functions);
    return functions != NULL ? functions : KREvdevShareProcessFunctions();
}

static _Atomic(const KRReportShareFunctions *) report_share_functions = NULL;

static const KRReportShareFunctions *report_shares(void) {
    const KRReportShareFunctions *functions = atomic_load(&report_share_functions);
    return functions != NULL ? functions : KRReportShareProcessFunctions();
}

/* Not one of the entry points: the program's share of hidraw nodes, for the same reason. */
EXPORT void KRMultitouchProviderUseReportShare(const KRReportShareFunctions *functions) {
    atomic_store(&report_share_functions, functions);
}

/* Not one of the entry points: the touch-support layer hands over the program's node share, so the
 * provider and the button capture read a node they both need through one reader. */
EXPORT void KRMultitouchProviderUseNodeShare(const KREvdevShareFunctions *functions) {
    atomic_store(&share_functions, functions);
}

/* Not one of the entry points: lets tests list devices from a tree of their own. */
EXPORT void KRMultitouchProviderSetSysfsRoot(const char *root) {
    snprintf(sysfs_root, sizeof sysfs_root, "%s", root != NULL ? root : "/sys");
}

static void device_retain(KRMTObject *object) { atomic_fetch_add(&((Device *)object)->references, 1); }

static void device_release(KRMTObject *object) {
    Device *device = (Device *)object;
    if (atomic_fetch_sub(&device->references, 1) != 1) return;
    stop_device(device);
    pthread_mutex_destroy(&device->lock);
    pthread_mutex_destroy(&device->decoderLock);
    free(device);
}

static void list_retain(KRMTObject *object) { atomic_fetch_add(&((DeviceList *)object)->references, 1); }

static void list_release(KRMTObject *object) {
    DeviceList *list = (DeviceList *)object;
    if (atomic_fetch_sub(&list->references, 1) != 1) return;
    for (size_t i = 0; i < list->list.count; i++) list->list.devices[i]->release(list->list.devices[i]);
    free(list->list.devices);
    free(list);
}

static bool read_text(const char *path, char *out, size_t size) {
    FILE *file = fopen(path, "re");
    if (file == NULL) return false;
    size_t length = fread(out, 1, size - 1, file);
    fclose(file);
    out[length] = '\0';
    while (length > 0 && (out[length - 1] == '\n' || out[length - 1] == ' ')) out[--length] = '\0';
    return length > 0;
}

/* Bits of a space-separated hexadecimal capability bitmap, most significant word first. */
static bool bitmap_has(const char *bitmap, unsigned bit) {
    enum { WordBits = (int)(sizeof(unsigned long) * CHAR_BIT) };
    const char *words[64];
    size_t count = 0;
    for (const char *p = bitmap; *p != '\0' && count < 64;) {
        while (*p == ' ') p++;
        if (*p == '\0') break;
        words[count++] = p;
        while (*p != '\0' && *p != ' ') p++;
    }
    size_t wanted = bit / WordBits;
    if (wanted >= count) return false;
    return (strtoul(words[count - 1 - wanted], NULL, 16) >> (bit % WordBits)) & 1UL;
}

static Device *new_device(uint64_t id, bool builtIn, const char *node) {
    Device *device = calloc(1, sizeof *device);
    if (device == NULL) return NULL;
    device->object.retain = device_retain;
    device->object.release = device_release;
    atomic_init(&device->references, 1);
    atomic_init(&device->running, false);
    pthread_mutex_init(&device->lock, NULL);
    pthread_mutex_init(&device->decoderLock, NULL);
    device->id = id;
    device->builtIn = builtIn;
    snprintf(device->node, sizeof device->node, "%s", node);
    return device;
}

/* One /sys/class/hidraw/hidrawN entry, when its HID device is a remote read as raw reports. Its ID is
 * the registry's for such a remote: the base plus the HID device's sequence number. */
static Device *make_hidraw_device(const char *name) {
    char path[PATH_MAX], text[2048];
    snprintf(path, sizeof path, "%s/class/hidraw/%s/device/uevent", sysfs_root, name);
    if (!read_text(path, text, sizeof text)) return NULL;
    unsigned bus = 0, vendor = 0, product = 0;
    const char *id = strstr(text, "HID_ID=");
    if (id == NULL || sscanf(id + 7, "%x:%x:%x", &bus, &vendor, &product) != 3) return NULL;
    KRRemoteLayout layout = KRRemoteLayoutForDevice(bus, vendor, product);
    if (layout == KRRemoteLayoutNone) return NULL;
    /* A remote the kernel makes input devices of is read through those. */
    snprintf(path, sizeof path, "%s/class/hidraw/%s/device/input", sysfs_root, name);
    DIR *inputs = opendir(path);
    if (inputs != NULL) {
        struct dirent *entry;
        bool any = false;
        while (!any && (entry = readdir(inputs)) != NULL) any = entry->d_name[0] != '.';
        closedir(inputs);
        if (any) return NULL;
    }
    snprintf(path, sizeof path, "%s/class/hidraw/%s/device", sysfs_root, name);
    char hid[PATH_MAX];
    if (realpath(path, hid) == NULL) return NULL;
    const char *dot = strrchr(hid, '.');
    char *end = NULL;
    unsigned long long sequence = dot != NULL ? strtoull(dot + 1, &end, 16) : 0;
    if (dot == NULL || end == dot + 1 || *end != '\0' || sequence >= KRTouchRegistryHidrawBase) return NULL;
    char node[PATH_MAX];
    snprintf(node, sizeof node, "/dev/%s", name);
    Device *device = new_device(KRTouchRegistryHidrawBase + sequence, false, node);
    if (device != NULL) device->layout = layout;
    return device;
}

/* One /sys/class/input/eventN entry, when it is a protocol B multitouch device. */
static Device *make_device(const char *name) {
    char path[PATH_MAX], text[1024];
    snprintf(path, sizeof path, "%s/class/input/%s/device/capabilities/abs", sysfs_root, name);
    if (!read_text(path, text, sizeof text)) return NULL;
    if (!bitmap_has(text, ABS_MT_SLOT) || !bitmap_has(text, ABS_MT_TRACKING_ID) ||
        !bitmap_has(text, ABS_MT_POSITION_X) || !bitmap_has(text, ABS_MT_POSITION_Y)) {
        return NULL;
    }
    snprintf(path, sizeof path, "%s/class/input/%s/device", sysfs_root, name);
    char input[PATH_MAX];
    if (realpath(path, input) == NULL) return NULL;
    const char *input_name = strrchr(input, '/');
    unsigned long long number = 0;
    if (input_name == NULL || sscanf(input_name + 1, "input%llu", &number) != 1) return NULL;

    if (snprintf(path, sizeof path, "%s/id/bustype", input) >= (int)sizeof path) return NULL;
    unsigned long bus = read_text(path, text, sizeof text) ? strtoul(text, NULL, 16) : 0;

    snprintf(path, sizeof path, "/dev/input/%s", name);
    /* The registry entry ID of "inputN". Only Bluetooth and USB devices count as external; a laptop's
     * touchpad sits on I2C, PS/2 or SMBus. */
    return new_device((uint64_t)number + 1, bus != BUS_BLUETOOTH && bus != BUS_USB, path);
}

static bool append(DeviceList *list, size_t *capacity, Device *device) {
    if (list->list.count == *capacity) {
        size_t grown = *capacity == 0 ? 4 : *capacity * 2;
        MTDeviceRef *devices = realloc(list->list.devices, grown * sizeof *devices);
        if (devices == NULL) {
            device_release(&device->object);
            return false;
        }
        list->list.devices = devices;
        *capacity = grown;
    }
    list->list.devices[list->list.count++] = &device->object;
    return true;
}

/* Adds the devices `make` finds among the entries of <sysfs>/class/<class> named `prefix`*. */
static bool scan(DeviceList *list, size_t *capacity, const char *class, const char *prefix,
                 Device *(*make)(const char *name)) {
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s/class/%s", sysfs_root, class);
    DIR *folder = opendir(path);
    if (folder == NULL) return false;
    struct dirent *entry;
    bool complete = true;
    while (complete && (entry = readdir(folder)) != NULL) {
        if (strncmp(entry->d_name, prefix, strlen(prefix)) != 0) continue;
        Device *device = make(entry->d_name);
        if (device != NULL) complete = append(list, capacity, device);
    }
    closedir(folder);
    return true;
}

EXPORT KRMTDeviceList *MTDeviceCreateList(void) {
    DeviceList *list = calloc(1, sizeof *list);
    if (list == NULL) return NULL;
    list->list.object.retain = list_retain;
    list->list.object.release = list_release;
    atomic_init(&list->references, 1);
    size_t capacity = 0;
    if (!scan(list, &capacity, "input", "event", make_device)) {
        free(list);
        return NULL;
    }
    /* A machine without hidraw support simply has no such remotes. */
    (void)scan(list, &capacity, "hidraw", "hidraw", make_hidraw_device);
    return &list->list;
}

EXPORT int32_t MTDeviceGetDeviceID(MTDeviceRef object, uint64_t *deviceID) {
    if (object == NULL || deviceID == NULL) return -1;
    *deviceID = ((Device *)object)->id;
    return 0;
}

EXPORT bool MTDeviceIsBuiltIn(MTDeviceRef object) { return object == NULL || ((Device *)object)->builtIn; }

EXPORT bool MTDeviceIsRunning(MTDeviceRef object) {
    return object != NULL && atomic_load(&((Device *)object)->running);
}

EXPORT void MTRegisterContactFrameCallbackWithRefcon(MTDeviceRef object, MTContactFrameCallback callback,
                                                     void *refcon) {
    if (object == NULL) return;
    Device *device = (Device *)object;
    pthread_mutex_lock(&device->lock);
    device->callback = callback;
    device->refcon = refcon;
    pthread_mutex_unlock(&device->lock);
}

EXPORT void MTUnregisterContactFrameCallback(MTDeviceRef object, MTContactFrameCallback callback) {
    if (object == NULL) return;
    Device *device = (Device *)object;
    pthread_mutex_lock(&device->lock);
    if (device->callback == callback) {
        device->callback = NULL;
        device->refcon = NULL;
    }
    pthread_mutex_unlock(&device->lock);
}

static void deliver(void *context, const KRMTContact *records, int32_t count, double timestamp, int32_t frame) {
    Device *device = context;
    pthread_mutex_lock(&device->lock);
    MTContactFrameCallback callback = device->callback;
    void *refcon = device->refcon;
    pthread_mutex_unlock(&device->lock);
    if (callback != NULL) callback(&device->object, records, count, timestamp, frame, refcon);
}

/* Reads the contacts on the surface: at start, and where the kernel dropped events. */
static bool sync_slots(void *context, KREvdevDecoder *decoder) {
    Device *device = context;
    struct {
        uint32_t code;
        int32_t values[KREvdevMaxSlots];
    } request;
    const uint32_t codes[] = {ABS_MT_TRACKING_ID, ABS_MT_POSITION_X, ABS_MT_POSITION_Y};
    int32_t values[3][KREvdevMaxSlots];
    for (size_t c = 0; c < 3; c++) {
        memset(&request, 0, sizeof request);
        request.code = codes[c];
        if (shares()->ioctl(device->share, EVIOCGMTSLOTS(sizeof request), &request) != 0) return false;
        memcpy(values[c], request.values, sizeof values[c]);
    }
    for (int32_t i = 0; i < decoder->slotCount; i++) {
        KREvdevSlot *slot = &decoder->slots[i];
        slot->trackingID = values[0][i] < 0 ? -1 : values[0][i];
        slot->x = values[1][i];
        slot->y = values[2][i];
    }
    struct input_absinfo slot;
    if (shares()->ioctl(device->share, EVIOCGABS(ABS_MT_SLOT), &slot) == 0 && slot.value >= 0 &&
        slot.value < decoder->slotCount) {
        decoder->slot = slot.value;
    }
    return true;
}

static void node_events(void *context, const struct input_event *events, size_t count) {
    Device *device = context;
    pthread_mutex_lock(&device->decoderLock);
    /* Events before the start's sync are in what it read. */
    if (device->ready) KREvdevDecoderFeedEvents(&device->decoder, events, count, deliver, sync_slots, device);
    pthread_mutex_unlock(&device->decoderLock);
}

static void node_ended(void *context, int error) {
    (void)error;
    atomic_store(&((Device *)context)->running, false);
}

static void report_received(void *context, const unsigned char *report, size_t length, double uptime) {
    Device *device = context;
    KRMTContact records[2 * KRRemoteMaxFingers];
    pthread_mutex_lock(&device->decoderLock);
    int32_t count = KRRemoteTouchTrackerFeed(&device->tracker, report, length, records);
    int32_t frame = device->tracker.frame;
    pthread_mutex_unlock(&device->decoderLock);
    if (count >= 0) deliver(device, records, count, uptime, frame);
}

static int32_t start_hidraw(Device *device) {
    pthread_mutex_lock(&device->decoderLock);
    KRRemoteTouchTrackerInit(&device->tracker, device->layout);
    pthread_mutex_unlock(&device->decoderLock);
    atomic_store(&device->running, true);
    const unsigned char enable[] = {KRRemoteEnableReportID, KRRemoteEnableValue};
    int error = report_shares()->open(device->node, enable, sizeof enable, report_received, node_ended, device,
                                      &device->share);
    if (error != 0) {
        atomic_store(&device->running, false);
        return -error;
    }
    device->started = true;
    return 0;
}

EXPORT int32_t MTDeviceStart(MTDeviceRef object, int32_t options) {
    (void)options;
    if (object == NULL) return -1;
    Device *device = (Device *)object;
    if (device->started) return 0;
    if (device->layout != KRRemoteLayoutNone) return start_hidraw(device);
    /* Exclusive: while Kestrovane moves the pointer from this surface, the desktop must not. */
    atomic_store(&device->running, true);
    int error = shares()->open(device->node, true, node_events, node_ended, device, &device->share);
    if (error != 0) {
        atomic_store(&device->running, false);
        return -error;
    }
    struct input_absinfo x, y, slot;
    if ((error = shares()->ioctl(device->share, EVIOCGABS(ABS_MT_POSITION_X), &x)) != 0 ||
        (error = shares()->ioctl(device->share, EVIOCGABS(ABS_MT_POSITION_Y), &y)) != 0 ||
        (error = shares()->ioctl(device->share, EVIOCGABS(ABS_MT_SLOT), &slot)) != 0) {
        shares()->close(device->share);
        device->share = NULL;
        atomic_store(&device->running, false);
        return -error;
    }
    int clock = CLOCK_MONOTONIC;   /* timestamps on the system's uptime, as the frames promise */
    (void)shares()->ioctl(device->share, EVIOCSCLOCKID, &clock);
    pthread_mutex_lock(&device->decoderLock);
    KREvdevDecoderInit(&device->decoder, (KREvdevAxis){x.minimum, x.maximum}, (KREvdevAxis){y.minimum, y.maximum},
                       slot.maximum + 1, slot.value);
    /* Fingers already down: their slots, so the first frame places them where they are. */
    (void)sync_slots(device, &device->decoder);
    device->ready = true;
    pthread_mutex_unlock(&device->decoderLock);
    device->started = true;
    return 0;
}

static void stop_device(Device *device) {
    if (!device->started) return;
    /* Waits for a frame callback under way. */
    if (device->layout != KRRemoteLayoutNone) report_shares()->close(device->share);
    else shares()->close(device->share);
    device->share = NULL;
    device->ready = false;
    device->started = false;
    atomic_store(&device->running, false);
}

EXPORT void MTDeviceStop(MTDeviceRef object) {
    if (object != NULL) stop_device((Device *)object);
}
