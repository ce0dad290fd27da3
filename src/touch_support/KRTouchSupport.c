/*
 * Loads the multitouch provider as a shared library and connects one of its devices at a time to a
 * client's callback. Start finds a listed device by its identity, links the client into a global
 * list and registers frame_callback with a token; each frame looks up its client by device and
 * token, so a late frame from an earlier start finds none. Stop unlinks the client, shuts the
 * device down and waits for callbacks under way. The device field is read and cleared outside the
 * lock, so calls on the same client must not overlap.
 */
#define _GNU_SOURCE
#include "touch_support/KRTouchSupport.h"

#include <dlfcn.h>
#include <limits.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "touch_support/KREvdevNodeShare.h"
#include "touch_support/KRMultitouchProvider.h"
#include "touch_support/KRTouchRegistry.h"

#define PROVIDER_FILE_NAME "libkestrovane-multitouch.so"

struct KRTouchClient {
    void *library;
    MTDeviceCreateListFunction createList;
    MTDeviceGetDeviceIDFunction getDeviceID;
    MTDeviceIsBuiltInFunction isBuiltIn;
    MTDeviceIsRunningFunction isRunning;
    MTRegisterContactFrameCallbackWithRefconFunction registerCallback;
    MTUnregisterContactFrameCallbackFunction unregisterCallback;
    MTDeviceStartFunction start;
    MTDeviceStopFunction stop;

    MTDeviceRef device;   /* retained while started */
    KRTouchDeviceInfo info;
    KRTouchFrameCallback callback;
    void *context;
    /* Set anew by each successful match in start and passed to the provider as the refcon, in
       place of a pointer that could outlive the client. */
    uint64_t token;
    /* Callbacks now running for this client; stop waits until it is 0 before the device is
       released. */
    int64_t inFlight;
    KRTouchClient *next;
};

/* Guards active_clients, next_token and every client's link and in-flight count. Never held while
 * calling into the provider or the caller's callback. */
static pthread_mutex_t callback_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t callback_finished = PTHREAD_COND_INITIALIZER;
static KRTouchClient *active_clients = NULL;
static uint64_t next_token = 0;

#ifndef KR_TOUCH_PROVIDER_INSTALL_DIR
#define KR_TOUCH_PROVIDER_INSTALL_DIR "lib/kestrovane"
#endif

/* The provider installed with the program (<prefix>/lib/<architecture>/kestrovane beside
 * <prefix>/bin, or the program's own folder), else the one in the build tree. */
static const char *default_library_path(char *buffer, size_t size) {
    /* Tried in order: a program at /opt/k/bin/app looks in /opt/k/bin/../lib/kestrovane/ first,
       then in /opt/k/bin/ itself. */
    static const char *const installed[] = {"../" KR_TOUCH_PROVIDER_INSTALL_DIR "/", ""};
    char executable[PATH_MAX];
    /* readlink adds no terminator, so one byte is kept back for it. */
    ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length > 0) {
        executable[length] = '\0';
        char *slash = strrchr(executable, '/');
        if (slash != NULL) {
            *slash = '\0';
            for (size_t i = 0; i < sizeof installed / sizeof installed[0]; ++i) {
                int written = snprintf(buffer, size, "%s/%s%s", executable, installed[i], PROVIDER_FILE_NAME);
                /* snprintf returns the length it wanted to write, so a result of `size` or more
                   means a truncated path, which is skipped. */
                if (written > 0 && (size_t)written < size && access(buffer, R_OK) == 0) return buffer;
            }
        }
    }
#ifdef KR_TOUCH_PROVIDER_BUILD_PATH
    return KR_TOUCH_PROVIDER_BUILD_PATH;
#else
    /* A name without a slash makes dlopen search the system's library folders. */
    return PROVIDER_FILE_NAME;
#endif
}

/* dlsym returns an object pointer; copying its bytes into a function pointer is the POSIX way. */
static bool resolve(void *library, const char *name, void *function_pointer, size_t size) {
    /* On failure the target is left untouched, which is why the optional hooks start as NULL and
       are called only on success. */
    void *symbol = dlsym(library, name);
    if (symbol == NULL || size != sizeof symbol) return false;
    memcpy(function_pointer, &symbol, size);
    return true;
}
#define RESOLVE(client, field, name) resolve((client)->library, name, &(client)->field, sizeof (client)->field)

