// wayland-scanner's C glue for the virtual-pointer protocol, built as C++: the header first,
// so that the interfaces it defines have external linkage.
#include "virtual-pointer-client-protocol.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wattributes"
#endif
#include "virtual-pointer-protocol.c"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
