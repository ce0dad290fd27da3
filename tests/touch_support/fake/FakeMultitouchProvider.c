/*
 * Keeps a table of scripted devices and answers the provider's MT entry points from it, while the
 * KRFake functions alter that table and read back what the client did. One mutex guards the table
 * and the lookups in it; reference counts are atomic, so retain and release work with or without
 * it. A test adds devices first, the client then lists, registers and starts them, and the deliver
 * functions call the client's callback on the test's own thread. Callbacks run with the mutex
 * released, so they may call the entry points again.
 */
#define _GNU_SOURCE
/* A multitouch provider whose devices and frames a test scripts through the KRFake* functions.
 * Built a second time with KR_FAKE_WITHOUT_STOP to stand for a provider missing an entry point. */

#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

#include "touch_support/KRMultitouchProvider.h"

#define EXPORT __attribute__((visibility("default")))

enum { MaxDevices = 8 };

typedef struct Device {
    /* Must stay first: the entry points receive a pointer to this member and cast it back to
       Device. */
    KRMTObject object;
    atomic_int references;   /* the fake's own reference counts as one */
    uint64_t id;
    bool builtIn;
    bool idFails;
    int32_t startResult;
    bool running;
    /* Counts calls of MTDeviceStop, including those on a device that was not running. */
    int stops;
    MTContactFrameCallback callback;
    void *refcon;
    void *lastRefcon;
} Device;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static Device *devices[MaxDevices];
static size_t deviceCount;
static bool listUnavailable;

static void retain_device(KRMTObject *object) { atomic_fetch_add(&((Device *)object)->references, 1); }
static void release_device(KRMTObject *object) {
    /* The fetch returns the count before the subtraction, so 1 means the last reference has just
       gone. From 2 it returns 2 and the device stays. */
    if (atomic_fetch_sub(&((Device *)object)->references, 1) == 1) free(object);
}

/* The header clients see and the storage behind it, in one allocation. The header comes first so
   that its object pointer can be cast back to List. */
typedef struct List {
    KRMTDeviceList list;
    MTDeviceRef items[MaxDevices];
} List;
/* Retaining does not count: the list has one owner, and the first release frees it. */
static void retain_list(KRMTObject *object) { (void)object; }
static void release_list(KRMTObject *object) {
    List *list = (List *)object;
    /* Gives back the reference MTDeviceCreateList took on each device. A client that keeps a
       device beyond the list must retain it before this runs. */
    for (size_t i = 0; i < list->list.count; i++) list->items[i]->release(list->items[i]);
    free(list);
}

/* Call with the lock held. Of devices with the same id the first added wins, and the result
   carries no reference of its own. */
static Device *find(uint64_t id) {
    for (size_t i = 0; i < deviceCount; i++) {
        if (devices[i]->id == id) return devices[i];
    }
    return NULL;
}

/* --- The test's controls. --- */

EXPORT void KRFakeReset(void) {
    pthread_mutex_lock(&lock);
    /* Drops the fake's own reference alone: a device the client still holds lives on until its
       release, though lookups no longer find it. */
    for (size_t i = 0; i < deviceCount; i++) release_device(&devices[i]->object);
    deviceCount = 0;
    listUnavailable = false;
    pthread_mutex_unlock(&lock);
}

EXPORT void KRFakeAddDevice(uint64_t id, bool builtIn) {
    /* Zeroed memory gives the defaults: not running, start succeeds with 0, the id can be read, no
       callback. */
    Device *device = calloc(1, sizeof *device);
    device->object.retain = retain_device;
    device->object.release = release_device;
    atomic_init(&device->references, 1);
    device->id = id;
    device->builtIn = builtIn;
    pthread_mutex_lock(&lock);
    /* A ninth device is dropped without a report to the test. */
    if (deviceCount < MaxDevices) devices[deviceCount++] = device;
    else free(device);
    pthread_mutex_unlock(&lock);
}

EXPORT void KRFakeSetListUnavailable(bool unavailable) { listUnavailable = unavailable; }

EXPORT void KRFakeSetIDFails(uint64_t id, bool fails) {
    pthread_mutex_lock(&lock);
    Device *device = find(id);
    if (device != NULL) device->idFails = fails;
    pthread_mutex_unlock(&lock);
}

EXPORT void KRFakeSetStartResult(uint64_t id, int32_t result) {
    pthread_mutex_lock(&lock);
    Device *device = find(id);
    if (device != NULL) device->startResult = result;
    pthread_mutex_unlock(&lock);
}

EXPORT void KRFakeSetRunning(uint64_t id, bool running) {
    pthread_mutex_lock(&lock);
    Device *device = find(id);
    /* Sets the flag directly, without a start or a counted stop, as if the device had changed
       state on its own. */
    if (device != NULL) device->running = running;
    pthread_mutex_unlock(&lock);
}

/* References held beyond the fake's own. */
EXPORT int KRFakeExtraReferences(uint64_t id) {
    pthread_mutex_lock(&lock);
    Device *device = find(id);
    /* A device held by one live list has 2 references and gives 1 here. An unknown id gives -1,
       which differs from 0, a device nobody else holds. */
    int count = device != NULL ? atomic_load(&device->references) - 1 : -1;
    pthread_mutex_unlock(&lock);
    return count;
}

