/*
 * Finds the identity of a touch device in sysfs from its numeric ID, scanning the HID device
 * folders anew on each call. An ID below KRTouchRegistryHidrawBase is an input number plus one;
 * from there up it is the base plus a HID device's sequence number. The first kind must show the
 * multitouch axes and is read from the input folder's attributes; the second must have a known
 * remote layout and is read from uevent text. The root path is shared and unlocked, so it must be
 * set before other threads start a lookup.
 */
#define _GNU_SOURCE
#include "touch_support/KRTouchRegistry.h"
#include "touch_support/KRSiriRemoteReports.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Buffer sizes of the three texts; a longer unique ID counts as missing. */
enum { UniqueIDSize = 256, SerialSize = 128, TransportSize = 96 };

/* Linux bus types (linux/input.h) and the multitouch axes a protocol B device reports. */
enum { BusUSB = 0x03, BusBluetooth = 0x05 };
enum { AbsMTSlot = 0x2f, AbsMTPositionX = 0x35, AbsMTPositionY = 0x36, AbsMTTrackingID = 0x39 };

static char registry_root[PATH_MAX] = "/sys";

void KRTouchRegistrySetRoot(const char *root) {
    snprintf(registry_root, sizeof registry_root, "%s", root != NULL ? root : "/sys");
}

/* Reads a small sysfs attribute without its trailing newline; false when absent, unreadable or
 * longer than `size` - 1 bytes. */
static bool read_attribute(const char *folder, const char *name, char *out, size_t size) {
    char path[PATH_MAX];
    /* snprintf returns the length it wanted, so this refuses a cut path, which could name another
       file. */
    if (snprintf(path, sizeof path, "%s/%s", folder, name) >= (int)sizeof path) return false;
    FILE *file = fopen(path, "re");
    if (file == NULL) return false;
    size_t length = fread(out, 1, size, file);
    fclose(file);
    /* The read asks for the full size, so a text that fills the buffer is known to be too long and
       the terminator below has room: a 32-byte buffer takes 31 bytes. */
    if (length >= size) return false;
    out[length] = '\0';
    while (length > 0 && (out[length - 1] == '\n' || out[length - 1] == '\r')) out[--length] = '\0';
    return memchr(out, '\0', length) == NULL;
}

/* A hexadecimal sysfs number; values below 1 and malformed texts count as 0. */
static uint32_t read_hex(const char *folder, const char *name) {
    char text[32];
    if (!read_attribute(folder, name, text, sizeof text) || text[0] == '\0') return 0;
    char *end = NULL;
    errno = 0;
    unsigned long long value = strtoull(text, &end, 16);
    while (*end == ' ') end++;
    /* strtoull takes a minus sign and wraps the value, hence the test for it; the end pointer
       catches trailing junk. The text 004c gives 76. */
    if (errno != 0 || *end != '\0' || text[0] == '-' || value > UINT32_MAX) return 0;
    return (uint32_t)value;
}

/* Whether the space-separated hexadecimal bitmap of capabilities/abs sets `bit`. */
static bool bitmap_has(const char *bitmap, unsigned bit) {
    enum { WordBits = (int)(sizeof(unsigned long) * CHAR_BIT) };
    size_t words = 0;
    for (const char *p = bitmap; *p != '\0';) {
        while (*p == ' ') p++;
        if (*p == '\0') break;
        words++;
        while (*p != '\0' && *p != ' ') p++;
    }
    size_t wanted = bit / WordBits;
    /* The kernel leaves out leading zero words, so a bit past the printed ones is clear. The test
       also keeps the subtraction below from wrapping. */
    if (wanted >= words) return false;
    /* With 64-bit words and the bitmap "1 0", bit 64 has wanted = 1 and index = 0, which reads the
       1; bit 0 has index = 1 and reads the 0. */
    size_t index = words - 1 - wanted;   /* the most significant word comes first */
    const char *p = bitmap;
    for (size_t i = 0;; i++) {
        while (*p == ' ') p++;
        if (i == index) break;
        while (*p != '\0' && *p != ' ') p++;
    }
    unsigned long word = strtoul(p, NULL, 16);
    return (word >> (bit % WordBits)) & 1UL;
}