KRTouchClient *KRTouchClientCreateWithLibraryPath(const char *library_path) {
    KRTouchClient *client = calloc(1, sizeof *client);
    if (client == NULL) return NULL;
    char buffer[PATH_MAX];
    const char *path = library_path != NULL ? library_path : default_library_path(buffer, sizeof buffer);
    /* RTLD_NOW makes a provider with unresolved functions fail here, where it becomes a NULL
       result, and not at a later call. */
    client->library = dlopen(path, RTLD_LOCAL | RTLD_NOW);
    if (client->library == NULL) {
        free(client);
        return NULL;
    }
    /* All eight entry points are required, so the rest of the code calls them without checking for
       NULL. */
    if (!RESOLVE(client, createList, "MTDeviceCreateList") || !RESOLVE(client, getDeviceID, "MTDeviceGetDeviceID") ||
        !RESOLVE(client, isBuiltIn, "MTDeviceIsBuiltIn") || !RESOLVE(client, isRunning, "MTDeviceIsRunning") ||
        !RESOLVE(client, registerCallback, "MTRegisterContactFrameCallbackWithRefcon") ||
        !RESOLVE(client, unregisterCallback, "MTUnregisterContactFrameCallback") ||
        !RESOLVE(client, start, "MTDeviceStart") || !RESOLVE(client, stop, "MTDeviceStop")) {
        dlclose(client->library);
        free(client);
        return NULL;
    }
    /* Optional: a provider that reads evdev nodes shares them with the button capture. */
    void (*use_node_share)(const KREvdevShareFunctions *) = NULL;
    /* Handed over before the client can list or start a device, so no node is opened through a
       different share first. */
    if (resolve(client->library, KRMultitouchProviderUseNodeShareName, &use_node_share, sizeof use_node_share)) {
        use_node_share(KREvdevShareProcessFunctions());
    }
    /* Likewise for the hidraw nodes of remotes read as raw reports. */
    void (*use_report_share)(const KRReportShareFunctions *) = NULL;
    if (resolve(client->library, KRMultitouchProviderUseReportShareName, &use_report_share, sizeof use_report_share)) {
        use_report_share(KRReportShareProcessFunctions());
    }
    return client;
}

void KRTouchClientDestroy(KRTouchClient *client) {
    if (client == NULL) return;
    /* The provider's code must stay loaded until its callbacks have ended and the device's release
       function has run, so dlclose comes after the stop. */
    KRTouchClientStop(client);
    dlclose(client->library);
    free(client);
}

static void release_object(KRMTObject *object) {
    if (object != NULL && object->release != NULL) object->release(object);
}

/* The identity of a listed device: external, with a readable ID and a valid registry identity. */
static bool qualifying_identity(KRTouchClient *client, MTDeviceRef device, KRTouchDeviceInfo *info) {
    if (device == NULL || client->isBuiltIn(device)) return false;
    uint64_t id = 0;
    if (client->getDeviceID(device, &id) != 0) return false;
    return KRTouchRegistryCopyIdentity(id, info);
}

size_t KRTouchClientCopyDevices(KRTouchClient *client, KRTouchDeviceInfo *devices, size_t capacity) {
    if (client == NULL) return 0;
    KRMTDeviceList *list = client->createList();
    if (list == NULL) return 0;
    size_t count = 0;
    for (size_t i = 0; i < list->count; i++) {
        KRTouchDeviceInfo info;
        if (!qualifying_identity(client, list->devices[i], &info)) continue;
        /* Counting goes on past the capacity: with room for 2 and 3 qualifying devices, two
           records are written and 3 is returned. */
        if (devices != NULL && count < capacity) devices[count] = info;
        count++;
    }
    release_object(&list->object);
    return count;
}

static bool same_identity(const KRTouchDeviceInfo *a, const KRTouchDeviceInfo *b) {
    /* The device ID counts too, so a remote that comes back under another ID does not match its
       old record. */
    return a->device_id == b->device_id && a->vendor_source == b->vendor_source && a->vendor_id == b->vendor_id &&
           a->product_id == b->product_id &&
           strncmp(a->physical_id, b->physical_id, sizeof a->physical_id) == 0;
}

