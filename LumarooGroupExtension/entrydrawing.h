#pragma once

#include <QByteArray>
#include <QImage>

#include <functional>
#include <optional>

#include "platform/widgetkit/drawingprocess.h"

// The running widget has its entries drawn by a short-lived process of its own program
// (`lumaroo-widget draw`): the photo is decoded and the caption laid out there, so the
// widget that stays on the desktop for weeks holds neither decoders' nor the text stack's
// memory, and a photo that crashes a decoder costs one picture, not the widget.

// The drawing program's side: a request (see platform::DrawRequest, its entry encoded
// by encodeTimelineEntry) in, the picture out; nothing for a request that is not sound.
std::optional<QByteArray> drawRequestedEntry(const QByteArray &request);

using EntryDrawer =
    std::function<void(const platform::DrawRequest &request, std::function<void(QImage)> done)>;

// The host's side (platform::WidgetHostOptions::drawElsewhere): runs `command` for each
// entry. When it gives no picture, it runs once more with "DefaultImage" in place of the
// photo, and when that fails too, gives "DefaultImage" without the caption, drawn in this
// process by Qt alone (no photo decoder, no text layout).
EntryDrawer drawEntriesWith(platform::DrawingProcess::Command command);
