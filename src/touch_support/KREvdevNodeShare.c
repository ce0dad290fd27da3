#define _GNU_SOURCE
#include "touch_support/KREvdevNodeShare.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <linux/hidraw.h>

typedef struct Node Node;

struct KREvdevShare {
    Node *node;
    bool exclusive;
    KREvdevShareEventsFunction events;
    KRReportShareReportFunction report;
    KREvdevShareEndedFunction ended;
    void *context;
    KREvdevShare *next;
};

struct Node {
    char path[512];
    int fd;
    int wake;                 /* written by the last close to end the reader */
    pthread_t thread;
    pthread_mutex_t lock;     /* guards clients, exclusiveCount and ended; held while delivering */
    KREvdevShare *clients;
    int clientCount;          /* guarded by registry_lock */
    int exclusiveCount;
    bool ended;
    bool listed;              /* in `nodes`; guarded by registry_lock */
    Node *next;
    unsigned char partial[sizeof(struct input_event)];   /* pipes may cut an event */
    size_t partialLength;
    bool reports;             /* a hidraw node: each read is one report */
    unsigned char enable[64]; /* the feature report written when the reader starts */
    size_t enableLength;
};

/* The largest report hidraw hands out (the kernel's HID_MAX_BUFFER_SIZE). */
enum { MaxReportSize = 16384 };

/* Guards `nodes`, every node's `listed`, `next` and `clientCount`. Taken before a node's lock. */
static pthread_mutex_t registry_lock = PTHREAD_MUTEX_INITIALIZER;
static Node *nodes = NULL;

static int system_open(const char *path, int flags) { return open(path, flags); }
static int system_ioctl(int fd, unsigned long request, void *argument) { return ioctl(fd, request, argument); }
static KREvdevSystemCalls calls = {system_open, system_ioctl};

void KREvdevShareSetSystemCalls(const KREvdevSystemCalls *replacement) {
    pthread_mutex_lock(&registry_lock);
    calls = replacement != NULL ? *replacement : (KREvdevSystemCalls){system_open, system_ioctl};
    pthread_mutex_unlock(&registry_lock);
}

static int grab(Node *node, int on) {
    return calls.ioctl(node->fd, EVIOCGRAB, (void *)(intptr_t)on) == 0 ? 0 : errno;
}

static void unlist(Node *node) {
    if (!node->listed) return;
    for (Node **link = &nodes; *link != NULL; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            break;
        }
    }
    node->listed = false;
    node->next = NULL;
}

static double uptime(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void deliver_report(Node *node, const unsigned char *report, size_t length) {
    const double at = uptime();
    pthread_mutex_lock(&node->lock);
    for (KREvdevShare *client = node->clients; client != NULL; client = client->next) {
        client->report(client->context, report, length, at);
    }
    pthread_mutex_unlock(&node->lock);
}

/* A hidraw read returns one whole report; reads until the node would block, as below. */
static int read_reports(Node *node) {
    static _Thread_local unsigned char report[MaxReportSize];
    for (;;) {
        ssize_t got = read(node->fd, report, sizeof report);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
        }
        if (got == 0) return -1;
        deliver_report(node, report, (size_t)got);
    }
}

static void deliver(Node *node, const struct input_event *events, size_t count) {
    for (KREvdevShare *client = node->clients; client != NULL; client = client->next) {
        client->events(client->context, events, count);
    }
}

/* The node is gone: later opens of its path get a fresh node, and every client hears it once. */
static void end_node(Node *node, int error) {
    pthread_mutex_lock(&registry_lock);
    unlist(node);
    pthread_mutex_unlock(&registry_lock);
    pthread_mutex_lock(&node->lock);
    node->ended = true;
    for (KREvdevShare *client = node->clients; client != NULL; client = client->next) {
        client->ended(client->context, error);
    }
    pthread_mutex_unlock(&node->lock);
}

