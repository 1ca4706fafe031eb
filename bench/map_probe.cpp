// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

// Starts a program on the X display and measures, from exec:
//   map_ms    until it maps its first top-level window (seen through the root window's
//             SubstructureNotify events as the X server performs the map; a window counts when its
//             _NET_WM_PID names the child),
//   paint_ms  until that window's first frame is on the screen: its top-left pixel, black before
//             (the server must run with -br, a black root window), takes another colour,
// and at each of the two moments the program's peak resident memory (VmHWM, KiB) and the
// processor time its threads have used (which varies less than wall time on a busy machine), and
// the peak memory again 2 s after the map, the window left idle:
// "map_ms=… hwm_kib=… cpu_ms=… paint_ms=… paint_hwm_kib=… paint_cpu_ms=… idle_hwm_kib=…". Then it
// ends the program.

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long peak_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Nanoseconds on a processor, summed over the process's threads (the first field of schedstat).
double cpu_ms(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    struct Close
    {
        void operator()(DIR *dir) const { closedir(dir); }
    };
    std::unique_ptr<DIR, Close> dir(opendir(tasks.c_str()));
    if (!dir)
        return -1;
    double total = 0;
    while (const dirent *entry = readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
        double ns = 0;
        if (stat >> ns)
            total += ns;
    }
    return total / 1e6;
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const auto cookie = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

long window_pid(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t pid_atom)
{
    const auto cookie = xcb_get_property(connection, 0, window, pid_atom, XCB_ATOM_CARDINAL, 0, 1);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) != 4)
        return -1;
    return *static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
}

// The window's top-left pixel, or -1 when it cannot be read.
long corner_pixel(xcb_connection_t *connection, xcb_window_t window)
{
    const auto cookie =
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, 1, 1, ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(connection, cookie, nullptr), &std::free);
    if (!reply || xcb_get_image_data_length(reply.get()) < 3)
        return -1;
    const std::uint8_t *data = xcb_get_image_data(reply.get());
    return long(data[0]) | long(data[1]) << 8 | long(data[2]) << 16;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    int screen_number = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "map_probe: cannot open the X display\n");
        return 2;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (auto *error = xcb_request_check(
            connection,
            xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask))) {
        std::free(error);
        std::fprintf(stderr, "map_probe: cannot watch the root window\n");
        return 2;
    }
    const xcb_atom_t pid_atom = atom(connection, "_NET_WM_PID");

    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }

    const auto deadline = start + std::chrono::seconds(20);
    pollfd watched{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (Clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "map_probe: %s ended before showing a window\n", argv[1]);
            return 1;
        }
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            const bool candidate = mapped && map->event == root && !map->override_redirect;
            const xcb_window_t window = candidate ? map->window : 0;
            std::free(event);
            if (!candidate)
                continue;
            const auto at = Clock::now();
            const long kib = peak_kib(pid);
            const double cpu = cpu_ms(pid);
            if (window_pid(connection, window, pid_atom) != pid)
                continue;
            const double ms = std::chrono::duration<double, std::milli>(at - start).count();
            // Polled every millisecond: a tighter loop would take processor time from the program.
            double paint_ms = -1, paint_cpu = -1;
            long paint_kib = -1;
            while (Clock::now() < deadline) {
                const long pixel = corner_pixel(connection, window);
                if (pixel < 0)
                    break;
                if (pixel != 0) {
                    const auto painted = Clock::now();
                    paint_kib = peak_kib(pid);
                    paint_cpu = cpu_ms(pid);
                    paint_ms = std::chrono::duration<double, std::milli>(painted - start).count();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::this_thread::sleep_until(at + std::chrono::seconds(2));
            const long idle_kib = peak_kib(pid);
            std::printf("map_ms=%.3f hwm_kib=%ld cpu_ms=%.3f paint_ms=%.3f paint_hwm_kib=%ld "
                        "paint_cpu_ms=%.3f idle_hwm_kib=%ld\n",
                        ms, kib, cpu, paint_ms, paint_kib, paint_cpu, idle_kib);
            stop(pid);
            xcb_disconnect(connection);
            return 0;
        }
        if (xcb_connection_has_error(connection))
            break;
        poll(&watched, 1, 50);
    }
    std::fprintf(stderr, "map_probe: no window from %s\n", argv[1]);
    stop(pid);
    xcb_disconnect(connection);
    return 1;
}