EXPORT int KRFakeStops(uint64_t id) {
    pthread_mutex_lock(&lock);
    Device *device = find(id);
    int stops = device != NULL ? device->stops : -1;
    pthread_mutex_unlock(&lock);
    return stops;
}

/* The reference value of the latest registration, kept after unregistering. */
EXPORT void *KRFakeLastRefcon(uint64_t id) {
    pthread_mutex_lock(&lock);
    Device *device = find(id);
    void *refcon = device != NULL ? device->lastRefcon : NULL;
    pthread_mutex_unlock(&lock);
    return refcon;
}

/* Calls the registered callback (or, with `use_refcon`, any callback with `refcon`) as the
 * library's thread would. Returns whether a callback was called. */
EXPORT bool KRFakeDeliver(uint64_t id, const void *records, int32_t count, double timestamp, bool use_refcon,
                          void *refcon) {
    pthread_mutex_lock(&lock);
    Device *device = find(id);
    MTContactFrameCallback callback = device != NULL ? device->callback : NULL;
    void *value = use_refcon ? refcon : device != NULL ? device->refcon : NULL;
    /* Unlocked before the callback: the mutex is not recursive, so a callback that unregisters or
       stops the device would otherwise hang. */
    pthread_mutex_unlock(&lock);
    if (callback == NULL) return false;
    /* The device cannot be NULL here, since a callback was found only through it. */
    callback(&device->object, records, count, timestamp, 0, value);
    return true;
}

/* Calls a callback captured before unregistering, as a late library thread would. */
EXPORT bool KRFakeDeliverLate(uint64_t id, MTContactFrameCallback callback, const void *records, int32_t count,
                              double timestamp, void *refcon) {
    pthread_mutex_lock(&lock);
    Device *device = find(id);
    pthread_mutex_unlock(&lock);
    /* The device's own callback is not consulted, so the call goes through even after
       unregistering has cleared it. */
    if (device == NULL || callback == NULL) return false;
    callback(&device->object, records, count, timestamp, 0, refcon);
    return true;
}

/* Fetch it before the client unregisters; afterwards this gives NULL. */
EXPORT MTContactFrameCallback KRFakeCallback(uint64_t id) {
    pthread_mutex_lock(&lock);
    Device *device = find(id);
    MTContactFrameCallback callback = device != NULL ? device->callback : NULL;
    pthread_mutex_unlock(&lock);
    return callback;
}

/* --- The provider's entry points. --- */

EXPORT KRMTDeviceList *MTDeviceCreateList(void) {
    if (listUnavailable) return NULL;
    List *list = calloc(1, sizeof *list);
    list->list.object.retain = retain_list;
    list->list.object.release = release_list;
    list->list.devices = list->items;
    pthread_mutex_lock(&lock);
    for (size_t i = 0; i < deviceCount; i++) {
        /* Each listed device gains a reference under the lock, so a reset from another thread
           cannot free it halfway through the copy. */
        retain_device(&devices[i]->object);
        list->items[list->list.count++] = &devices[i]->object;
    }
    pthread_mutex_unlock(&lock);
    return &list->list;
}

EXPORT int32_t MTDeviceGetDeviceID(MTDeviceRef object, uint64_t *id) {
    Device *device = (Device *)object;
    /* On failure the caller's id is left unwritten. */
    if (device->idFails) return -1;
    *id = device->id;
    return 0;
}

EXPORT bool MTDeviceIsBuiltIn(MTDeviceRef object) { return ((Device *)object)->builtIn; }

EXPORT bool MTDeviceIsRunning(MTDeviceRef object) {
    pthread_mutex_lock(&lock);
    bool running = ((Device *)object)->running;
    pthread_mutex_unlock(&lock);
    return running;
}

EXPORT void MTRegisterContactFrameCallbackWithRefcon(MTDeviceRef object, MTContactFrameCallback callback,
                                                     void *refcon) {
    pthread_mutex_lock(&lock);
    Device *device = (Device *)object;
    device->callback = callback;
    device->refcon = refcon;
    device->lastRefcon = refcon;
    pthread_mutex_unlock(&lock);
}

EXPORT void MTUnregisterContactFrameCallback(MTDeviceRef object, MTContactFrameCallback callback) {
    pthread_mutex_lock(&lock);
    Device *device = (Device *)object;
    /* A different callback than the registered one changes nothing. The reference value stays in
       either case. */
    if (device->callback == callback) device->callback = NULL;
    pthread_mutex_unlock(&lock);
}

EXPORT int32_t MTDeviceStart(MTDeviceRef object, int32_t options) {
    (void)options;
    pthread_mutex_lock(&lock);
    Device *device = (Device *)object;
    int32_t result = device->startResult;
    /* A failed start leaves the running flag as it was. */
    if (result == 0) device->running = true;
    pthread_mutex_unlock(&lock);
    return result;
}

#ifndef KR_FAKE_WITHOUT_STOP
EXPORT void MTDeviceStop(MTDeviceRef object) {
    pthread_mutex_lock(&lock);
    Device *device = (Device *)object;
    device->running = false;
    device->stops++;
    pthread_mutex_unlock(&lock);
}
#endif
