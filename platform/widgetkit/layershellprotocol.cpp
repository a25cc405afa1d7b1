// wayland-scanner's C glue for the layer-shell and relative-pointer protocols, built as C++:
// the headers first, so that the interfaces it defines have external linkage.
#include "layer-shell-client-protocol.h"
#include "relative-pointer-client-protocol.h"

// get_popup names xdg-shell's popup, which the widget never makes: an interface of that
// name without requests satisfies the glue.
extern "C" const struct wl_interface xdg_popup_interface;
const struct wl_interface xdg_popup_interface = {"xdg_popup", 1, 0, nullptr, 0, nullptr};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"
#pragma GCC diagnostic ignored "-Wattributes"
#endif
#include "layer-shell-protocol.c"
#include "relative-pointer-protocol.c"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
