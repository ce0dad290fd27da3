#ifndef KR_TOUCH_SUPPORT_H
#define KR_TOUCH_SUPPORT_H

/* Lists external multitouch devices with the identity of the physical remote they belong to and
 * delivers the contact frames of one device per client. The multitouch provider is loaded at run
 * time; every failure is a NULL, 0 or false result. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { KRTouchPhysicalIDSize = 512, KRTouchMaxPoints = 32 };

typedef struct KRTouchDeviceInfo {
    uint64_t device_id;
    uint32_t vendor_source;
    uint32_t vendor_id;
    uint32_t product_id;
    char physical_id[KRTouchPhysicalIDSize];   /* NUL-terminated UTF-8 */
} KRTouchDeviceInfo;

typedef struct KRTouchPoint {
    int32_t id;
    double x;
    double y;
} KRTouchPoint;

typedef struct KRTouchClient KRTouchClient;

/* Runs on a provider thread. `points` may be NULL when `count` is 0 (a lift). */
typedef void (*KRTouchFrameCallback)(void *context, uint64_t device_id, const KRTouchPoint *points,
                                     size_t count, double timestamp);

/* Opens the provider at `library_path` (NULL: the provider installed beside the program). */
KRTouchClient *KRTouchClientCreateWithLibraryPath(const char *library_path);
/* Stops the client, waiting for callbacks under way, and frees it. NULL is ignored. */
void KRTouchClientDestroy(KRTouchClient *client);
/* Writes up to `capacity` records and returns how many devices qualify (may exceed `capacity`). */
size_t KRTouchClientCopyDevices(KRTouchClient *client, KRTouchDeviceInfo *devices, size_t capacity);
bool KRTouchClientStart(KRTouchClient *client, const KRTouchDeviceInfo *device, KRTouchFrameCallback callback,
                        void *context);
/* After it returns no callback of this client runs or is under way. */
void KRTouchClientStop(KRTouchClient *client);
/* Whether the started device is still read: no file is touched, so it may be asked per frame. */
bool KRTouchClientIsRunning(KRTouchClient *client);
/* Running, and the device's identity still reads as the one it was started with. */
bool KRTouchClientIsConnected(KRTouchClient *client);

#ifdef __cplusplus
}
#endif

#endif
