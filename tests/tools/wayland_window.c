/* A tiny Wayland client for the compositor tests: one xdg toplevel with the app id and title it
 * is given, drawn once, open until the compositor closes it or goes away.
 * Usage: kr-wayland-window APP_ID TITLE */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

/* Bound by `global` during the first roundtrip; one that the compositor does not offer stays null,
   which `main` checks. */
static struct wl_compositor *compositor;
static struct wl_shm *shm;
static struct xdg_wm_base *wm_base;
static struct wl_surface *surface;
static int running = 1;

enum { width = 64, height = 64 };

/* Makes a grey buffer in an anonymous memory file shared with the compositor. Each row takes 64 *
   4 = 256 bytes, so the whole buffer is 256 * 64 = 16384 bytes. */
static struct wl_buffer *make_buffer(void) {
    const int stride = width * 4, size = stride * height;
    int fd = memfd_create("kr-wayland-window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) return NULL;
    unsigned char *pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) return NULL;
    memset(pixels, 0x80, size);
    /* Only this mapping goes; the pixels stay in the memory file, which is what the compositor
       reads. */
    munmap(pixels, size);
    struct wl_shm_pool *pool = wl_shm_create_pool(shm, fd, size);
    struct wl_buffer *buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    /* The buffer keeps the pool's memory alive, and the library duplicates the descriptor for
       sending, so both can be let go here. */
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

static void ping(void *data, struct xdg_wm_base *base, uint32_t serial) {
    (void)data;
    /* The reply must carry the ping's serial; a client that stays silent may be treated as hung. */
    xdg_wm_base_pong(base, serial);
}
static const struct xdg_wm_base_listener wm_base_listener = {ping};

static void surface_configure(void *data, struct xdg_surface *xdg_surface, uint32_t serial) {
    (void)data;
    /* xdg-shell wants the configure acknowledged before the commit that answers it, and no buffer
       attached before the first configure. */
    xdg_surface_ack_configure(xdg_surface, serial);
    wl_surface_attach(surface, make_buffer(), 0, 0);
    wl_surface_commit(surface);
}
static const struct xdg_surface_listener surface_listener = {surface_configure};

/* The suggested size is ignored, so the window stays 64 by 64. */
static void toplevel_configure(void *data, struct xdg_toplevel *toplevel, int32_t w, int32_t h,
                               struct wl_array *states) {
    (void)data, (void)toplevel, (void)w, (void)h, (void)states;
}
static void toplevel_close(void *data, struct xdg_toplevel *toplevel) {
    (void)data, (void)toplevel;
    running = 0;
}
static const struct xdg_toplevel_listener toplevel_listener = {toplevel_configure, toplevel_close};

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface, uint32_t version) {
    (void)data, (void)version;
    /* Binding version 1 keeps events added in later versions, for which the listeners here have no
       handler, from being sent. */
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 1);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
        wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
}
static void global_remove(void *data, struct wl_registry *registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener registry_listener = {global, global_remove};

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s APP_ID TITLE\n", argv[0]);
        return 2;
    }
    struct wl_display *display = wl_display_connect(NULL);
    if (display == NULL) {
        fprintf(stderr, "kr-wayland-window: no compositor\n");
        return 1;
    }
    wl_registry_add_listener(wl_display_get_registry(display), &registry_listener, NULL);
    /* Waits until the compositor has announced its globals, so the null checks below see the final
       answer. */
    wl_display_roundtrip(display);
    if (compositor == NULL || shm == NULL || wm_base == NULL) {
        fprintf(stderr, "kr-wayland-window: the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(wm_base, &wm_base_listener, NULL);
    surface = wl_compositor_create_surface(compositor);
    struct xdg_surface *xdg_surface = xdg_wm_base_get_xdg_surface(wm_base, surface);
    xdg_surface_add_listener(xdg_surface, &surface_listener, NULL);
    struct xdg_toplevel *toplevel = xdg_surface_get_toplevel(xdg_surface);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, NULL);
    xdg_toplevel_set_app_id(toplevel, argv[1]);
    xdg_toplevel_set_title(toplevel, argv[2]);
    /* This commit carries no buffer: it asks for the first configure, and `surface_configure` then
       draws the window. */
    wl_surface_commit(surface);
    /* Dispatch blocks until events arrive and runs the listeners. It returns -1 once the
       connection fails, so a vanished compositor ends the loop just as a close request does. */
    while (running && wl_display_dispatch(display) != -1) {
    }
    wl_display_disconnect(display);
    return 0;
}
