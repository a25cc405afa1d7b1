/*
 * Stateless integer geometry: LayerSurface uses the computed output size as the bounds its margins
 * are clamped to.
 */
#include "platform/widgetkit/layerplacement.h"

#include <algorithm>

namespace platform {

QSize logicalOutputSize(QSize modePixels, int scale, int transform)
{
    const bool turned = transform % 2 == 1; // 90, 270 and their flipped forms
    const QSize pixels = turned ? modePixels.transposed() : modePixels;
    // Keeps the divisor at 1 or more: 1920x1080 with transform 1 and scale 2 gives 540x960.
    const int s = std::max(1, scale);
    return {pixels.width() / s, pixels.height() / s};
}

QPoint layerMargins(QPoint place, QSize size, const QRect &output)
{
    // With a span of 1920, length 300 turns offset 1800 into 1620; length 2000 gives -80, which
    // the outer max lifts to 0.
    const auto along = [](int at, int length, int start, int span) {
        const int offset = at - start;
        // Less than the output's span left for the surface: its start shows.
        return std::max(0, std::min(offset, span - length));
    };
    return {along(place.x(), size.width(), output.x(), output.width()),
            along(place.y(), size.height(), output.y(), output.height())};
}

int layerBufferScale(const QList<int> &scales, int fallback)
{
    const int largest = scales.isEmpty() ? fallback : *std::max_element(scales.begin(), scales.end());
    return std::max(1, largest);
}

} // namespace platform