static bool is_multitouch(const char *input_folder) {
    char bitmap[1024];
    /* A missing folder fails here too, which is how KRTouchRegistryCopyIdentity passes over HID
       devices without the wanted input. */
    if (!read_attribute(input_folder, "capabilities/abs", bitmap, sizeof bitmap)) return false;
    return bitmap_has(bitmap, AbsMTSlot) && bitmap_has(bitmap, AbsMTTrackingID) &&
           bitmap_has(bitmap, AbsMTPositionX) && bitmap_has(bitmap, AbsMTPositionY);
}

/* The USB port path ("1-2.3") of the USB device above `folder`, as udev names it. */
static bool usb_port_path(const char *folder, char *out, size_t size) {
    char path[PATH_MAX];
    /* Sysfs lists a bus's devices through symbolic links; the real path is needed so that cutting
       its last part leads to the parent device. */
    if (realpath(folder, path) == NULL) return false;
    for (;;) {
        char *slash = strrchr(path, '/');
        if (slash == NULL || slash == path) return false;
        char uevent[1024];
        if (read_attribute(path, "uevent", uevent, sizeof uevent)) {
            for (char *line = strtok(uevent, "\n"); line != NULL; line = strtok(NULL, "\n")) {
                /* An interface such as 1-2.3:1.0 has another DEVTYPE, so the climb goes on to
                   1-2.3, whose folder name is the answer. */
                if (strcmp(line, "DEVTYPE=usb_device") == 0) {
                    return snprintf(out, size, "%s", slash + 1) < (int)size;
                }
            }
        }
        *slash = '\0';
    }
}

bool KRTouchRegistryPhysicalID(const char *unique_id, const char *serial_number, const char *transport,
                               char *out, size_t size) {
    if (size == 0) return false;
    out[0] = '\0';
    /* A unique ID wins over a serial number, and the prefixes keep the two kinds apart: usb:1-2.3
       becomes physical:usb:1-2.3. */
    if (unique_id != NULL && unique_id[0] != '\0') {
        snprintf(out, size, "physical:%s", unique_id);
        return true;
    }
    if (serial_number != NULL && serial_number[0] != '\0') {
        snprintf(out, size, "serial:%s:%s", transport != NULL ? transport : "", serial_number);
        return true;
    }
    return false;
}

/* The identity of one input device folder, valid or not. */
static bool identity_of(const char *input_folder, uint64_t device_id, KRTouchDeviceInfo *info) {
    memset(info, 0, sizeof *info);
    info->device_id = device_id;
    uint32_t bus = read_hex(input_folder, "id/bustype");
    info->vendor_source = bus == BusBluetooth ? 1u : bus == BusUSB ? 2u : 0u;
    info->vendor_id = read_hex(input_folder, "id/vendor");
    info->product_id = read_hex(input_folder, "id/product");
    const char *transport = bus == BusBluetooth ? "Bluetooth" : bus == BusUSB ? "USB" : "";

    char serial[SerialSize] = "";
    /* A failed read may leave unterminated bytes in the buffer, so it is emptied. */
    if (!read_attribute(input_folder, "uniq", serial, sizeof serial)) serial[0] = '\0';
    char unique[UniqueIDSize] = "";
    /* Four bytes shorter than unique, so the usb: prefix fits without cutting the port. */
    char port[UniqueIDSize - 4];
    /* Without a serial number, a USB remote is told apart by its port, as the button capture does. */
    if (serial[0] == '\0' && bus == BusUSB && usb_port_path(input_folder, port, sizeof port)) {
        snprintf(unique, sizeof unique, "usb:%s", port);
    }
    char transport_text[TransportSize];
    snprintf(transport_text, sizeof transport_text, "%s", transport);
    KRTouchRegistryPhysicalID(unique, serial, transport_text, info->physical_id, sizeof info->physical_id);
    return info->physical_id[0] != '\0' && info->vendor_source != 0 && info->vendor_id != 0 &&
           info->product_id != 0;
}

/* The sequence number ending a HID device's name ("0005:004C:0266.000A"); -1 when there is none. */
static long long hid_sequence(const char *name) {
    const char *dot = strrchr(name, '.');
    if (dot == NULL || dot[1] == '\0') return -1;
    char *end = NULL;
    errno = 0;
    unsigned long long value = strtoull(dot + 1, &end, 16);
    if (errno != 0 || *end != '\0' || value >= KRTouchRegistryHidrawBase) return -1;
    return (long long)value;
}

