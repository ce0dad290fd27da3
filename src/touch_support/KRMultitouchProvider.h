#ifndef KR_MULTITOUCH_PROVIDER_H
#define KR_MULTITOUCH_PROVIDER_H

/* The binary interface between the touch-support layer and a multitouch provider library.
 * A provider exports the eight entry points below with C linkage; the layer resolves them by
 * name at run time, so a provider is swapped by pointing the layer at another file.
 *
 * Objects a provider hands out (devices and device lists) begin with a KRMTObject header that
 * carries their own retain and release, so the layer manages them without linking the provider. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KRMTObject KRMTObject;
struct KRMTObject {
    void (*retain)(KRMTObject *object);
    void (*release)(KRMTObject *object);
};

/* A device; its first member is a KRMTObject. */
typedef KRMTObject *MTDeviceRef;

/* A snapshot of the provider's devices; owns one reference to each. */
typedef struct KRMTDeviceList {
    KRMTObject object;
    size_t count;
    MTDeviceRef *devices;
} KRMTDeviceList;

/* One contact record as the provider delivers it: 96 bytes, of which the layer reads four fields. */
enum { KRMTContactStride = 96 };
typedef struct KRMTContact {
    int32_t frame;          /* 0  */
    int32_t reserved0[4];   /* 4  */
    int32_t state;          /* 20: 3 or 4 while on the surface, 5..7 while lifting */
    int32_t identifier;     /* 24: stable while the finger stays down */
    int32_t reserved1;      /* 28 */
    float x;                /* 32: 0...1 */
    float y;                /* 36: 0...1 */
    unsigned char reserved2[KRMTContactStride - 40];
} KRMTContact;

enum {
    KRMTContactStateNotTracking = 0,
    KRMTContactStateTouching = 4,
    KRMTContactStateLifted = 5
};

/* Called on a provider thread with the records of one frame. `refcon` is the value given at
 * registration. */
typedef void (*MTContactFrameCallback)(MTDeviceRef device, const void *contacts, int32_t count,
                                       double timestamp, int32_t frame, void *refcon);

typedef KRMTDeviceList *(*MTDeviceCreateListFunction)(void);
typedef int32_t (*MTDeviceGetDeviceIDFunction)(MTDeviceRef device, uint64_t *deviceID);
typedef bool (*MTDeviceIsBuiltInFunction)(MTDeviceRef device);
typedef bool (*MTDeviceIsRunningFunction)(MTDeviceRef device);
typedef void (*MTRegisterContactFrameCallbackWithRefconFunction)(MTDeviceRef device,
                                                                 MTContactFrameCallback callback,
                                                                 void *refcon);
typedef void (*MTUnregisterContactFrameCallbackFunction)(MTDeviceRef device, MTContactFrameCallback callback);
typedef int32_t (*MTDeviceStartFunction)(MTDeviceRef device, int32_t options);
typedef void (*MTDeviceStopFunction)(MTDeviceRef device);

/* Optional, beyond the eight: a provider that reads evdev nodes may export this, taking a
 * KREvdevShareFunctions table (touch_support/KREvdevNodeShare.h). The layer hands it the program's
 * node share, so the provider and the program's button capture read a node through one reader. */
#define KRMultitouchProviderUseNodeShareName "KRMultitouchProviderUseNodeShare"
/* Optional as well: a provider that reads hidraw nodes may export this, taking a
 * KRReportShareFunctions table, for the nodes of remotes read as raw reports. */
#define KRMultitouchProviderUseReportShareName "KRMultitouchProviderUseReportShare"

#ifdef __cplusplus
}
#endif

#endif
