// SPDX-License-Identifier: GPL-2.0
/*
 * Report maps that match what Apple TV Siri Remotes really send over Bluetooth.
 *
 * Every generation's own map is vendor-defined and wrong about its reports: the first generation
 * declares input 0xFC at 20 bytes and sends it from 3 bytes on, so the HID core drops the short
 * ones as too short; the second and third declare only input 0x04 and feature 0xB8 and send
 * 0xFB, 0xFC and 0xFA, which are dropped as undeclared. This driver only swaps the map for one
 * that declares each report at its shortest length; longer reports reach hidraw whole. The
 * application collection stays vendor-defined, so no input device is made and userspace reads
 * and decodes the reports through hidraw.
 */

#include <linux/hid.h>
#include <linux/module.h>
#include <linux/version.h>

#define KR_VENDOR_APPLE_BT 0x004c

/* Kernels from 6.12 on take the fixed map as const. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 12, 0)
#define KR_FIXUP_RETURN const __u8 *
#else
#define KR_FIXUP_RETURN __u8 *
#endif

/* A1513 and A1962 as they describe themselves. */
static const __u8 first_generation_map[] = {
	0x06, 0x00, 0xff,	/* Usage Page (Vendor 0xFF00) */
	0x09, 0x0b,		/* Usage (0x0B) */
	0xa1, 0x01,		/* Collection (Application) */
	0x09, 0x01,		/*   Usage (0x01) */
	0x85, 0xfc,		/*   Report ID (0xFC) */
	0x75, 0x08,		/*   Report Size (8) */
	0x95, 0x14,		/*   Report Count (20) */
	0x82, 0x03, 0x01,	/*   Input (Const, Var, Buffered Bytes) */
	0x09, 0x02,		/*   Usage (0x02) */
	0x85, 0xf0,		/*   Report ID (0xF0) */
	0x75, 0x08,		/*   Report Size (8) */
	0x95, 0xd0,		/*   Report Count (208) */
	0xb2, 0x02, 0x01,	/*   Feature (Data, Var, Buffered Bytes) */
	0xc0,			/* End Collection */
};
/* Where input 0xFC's Report Count sits in it. */
#define KR_FIRST_GENERATION_INPUT_COUNT 14

/* What A2540 and A2854 declare, up to their End Collection. */
#define KR_LATER_GENERATION_ITEMS \
	0x06, 0x00, 0xff,	/* Usage Page (Vendor 0xFF00) */ \
	0x09, 0x0b,		/* Usage (0x0B) */ \
	0xa1, 0x01,		/* Collection (Application) */ \
	0x06, 0x00, 0xff,	/*   Usage Page (Vendor 0xFF00) */ \
	0x09, 0x0b,		/*   Usage (0x0B) */ \
	0x15, 0x00,		/*   Logical Minimum (0) */ \
	0x26, 0xff, 0x00,	/*   Logical Maximum (255) */ \
	0x75, 0x32,		/*   Report Size (50) */ \
	0x96, 0x06, 0x00,	/*   Report Count (6) */ \
	0x85, 0xb8,		/*   Report ID (0xB8) */ \
	0xb2, 0x01, 0x00,	/*   Feature (Const) */ \
	0x85, 0x04,		/*   Report ID (0x04) */ \
	0x75, 0x08,		/*   Report Size (8) */ \
	0x96, 0x11, 0x00,	/*   Report Count (17) */ \
	0x82, 0x22, 0x01	/*   Input (Data, Var, No Preferred, Buffered Bytes) */

static const __u8 later_generation_map[] = {
	KR_LATER_GENERATION_ITEMS,
	0xc0,			/* End Collection */
};

/*
 * The same plus the reports the remote sends: buttons 0xFB (2 bytes), touch 0xFC at its
 * one-finger size (11 bytes; two fingers are longer), audio 0xFA (from 1 byte), and feature
 * 0xF0, the one that switches the remote's reports on.
 */
