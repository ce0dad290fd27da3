#ifndef KR_EVDEV_NODE_SHARE_H
#define KR_EVDEV_NODE_SHARE_H

/* One reader per evdev or hidraw node for the whole process.
 *
 * A remote may put its touch surface and a button (a clickpad's BTN_LEFT) on one node. The button
 * capture and the touch provider both need that node, and a grab (EVIOCGRAB) by one descriptor
 * starves every other descriptor. So every reader of a node opens it through here: the node is
 * opened once, read on one thread, and each batch of events goes to every client in order. The
 * node is grabbed while at least one client asked for exclusive use, so the desktop sees neither
 * the buttons nor the touches then, while every client still receives them. */

#include <stdbool.h>
#include <stddef.h>

#include <linux/input.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KREvdevShare KREvdevShare;   /* one client's hold on a node */

/* Called on the node's reader thread with whole events, in the order the node gave them. */
typedef void (*KREvdevShareEventsFunction)(void *context, const struct input_event *events, size_t count);
/* Called once on the reader thread when the node is gone (removal, end of file, read error: the
 * error number, or 0 at end of file). No events follow. */
typedef void (*KREvdevShareEndedFunction)(void *context, int error);

/* The three operations as a table, so a library loaded at run time uses this process's registry
 * rather than a copy of its own. */
typedef struct KREvdevShareFunctions {
    int (*open)(const char *node, bool exclusive, KREvdevShareEventsFunction events,
                KREvdevShareEndedFunction ended, void *context, KREvdevShare **share);
    int (*ioctl)(KREvdevShare *share, unsigned long request, void *argument);
    void (*close)(KREvdevShare *share);
} KREvdevShareFunctions;

/* Opens `node` for one more client. 0 and the client in `share`, or an error number: the node's
 * own open error, or the grab's when `exclusive` and the node was not yet grabbed. */
int KREvdevShareOpen(const char *node, bool exclusive, KREvdevShareEventsFunction events,
                     KREvdevShareEndedFunction ended, void *context, KREvdevShare **share);
/* An ioctl on the node's descriptor (state queries: EVIOCGABS, EVIOCGMTSLOTS, EVIOCGKEY, ...).
 * 0 or an error number. Never waits for a delivery. */
int KREvdevShareIoctl(KREvdevShare *share, unsigned long request, void *argument);
/* After it returns, no function of this client runs or will run. Waits for a delivery under way,
 * so it must not be called from a client's own function. NULL is ignored. */
void KREvdevShareClose(KREvdevShare *share);

const KREvdevShareFunctions *KREvdevShareProcessFunctions(void);

/* The same sharing for hidraw nodes, whose reads are whole reports rather than events. A remote whose
 * report map the kernel can't turn into input events is read this way: the button capture and the
 * touch provider each take what they need of every report. Nothing is grabbed: hidraw reports
 * reach no one else anyway. */

/* Called on the node's reader thread with one report (its ID first) and the system uptime in seconds
 * at which it was read. */
typedef void (*KRReportShareReportFunction)(void *context, const unsigned char *report, size_t length,
                                            double uptime);

typedef struct KRReportShareFunctions {
    int (*open)(const char *node, const unsigned char *enable, size_t enableLength,
                KRReportShareReportFunction report, KREvdevShareEndedFunction ended, void *context,
                KREvdevShare **share);
    void (*close)(KREvdevShare *share);
} KRReportShareFunctions;

/* Opens hidraw `node` for one more client. When the node is opened anew and `enable` is given, the
 * reader thread first writes it as a feature report (HIDIOCSFEATURE: its first byte is the report ID):
 * a device may wait for a slow peer to answer, so the caller never waits for it. A failed write is
 * tolerated. 0 and the client in `share`, or an error number; EINVAL when the node is open as an
 * evdev node. Closed with KREvdevShareClose. */
int KRReportShareOpen(const char *node, const unsigned char *enable, size_t enableLength,
                      KRReportShareReportFunction report, KREvdevShareEndedFunction ended, void *context,
                      KREvdevShare **share);

const KRReportShareFunctions *KRReportShareProcessFunctions(void);

/* The system calls behind the share, replaceable so tests can stand pipes in for nodes. The
 * descriptor `open` returns must be pollable and non-blocking. NULL restores the real ones. */
typedef struct KREvdevSystemCalls {
    int (*open)(const char *path, int flags);
    int (*ioctl)(int fd, unsigned long request, void *argument);
} KREvdevSystemCalls;
void KREvdevShareSetSystemCalls(const KREvdevSystemCalls *calls);

#ifdef __cplusplus
}
#endif

#endif