/* Reads what the node holds. 0 then, else the end: an error number, or -1 at end of file. */
static int read_available(Node *node) {
    unsigned char buffer[64 * sizeof(struct input_event)];
    for (;;) {
        memcpy(buffer, node->partial, node->partialLength);
        const size_t asked = sizeof buffer - node->partialLength;
        ssize_t got = read(node->fd, buffer + node->partialLength, asked);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
        }
        if (got == 0) return -1;
        size_t available = node->partialLength + (size_t)got;
        size_t whole = available - available % sizeof(struct input_event);
        node->partialLength = available - whole;
        memcpy(node->partial, buffer + whole, node->partialLength);
        if (whole == 0) continue;
        struct input_event events[64];
        memcpy(events, buffer, whole);
        pthread_mutex_lock(&node->lock);
        deliver(node, events, whole / sizeof(struct input_event));
        pthread_mutex_unlock(&node->lock);
        /* evdev hands over all it holds, up to the buffer: a shorter read left the queue empty, and
         * what comes later wakes the poll. Saves a read that would only say EAGAIN per report. */
        if ((size_t)got < asked) return 0;
    }
}

static void *read_loop(void *argument) {
    Node *node = argument;
    /* Named for top and profilers: the thread every remote event passes through. */
    pthread_setname_np(pthread_self(), "kr-input");
    struct pollfd fds[2] = {{.fd = node->fd, .events = POLLIN}, {.fd = node->wake, .events = POLLIN}};
    if (node->reports && node->enableLength > 0) {
        /* The remote may answer slowly (or, through a driver that waits on its peer, not at all for a
         * while): this thread waits, no caller does. Without the answer it may simply stay silent. */
        (void)calls.ioctl(node->fd, HIDIOCSFEATURE(node->enableLength), node->enable);
    }
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            end_node(node, errno);
            return NULL;
        }
        if (fds[1].revents != 0) return NULL;   /* the last client left */
        if (fds[0].revents & POLLIN) {
            int end = node->reports ? read_reports(node) : read_available(node);
            if (end != 0) {
                end_node(node, end < 0 ? 0 : end);
                return NULL;
            }
        } else if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            /* A hang-up stays readable forever: polling on would spin. */
            end_node(node, ENODEV);
            return NULL;
        }
    }
}

static void free_node(Node *node) {
    if (node->wake >= 0) close(node->wake);
    if (node->fd >= 0) close(node->fd);
    pthread_mutex_destroy(&node->lock);
    free(node);
}

static Node *find(const char *path) {
    for (Node *node = nodes; node != NULL; node = node->next) {
        if (strcmp(node->path, path) == 0) return node;
    }
    return NULL;
}

/* A hidraw node is opened for writing too where allowed: some drivers want it for feature reports. */
static int open_node(const char *path, bool reports) {
    if (!reports) return calls.open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int fd = calls.open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        fd = calls.open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    return fd;
}

static int open_share(const char *path, KREvdevShare *client, const unsigned char *enable, size_t enableLength,
                      KREvdevShare **share);

int KREvdevShareOpen(const char *path, bool exclusive, KREvdevShareEventsFunction events,
                     KREvdevShareEndedFunction ended, void *context, KREvdevShare **share) {
    if (path == NULL || events == NULL || ended == NULL || share == NULL) return EINVAL;
    *share = NULL;
    KREvdevShare *client = calloc(1, sizeof *client);
    if (client == NULL) return ENOMEM;
    client->exclusive = exclusive;
    client->events = events;
    client->ended = ended;
    client->context = context;
    return open_share(path, client, NULL, 0, share);
}

int KRReportShareOpen(const char *path, const unsigned char *enable, size_t enableLength,
                      KRReportShareReportFunction report, KREvdevShareEndedFunction ended, void *context,
                      KREvdevShare **share) {
    if (path == NULL || report == NULL || ended == NULL || share == NULL) return EINVAL;
    if (enableLength > sizeof ((Node *)NULL)->enable || (enableLength > 0 && enable == NULL)) return EINVAL;
    *share = NULL;
    KREvdevShare *client = calloc(1, sizeof *client);
    if (client == NULL) return ENOMEM;
    client->report = report;
    client->ended = ended;
    client->context = context;
    return open_share(path, client, enable, enableLength, share);
}

