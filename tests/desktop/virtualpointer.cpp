// A pointer for a headless wlroots compositor, which has none: without one no client hears
// of a pointer, and sway's `seat … cursor set` moves the cursor without telling the surface
// under it. Reads commands, one a line, until its input ends:
//   move X Y WIDTH HEIGHT   to the layout point X,Y of a layout WIDTH x HEIGHT points large
//   press N | release N     a button (evdev code: 272 left, 273 right)
// Usage: lumaroo-virtual-pointer   (WAYLAND_DISPLAY names the compositor); prints "ready",
// then "ok" after each command the compositor has received.
#include <wayland-client.h>

#include "virtual-pointer-client-protocol.h"

#include <cstdio>
#include <cstring>
#include <ctime>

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
void globalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener kListener = {global, globalRemove};

uint32_t nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint32_t(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

} // namespace

int main()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "lumaroo-virtual-pointer: no Wayland display\n");
        return 1;
    }
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kListener, nullptr);
    wl_display_roundtrip(display);
    if (!manager) {
        std::fprintf(stderr, "lumaroo-virtual-pointer: the compositor offers no virtual pointers\n");
        return 1;
    }
    zwlr_virtual_pointer_v1 *pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof(line), stdin)) {
        unsigned x = 0, y = 0, width = 0, height = 0, button = 0;
        if (std::sscanf(line, "move %u %u %u %u", &x, &y, &width, &height) == 4) {
            zwlr_virtual_pointer_v1_motion_absolute(pointer, nowMs(), x, y, width, height);
        } else if (std::sscanf(line, "press %u", &button) == 1) {
            zwlr_virtual_pointer_v1_button(pointer, nowMs(), button, WL_POINTER_BUTTON_STATE_PRESSED);
        } else if (std::sscanf(line, "release %u", &button) == 1) {
            zwlr_virtual_pointer_v1_button(pointer, nowMs(), button, WL_POINTER_BUTTON_STATE_RELEASED);
        } else {
            std::fprintf(stderr, "lumaroo-virtual-pointer: not a command: %s", line);
            continue;
        }
        zwlr_virtual_pointer_v1_frame(pointer);
        if (wl_display_roundtrip(display) < 0)
            return 1;
        std::printf("ok\n");
        std::fflush(stdout);
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