/* A remote read as raw reports: its HID device's uevent names it (HID_ID, HID_UNIQ). */
static bool hidraw_identity(const char *devices_path, uint64_t device_id, KRTouchDeviceInfo *info) {
    DIR *devices = opendir(devices_path);
    if (devices == NULL) return false;
    bool found = false;
    struct dirent *entry;
    while (!found && (entry = readdir(devices)) != NULL) {
        /* Compared as numbers, so zero padding doesn't matter: base + 10 finds the entry ending in
           .000A. */
        if (entry->d_name[0] == '.' || hid_sequence(entry->d_name) != (long long)(device_id - KRTouchRegistryHidrawBase)) {
            continue;
        }
        char folder[PATH_MAX], uevent[2048];
        if (snprintf(folder, sizeof folder, "%s/%s", devices_path, entry->d_name) >= (int)sizeof folder) continue;
        if (!read_attribute(folder, "uevent", uevent, sizeof uevent)) continue;
        unsigned bus = 0, vendor = 0, product = 0;
        char serial[SerialSize] = "";
        char *save = NULL;
        for (char *line = strtok_r(uevent, "\n", &save); line != NULL; line = strtok_r(NULL, "\n", &save)) {
            /* HID_ID=0005:0000004C:00000266 gives 5, 0x4C and 0x266, a first-generation remote. A
               partial match may have filled some of the numbers, so bus is cleared and the layout
               test below refuses the device. */
            if (strncmp(line, "HID_ID=", 7) == 0 && sscanf(line + 7, "%x:%x:%x", &bus, &vendor, &product) != 3) {
                bus = 0;
            } else if (strncmp(line, "HID_UNIQ=", 9) == 0) {
                snprintf(serial, sizeof serial, "%s", line + 9);
            }
        }
        if (KRRemoteLayoutForDevice(bus, vendor, product) == KRRemoteLayoutNone) continue;
        memset(info, 0, sizeof *info);
        info->device_id = device_id;
        /* Every known layout is a Bluetooth one, so the source and the transport text are fixed. */
        info->vendor_source = 1;
        info->vendor_id = vendor;
        info->product_id = product;
        /* Without a serial number there is no physical ID and the search goes on. By then info is
           already written, so it means something only when the result is true. */
        found = KRTouchRegistryPhysicalID(NULL, serial, "Bluetooth", info->physical_id, sizeof info->physical_id);
    }
    closedir(devices);
    return found;
}

bool KRTouchRegistryCopyIdentity(uint64_t device_id, KRTouchDeviceInfo *info) {
    if (info == NULL || device_id == 0) return false;
    if (device_id >= KRTouchRegistryHidrawBase) {
        char hid_path[PATH_MAX];
        if (snprintf(hid_path, sizeof hid_path, "%s/bus/hid/devices", registry_root) >= (int)sizeof hid_path) {
            return false;
        }
        return hidraw_identity(hid_path, device_id, info);
    }
    char wanted[32];
    /* Undoes the plus one that keeps 0 free to mean no device: ID 8 looks for input7. */
    snprintf(wanted, sizeof wanted, "input%llu", (unsigned long long)(device_id - 1));

    char devices_path[PATH_MAX];
    if (snprintf(devices_path, sizeof devices_path, "%s/bus/hid/devices", registry_root) >= (int)sizeof devices_path) {
        return false;
    }
    DIR *devices = opendir(devices_path);
    if (devices == NULL) return false;
    bool found = false;
    struct dirent *entry;
    while (!found && (entry = readdir(devices)) != NULL) {
        if (entry->d_name[0] == '.') continue;
        char input_folder[PATH_MAX];
        if (snprintf(input_folder, sizeof input_folder, "%s/%s/input/%s", devices_path, entry->d_name, wanted) >=
            (int)sizeof input_folder) {
            continue;
        }
        if (!is_multitouch(input_folder)) continue;
        /* Filled apart, because identity_of writes even when it fails; on this path the caller's
           info changes only on success. */
        KRTouchDeviceInfo candidate;
        if (identity_of(input_folder, device_id, &candidate)) {
            *info = candidate;
            found = true;
        }
    }
    closedir(devices);
    return found;
}
