#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace platform {

// An output's size in layout points: its mode's pixels, turned as the output is turned
// (wl_output transforms 1, 3, 5 and 7 swap width and height), divided by its scale.
QSize logicalOutputSize(QSize modePixels, int scale, int transform);

// The left and top margins that put a surface of `size` anchored at an output's top-left
// corner at the layout point `place`, the output lying at `output` in the layout. The
// surface is kept inside the output; one larger than the output keeps its top-left corner
// in view. Margins are counted from the output's edges, not from what panels reserve.
QPoint layerMargins(QPoint place, QSize size, const QRect &output);

// The buffer scale for a surface on the outputs of `scales` (those it is on; empty: not
// known yet, then `fallback`): the largest, so that it is sharp on each; never below 1.
int layerBufferScale(const QList<int> &scales, int fallback);

} // namespace platform
