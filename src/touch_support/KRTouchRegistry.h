#ifndef KR_TOUCH_REGISTRY_H
#define KR_TOUCH_REGISTRY_H

/* The identity of a multitouch device as the kernel's device tree (sysfs) describes it: the input
 * devices under the HID bus that report multitouch slots, and the Siri Remotes read as raw reports. A device ID is the number of its
 * "inputN" folder plus 1, the same registry entry ID the button capture gives its interfaces. */

#include <stdbool.h>
#include <stdint.h>

#include "touch_support/KRTouchSupport.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Device IDs above this stand for a Siri Remote read as raw reports through hidraw: the base plus
 * its HID device's sequence number (the ".000A" ending its name), which the kernel never reuses. */
#define KRTouchRegistryHidrawBase (UINT64_C(1) << 32)

/* Fills `info` and returns true when a valid identity exists for `device_id`: vendor source,
 * vendor and product all non-zero and a physical identifier. */
bool KRTouchRegistryCopyIdentity(uint64_t device_id, KRTouchDeviceInfo *info);

/* "physical:" + unique ID, else "serial:" + transport + ":" + serial number, else empty; cut to
 * the record's size. Returns whether an identifier was written. */
bool KRTouchRegistryPhysicalID(const char *unique_id, const char *serial_number, const char *transport,
                               char *out, size_t size);

/* The folder standing for /sys (tests point it at a tree of their own); NULL restores /sys.
 * Not thread-safe: set it before any client runs. */
void KRTouchRegistrySetRoot(const char *root);

#ifdef __cplusplus
}
#endif

#endif
