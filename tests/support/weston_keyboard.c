// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

/* A keyboard for a headless Weston, loaded with --modules. The headless backend has no input
 * devices, so this module adds a seat with a keyboard (the compositor's default keymap) and, each
 * time the compositor receives SIGUSR1, presses and releases Escape on it. The key reaches the
 * surface the shell gave keyboard focus, through the same path as a key from a real keyboard. */

#include <libweston/libweston.h>
#include <weston.h>

#include <linux/input-event-codes.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <wayland-server-core.h>

/* Exported by libweston for its backends, but not declared in its installed headers. */
void weston_seat_init(struct weston_seat *seat, struct weston_compositor *compositor,
                      const char *seat_name);
int weston_seat_init_keyboard(struct weston_seat *seat, struct xkb_keymap *keymap);
void weston_seat_release(struct weston_seat *seat);
void notify_key(struct weston_seat *seat, const struct timespec *time, uint32_t key,
                enum wl_keyboard_key_state state, enum weston_key_state_update update_state);

struct headless_keyboard
{
    struct weston_seat seat;
    struct wl_event_source *signal_source;
    struct wl_listener destroy_listener;
};

static void press(struct weston_seat *seat, uint32_t key)
{
    struct timespec now;
    weston_compositor_get_time(&now);
    notify_key(seat, &now, key, WL_KEYBOARD_KEY_STATE_PRESSED, STATE_UPDATE_AUTOMATIC);
    weston_compositor_get_time(&now);
    notify_key(seat, &now, key, WL_KEYBOARD_KEY_STATE_RELEASED, STATE_UPDATE_AUTOMATIC);
}

static int on_signal(int signal_number, void *data)
{
    struct headless_keyboard *keyboard = data;
    struct weston_keyboard *device = weston_seat_get_keyboard(&keyboard->seat);
    (void)signal_number;
    if (!device->focus) {
        weston_log("headless keyboard: no surface has the keyboard focus, no key sent\n");
        return 0;
    }
    weston_log("headless keyboard: Escape pressed and released\n");
    press(&keyboard->seat, KEY_ESC);
    return 0;
}

static void on_destroy(struct wl_listener *listener, void *data)
{
    struct headless_keyboard *keyboard = wl_container_of(listener, keyboard, destroy_listener);
    (void)data;
    wl_event_source_remove(keyboard->signal_source);
    weston_seat_release(&keyboard->seat);
    free(keyboard);
}

WL_EXPORT int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[])
{
    struct headless_keyboard *keyboard = calloc(1, sizeof *keyboard);
    (void)argc;
    (void)argv;
    if (!keyboard)
        return -1;
    weston_seat_init(&keyboard->seat, compositor, "headless-keyboard");
    if (weston_seat_init_keyboard(&keyboard->seat, NULL) < 0) {
        weston_seat_release(&keyboard->seat);
        free(keyboard);
        return -1;
    }
    keyboard->signal_source = wl_event_loop_add_signal(
        wl_display_get_event_loop(compositor->wl_display), SIGUSR1, on_signal, keyboard);
    if (!keyboard->signal_source) {
        weston_seat_release(&keyboard->seat);
        free(keyboard);
        return -1;
    }
    weston_compositor_add_destroy_listener_once(compositor, &keyboard->destroy_listener,
                                                on_destroy);
    return 0;
}