static void frame_callback(MTDeviceRef device, const void *contacts, int32_t count, double timestamp,
                           int32_t frame, void *refcon) {
    (void)frame;
    /* The upper bound protects `points`, which holds KRTouchMaxPoints entries. NULL contacts are
       accepted only for an empty frame. */
    if (count < 0 || count > KRTouchMaxPoints || !isfinite(timestamp) || (contacts == NULL && count > 0)) return;
    uint64_t token = (uint64_t)(uintptr_t)refcon;

    pthread_mutex_lock(&callback_lock);
    KRTouchClient *client = active_clients;
    while (client != NULL && !(client->device == device && client->token == token)) client = client->next;
    if (client == NULL) {
        pthread_mutex_unlock(&callback_lock);
        return;
    }
    /* Raised under the same lock as the lookup: stop either unlinks the client before it is found
       here, or sees the count and waits. The client therefore stays valid until the count drops
       again. */
    client->inFlight++;
    KRTouchFrameCallback callback = client->callback;
    void *context = client->context;
    uint64_t device_id = client->info.device_id;
    pthread_mutex_unlock(&callback_lock);

    KRTouchPoint points[KRTouchMaxPoints];
    size_t accepted = 0;
    bool valid = true;
    const unsigned char *record = contacts;
    for (int32_t i = 0; i < count; i++, record += KRMTContactStride) {
        int32_t state, identifier;
        float x, y;
        /* The fields are copied out by byte offset, so the records need no particular alignment. */
        memcpy(&state, record + 20, sizeof state);
        /* Records in other states are left out. If none remain, the callback gets NULL and 0,
           which means a lift. */
        if (state != 3 && state != 4) continue;
        memcpy(&identifier, record + 24, sizeof identifier);
        memcpy(&x, record + 32, sizeof x);
        memcpy(&y, record + 36, sizeof y);
        /* One bad coordinate drops the whole frame; passing on the other points would look as if
           this finger had been lifted. The range test alone would let NaN through. */
        if (!isfinite(x) || !isfinite(y) || x < 0.0f || x > 1.0f || y < 0.0f || y > 1.0f) {
            valid = false;
            break;
        }
        points[accepted++] = (KRTouchPoint){.id = identifier, .x = (double)x, .y = (double)y};
    }
    /* Runs without the lock, but must not stop or destroy its own client: stop would wait for this
       very call to finish. */
    if (valid) callback(context, device_id, accepted > 0 ? points : NULL, accepted, timestamp);

    pthread_mutex_lock(&callback_lock);
    client->inFlight--;
    pthread_cond_broadcast(&callback_finished);
    pthread_mutex_unlock(&callback_lock);
}

bool KRTouchClientStart(KRTouchClient *client, const KRTouchDeviceInfo *wanted, KRTouchFrameCallback callback,
                        void *context) {
    if (client == NULL || wanted == NULL || callback == NULL) return false;
    /* Ends an earlier session first, so a start that fails from here on leaves the client stopped. */
    KRTouchClientStop(client);

    KRMTDeviceList *list = client->createList();
    if (list == NULL) return false;
    MTDeviceRef device = NULL;
    KRTouchDeviceInfo info;
    for (size_t i = 0; i < list->count && device == NULL; i++) {
        if (qualifying_identity(client, list->devices[i], &info) && same_identity(&info, wanted)) {
            device = list->devices[i];
            /* The list's release gives up its devices, so this one needs its own reference before
               that. */
            device->retain(device);
        }
    }
    release_object(&list->object);
    if (device == NULL) return false;

    pthread_mutex_lock(&callback_lock);
    for (KRTouchClient *other = active_clients; other != NULL; other = other->next) {
        /* One client per device ID: a second start is refused and the first client goes on
           undisturbed. */
        if (other->info.device_id == info.device_id) {
            pthread_mutex_unlock(&callback_lock);
            release_object(device);
            return false;
        }
    }
    /* Filled in and linked before the callback is registered, so the first frame already finds its
       client. */
    client->device = device;
    client->info = info;
    client->callback = callback;
    client->context = context;
    client->token = ++next_token;
    client->next = active_clients;
    active_clients = client;
    uint64_t token = client->token;
    pthread_mutex_unlock(&callback_lock);

    client->registerCallback(device, frame_callback, (void *)(uintptr_t)token);
    if (client->start(device, 0) != 0) {
        /* The client is already linked and registered, so the full stop is needed to undo both and
           drop the reference. */
        KRTouchClientStop(client);
        return false;
    }
    return true;
}

void KRTouchClientStop(KRTouchClient *client) {
    if (client == NULL || client->device == NULL) return;

    pthread_mutex_lock(&callback_lock);
    /* From here on new frames find no client; those that found it earlier are counted in inFlight. */
    for (KRTouchClient **link = &active_clients; *link != NULL; link = &(*link)->next) {
        if (*link == client) {
            *link = client->next;
            break;
        }
    }
    client->next = NULL;
    pthread_mutex_unlock(&callback_lock);

    /* Called without the lock, because the provider's stop may wait for a frame callback that
       itself needs callback_lock to finish. */
    client->unregisterCallback(client->device, frame_callback);
    client->stop(client->device);

    pthread_mutex_lock(&callback_lock);
    while (client->inFlight > 0) pthread_cond_wait(&callback_finished, &callback_lock);
    pthread_mutex_unlock(&callback_lock);

    /* A NULL device marks the client as stopped, so a second stop returns at once and the client
       can be started again. */
    release_object(client->device);
    client->device = NULL;
    client->callback = NULL;
    client->context = NULL;
}

bool KRTouchClientIsRunning(KRTouchClient *client) {
    return client != NULL && client->device != NULL && client->isRunning(client->device);
}

bool KRTouchClientIsConnected(KRTouchClient *client) {
    if (!KRTouchClientIsRunning(client)) return false;
    KRTouchDeviceInfo current;
    /* Reads the identity again under the same ID, so a device that has gone, or whose ID now
       describes another one, counts as disconnected. */
    return KRTouchRegistryCopyIdentity(client->info.device_id, &current) && same_identity(&current, &client->info);
}
