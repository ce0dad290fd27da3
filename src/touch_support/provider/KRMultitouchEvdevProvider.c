#define _GNU_SOURCE
/* Kestrovane's multitouch provider: the external multitouch devices of the kernel's evdev layer
 * (protocol B), each read on a thread of its own while started. */

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "touch_support/KRMultitouchProvider.h"
#include "touch_support/provider/KREvdevMultitouch.h"

#define EXPORT __attribute__((visibility("default")))

typedef struct Device {
    KRMTObject object;   /* first: the layer sees a Device as a KRMTObject */
    atomic_int references;
    uint64_t id;
    bool builtIn;
    char node[288];   /* "/dev/input/" + a directory entry name */

    pthread_mutex_t lock;   /* guards callback and refcon */
    MTContactFrameCallback callback;
    void *refcon;

    bool started;           /* start/stop run on one thread; the reader never touches these */
    pthread_t thread;
    int fd;
    int wake;
    atomic_bool running;    /* false once the reader ends (stop, removal, read error) */
    KREvdevReader reader;
} Device;

typedef struct DeviceList {
    KRMTDeviceList list;
    atomic_int references;
} DeviceList;

static void stop_device(Device *device);

static char sysfs_root[PATH_MAX / 2] = "/sys";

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

    Device *device = calloc(1, sizeof *device);
    if (device == NULL) return NULL;
    device->object.retain = device_retain;
    device->object.release = device_release;
    atomic_init(&device->references, 1);
    atomic_init(&device->running, false);
    pthread_mutex_init(&device->lock, NULL);
    device->id = (uint64_t)number + 1;   /* the registry entry ID of "inputN" */
    /* Only Bluetooth and USB devices count as external; a laptop's touchpad sits on I2C, PS/2 or SMBus. */
    device->builtIn = bus != BUS_BLUETOOTH && bus != BUS_USB;
    device->fd = -1;
    device->wake = -1;
    snprintf(device->node, sizeof device->node, "/dev/input/%s", name);
    return device;
}

EXPORT KRMTDeviceList *MTDeviceCreateList(void) {
    DeviceList *list = calloc(1, sizeof *list);
    if (list == NULL) return NULL;
    list->list.object.retain = list_retain;
    list->list.object.release = list_release;
    atomic_init(&list->references, 1);
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s/class/input", sysfs_root);
    DIR *folder = opendir(path);
    if (folder == NULL) {
        free(list);
        return NULL;
    }
    size_t capacity = 0;
    struct dirent *entry;
    while ((entry = readdir(folder)) != NULL) {
        if (strncmp(entry->d_name, "event", 5) != 0) continue;
        Device *device = make_device(entry->d_name);
        if (device == NULL) continue;
        if (list->list.count == capacity) {
            size_t grown = capacity == 0 ? 4 : capacity * 2;
            MTDeviceRef *devices = realloc(list->list.devices, grown * sizeof *devices);
            if (devices == NULL) {
                device_release(&device->object);
                break;
            }
            list->list.devices = devices;
            capacity = grown;
        }
        list->list.devices[list->list.count++] = &device->object;
    }
    closedir(folder);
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

/* Reads the contacts already on the surface, at start and after the kernel dropped events. */
static void sync_slots(Device *device) {
    KREvdevDecoder *decoder = &device->reader.decoder;
    struct {
        uint32_t code;
        int32_t values[KREvdevMaxSlots];
    } request;
    const uint32_t codes[] = {ABS_MT_TRACKING_ID, ABS_MT_POSITION_X, ABS_MT_POSITION_Y};
    for (size_t c = 0; c < sizeof codes / sizeof codes[0]; c++) {
        memset(&request, 0, sizeof request);
        request.code = codes[c];
        if (ioctl(device->fd, EVIOCGMTSLOTS(sizeof request), &request) < 0) return;
        for (int32_t i = 0; i < decoder->slotCount; i++) {
            KREvdevSlot *slot = &decoder->slots[i];
            int32_t value = request.values[i];
            if (codes[c] == ABS_MT_TRACKING_ID) slot->trackingID = value < 0 ? -1 : value;
            else if (codes[c] == ABS_MT_POSITION_X) slot->x = value;
            else slot->y = value;
        }
    }
    struct input_absinfo slot;
    if (ioctl(device->fd, EVIOCGABS(ABS_MT_SLOT), &slot) == 0 && slot.value >= 0 && slot.value < decoder->slotCount) {
        decoder->slot = slot.value;
    }
}

static void *read_loop(void *argument) {
    Device *device = argument;
    struct pollfd fds[2] = {{.fd = device->fd, .events = POLLIN}, {.fd = device->wake, .events = POLLIN}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
        if (fds[0].revents & POLLIN) {
            if (KREvdevReadFrames(&device->reader, device->fd, deliver, device) != 0) break;   /* ENODEV: removed */
            if (device->reader.decoder.needsSync) {
                device->reader.decoder.needsSync = false;
                sync_slots(device);
            }
        }
    }
    atomic_store(&device->running, false);
    return NULL;
}

EXPORT int32_t MTDeviceStart(MTDeviceRef object, int32_t options) {
    (void)options;
    if (object == NULL) return -1;
    Device *device = (Device *)object;
    if (device->started) return 0;
    device->fd = open(device->node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (device->fd < 0) return -errno;
    struct input_absinfo x, y, slot;
    if (ioctl(device->fd, EVIOCGABS(ABS_MT_POSITION_X), &x) < 0 || ioctl(device->fd, EVIOCGABS(ABS_MT_POSITION_Y), &y) < 0 ||
        ioctl(device->fd, EVIOCGABS(ABS_MT_SLOT), &slot) < 0) {
        int error = errno;
        close(device->fd);
        device->fd = -1;
        return -error;
    }
    int clock = CLOCK_MONOTONIC;   /* timestamps on the system's uptime, as the frames promise */
    (void)ioctl(device->fd, EVIOCSCLOCKID, &clock);
    KREvdevDecoderInit(&device->reader.decoder, (KREvdevAxis){x.minimum, x.maximum},
                       (KREvdevAxis){y.minimum, y.maximum}, slot.maximum + 1, slot.value);
    device->reader.pendingLength = 0;
    sync_slots(device);
    device->wake = eventfd(0, EFD_CLOEXEC);
    atomic_store(&device->running, true);
    if (device->wake < 0 || pthread_create(&device->thread, NULL, read_loop, device) != 0) {
        int error = errno != 0 ? errno : EAGAIN;
        atomic_store(&device->running, false);
        if (device->wake >= 0) close(device->wake);
        close(device->fd);
        device->fd = device->wake = -1;
        return -error;
    }
    device->started = true;
    return 0;
}

static void stop_device(Device *device) {
    if (!device->started) return;
    uint64_t one = 1;
    while (write(device->wake, &one, sizeof one) < 0 && errno == EINTR) {
    }
    pthread_join(device->thread, NULL);   /* waits for a frame callback under way */
    close(device->wake);
    close(device->fd);
    device->fd = device->wake = -1;
    device->started = false;
    atomic_store(&device->running, false);
}

EXPORT void MTDeviceStop(MTDeviceRef object) {
    if (object != NULL) stop_device((Device *)object);
}