static const __u8 later_generation_fixed[] = {
	KR_LATER_GENERATION_ITEMS,
	0x09, 0x01,		/*   Usage (0x01) */
	0x85, 0xfb,		/*   Report ID (0xFB) */
	0x95, 0x02,		/*   Report Count (2) */
	0x82, 0x02, 0x01,	/*   Input (Data, Var, Buffered Bytes) */
	0x09, 0x02,		/*   Usage (0x02) */
	0x85, 0xfc,		/*   Report ID (0xFC) */
	0x95, 0x0b,		/*   Report Count (11) */
	0x82, 0x02, 0x01,	/*   Input (Data, Var, Buffered Bytes) */
	0x09, 0x03,		/*   Usage (0x03) */
	0x85, 0xfa,		/*   Report ID (0xFA) */
	0x95, 0x01,		/*   Report Count (1) */
	0x82, 0x02, 0x01,	/*   Input (Data, Var, Buffered Bytes) */
	0x09, 0x04,		/*   Usage (0x04) */
	0x85, 0xf0,		/*   Report ID (0xF0) */
	0x95, 0x01,		/*   Report Count (1) */
	0xb2, 0x02, 0x01,	/*   Feature (Data, Var, Buffered Bytes) */
	0xc0,			/* End Collection */
};

static const struct hid_device_id kr_devices[] = {
	{ HID_BLUETOOTH_DEVICE(KR_VENDOR_APPLE_BT, 0x0266) },
	{ HID_BLUETOOTH_DEVICE(KR_VENDOR_APPLE_BT, 0x026d) },
	{ HID_BLUETOOTH_DEVICE(KR_VENDOR_APPLE_BT, 0x0314) },
	{ HID_BLUETOOTH_DEVICE(KR_VENDOR_APPLE_BT, 0x0315) },
	{ }
};
MODULE_DEVICE_TABLE(hid, kr_devices);

static bool kr_is_map(const __u8 *rdesc, unsigned int rsize, const __u8 *map, unsigned int map_size)
{
	return rsize == map_size && memcmp(rdesc, map, map_size) == 0;
}

static KR_FIXUP_RETURN kr_report_fixup(struct hid_device *hdev, __u8 *rdesc, unsigned int *rsize)
{
	switch (hdev->product) {
	case 0x0266:
	case 0x026d:
		if (kr_is_map(rdesc, *rsize, first_generation_map, sizeof(first_generation_map))) {
			/* Input 0xFC from one byte on: buttons only, touch, audio and replies all pass. */
			rdesc[KR_FIRST_GENERATION_INPUT_COUNT] = 0x01;
			return rdesc;
		}
		break;
	case 0x0314:
	case 0x0315:
		if (kr_is_map(rdesc, *rsize, later_generation_map, sizeof(later_generation_map))) {
			*rsize = sizeof(later_generation_fixed);
			return (KR_FIXUP_RETURN)later_generation_fixed;
		}
		break;
	}
	/* Another firmware's map is left alone rather than replaced by one that may not fit it. */
	hid_notice_once(hdev, "unexpected report map (%u bytes), left as it is\n", *rsize);
	return rdesc;
}

static int kr_probe(struct hid_device *hdev, const struct hid_device_id *id)
{
	int ret = hid_parse(hdev);

	if (ret) {
		hid_err(hdev, "report map parse failed\n");
		return ret;
	}
	/* As hid-generic would: hidraw for userspace, and input only if an unknown map has any. */
	ret = hid_hw_start(hdev, HID_CONNECT_DEFAULT);
	if (ret)
		hid_err(hdev, "hardware start failed\n");
	return ret;
}

static struct hid_driver kr_driver = {
	.name = "hid-kestrovane-remote",
	.id_table = kr_devices,
	.report_fixup = kr_report_fixup,
	.probe = kr_probe,
};
module_hid_driver(kr_driver);

MODULE_DESCRIPTION("Report map fix for Apple TV Siri Remotes over Bluetooth");
MODULE_LICENSE("GPL");