/* Takes `client` (freed on failure) onto the node of `path`, opening it when no client has it. */
static int open_share(const char *path, KREvdevShare *client, const unsigned char *enable, size_t enableLength,
                      KREvdevShare **share) {
    const bool reports = client->report != NULL;
    const bool exclusive = client->exclusive;
    if (strlen(path) >= sizeof ((Node *)NULL)->path) {
        free(client);
        return ENAMETOOLONG;
    }

    pthread_mutex_lock(&registry_lock);
    Node *node = find(path);
    if (node != NULL && node->reports != reports) {
        pthread_mutex_unlock(&registry_lock);
        free(client);
        return EINVAL;
    }
    bool created = node == NULL;
    if (created) {
        node = calloc(1, sizeof *node);
        if (node == NULL) {
            pthread_mutex_unlock(&registry_lock);
            free(client);
            return ENOMEM;
        }
        snprintf(node->path, sizeof node->path, "%s", path);
        pthread_mutex_init(&node->lock, NULL);
        node->wake = -1;
        node->reports = reports;
        if (enableLength > 0) memcpy(node->enable, enable, enableLength);
        node->enableLength = enableLength;
        node->fd = open_node(path, reports);
        int error = node->fd < 0 ? errno : 0;
        if (error == 0) {
            node->wake = eventfd(0, EFD_CLOEXEC);
            if (node->wake < 0) error = errno;
        }
        if (error != 0) {
            pthread_mutex_unlock(&registry_lock);
            free_node(node);
            free(client);
            return error;
        }
    }

    pthread_mutex_lock(&node->lock);
    int error = exclusive && node->exclusiveCount == 0 ? grab(node, 1) : 0;
    if (error == 0) {
        if (exclusive) node->exclusiveCount++;
        client->node = node;
        /* Appended, so clients hear each batch in the order they came. */
        KREvdevShare **link = &node->clients;
        while (*link != NULL) link = &(*link)->next;
        *link = client;
        node->clientCount++;
    }
    pthread_mutex_unlock(&node->lock);

    if (error == 0 && created) {
        node->listed = true;
        node->next = nodes;
        nodes = node;
        error = pthread_create(&node->thread, NULL, read_loop, node);
        if (error != 0) {
            unlist(node);
            if (exclusive) grab(node, 0);
        }
    }
    pthread_mutex_unlock(&registry_lock);
    if (error != 0) {
        if (created) free_node(node);
        free(client);
        return error;
    }
    *share = client;
    return 0;
}

int KREvdevShareIoctl(KREvdevShare *share, unsigned long request, void *argument) {
    if (share == NULL) return EINVAL;
    return calls.ioctl(share->node->fd, request, argument) >= 0 ? 0 : errno;
}

void KREvdevShareClose(KREvdevShare *share) {
    if (share == NULL) return;
    Node *node = share->node;
    pthread_mutex_lock(&registry_lock);
    pthread_mutex_lock(&node->lock);   /* waits for a delivery under way */
    for (KREvdevShare **link = &node->clients; *link != NULL; link = &(*link)->next) {
        if (*link == share) {
            *link = share->next;
            break;
        }
    }
    if (share->exclusive && --node->exclusiveCount == 0 && !node->ended) grab(node, 0);
    pthread_mutex_unlock(&node->lock);
    bool last = --node->clientCount == 0;
    if (last) unlist(node);
    pthread_mutex_unlock(&registry_lock);
    free(share);
    if (!last) return;
    uint64_t one = 1;
    while (write(node->wake, &one, sizeof one) < 0 && errno == EINTR) {
    }
    pthread_join(node->thread, NULL);
    free_node(node);
}

static const KREvdevShareFunctions process_functions = {KREvdevShareOpen, KREvdevShareIoctl, KREvdevShareClose};

const KREvdevShareFunctions *KREvdevShareProcessFunctions(void) { return &process_functions; }

static const KRReportShareFunctions report_functions = {KRReportShareOpen, KREvdevShareClose};

const KRReportShareFunctions *KRReportShareProcessFunctions(void) { return &report_functions; }
