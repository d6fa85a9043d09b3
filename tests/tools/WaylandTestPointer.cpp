// A pointer for wlroots compositors that have no input device of their own
// (sway's headless backend): one virtual pointer, held for the tool's whole
// life, driven by commands on standard input. A pointer made and dropped for
// each command makes the seat lose and regain its pointer, which crashes
// wlroots 0.15 while XWayland runs.
//
// usage: wayland-test-pointer WIDTH HEIGHT   (the output layout's size)
// Commands, one per line, each answered "ok" once the compositor has it:
//   move X Y      absolute position in layout pixels
//   down B / up B / click B   button 1 left, 2 middle, 3 right
// Anything else is answered "error ...".

#include <wayland-client.h>

#include "virtual-pointer-v1-client-protocol.h"
// The interface tables wayland-scanner wrote, in this translation unit.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wpedantic"
// Hidden visibility means nothing in one translation unit.
#pragma GCC diagnostic ignored "-Wattributes"
#include "virtual-pointer-v1-protocol.c"
#pragma GCC diagnostic pop

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

wl_seat *seat = nullptr;
zwlr_virtual_pointer_manager_v1 *manager = nullptr;

void global(void *, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void globalRemove(void *, wl_registry *, uint32_t) { }

const wl_registry_listener registryListener = { global, globalRemove };

uint32_t nowMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// Linux input codes: BTN_LEFT, BTN_RIGHT, BTN_MIDDLE.
uint32_t buttonCode(int button)
{
    switch (button) {
    case 1:
        return 0x110;
    case 2:
        return 0x112;
    case 3:
        return 0x111;
    default:
        return 0;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: wayland-test-pointer WIDTH HEIGHT\n");
        return 2;
    }
    const uint32_t width = uint32_t(std::strtoul(argv[1], nullptr, 10));
    const uint32_t height = uint32_t(std::strtoul(argv[2], nullptr, 10));
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::perror("wayland-test-pointer: cannot connect to the compositor");
        return 1;
    }
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!manager) {
        std::fprintf(stderr, "wayland-test-pointer: the compositor offers no virtual pointer\n");
        return 1;
    }
    zwlr_virtual_pointer_v1 *pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);

    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        char verb[32] = {};
        int a = 0;
        int b = 0;
        const int fields = std::sscanf(line, "%31s %d %d", verb, &a, &b);
        bool ok = true;
        if (fields == 3 && std::strcmp(verb, "move") == 0 && a >= 0 && b >= 0 && uint32_t(a) <= width
            && uint32_t(b) <= height) {
            zwlr_virtual_pointer_v1_motion_absolute(pointer, nowMs(), uint32_t(a), uint32_t(b), width, height);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (fields == 2 && buttonCode(a) != 0
            && (std::strcmp(verb, "down") == 0 || std::strcmp(verb, "up") == 0 || std::strcmp(verb, "click") == 0)) {
            const bool click = std::strcmp(verb, "click") == 0;
            if (click || std::strcmp(verb, "down") == 0) {
                zwlr_virtual_pointer_v1_button(pointer, nowMs(), buttonCode(a), WL_POINTER_BUTTON_STATE_PRESSED);
                zwlr_virtual_pointer_v1_frame(pointer);
            }
            if (click) {
                // Apart in time, as a hand would, or a toolkit may drop the press.
                wl_display_roundtrip(display);
                timespec pause { 0, 40 * 1000000 };
                nanosleep(&pause, nullptr);
            }
            if (click || std::strcmp(verb, "up") == 0) {
                zwlr_virtual_pointer_v1_button(pointer, nowMs(), buttonCode(a), WL_POINTER_BUTTON_STATE_RELEASED);
                zwlr_virtual_pointer_v1_frame(pointer);
            }
        } else {
            ok = false;
        }
        if (wl_display_roundtrip(display) < 0) {
            std::fprintf(stderr, "wayland-test-pointer: the compositor went away\n");
            return 1;
        }
        std::printf(ok ? "ok\n" : "error unknown command\n");
        std::fflush(stdout);
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
