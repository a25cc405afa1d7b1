#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>

#include "platform/widgetkit/sessionplatform.h"

namespace platform {

class WidgetHost;

// The widget as a layer surface of its own on the compositor's bottom layer: below every
// window, on every workspace, never taking keyboard focus, anchored at the top-left corner
// of the output with the widget's place as margins. A small Wayland client of its own,
// beside Qt (which runs the host, its menu and dialogs on XWayland): the host's own window
// is never shown; the host paints into shared-memory buffers instead, and the pointer's
// presses, moves and releases are handed to the host as Qt events at the place the
// surface is, so that dragging, double-clicks and the menu behave as on X11 and the place
// remembered is the surface's. Files dragged onto the surface from Wayland programs reach
// the host's drop handler, as a drop on its X11 window does. Main thread only.
class LayerSurface : public QObject {
    Q_OBJECT
public:
    // Connects to $WAYLAND_DISPLAY and reads what the compositor offers; null (and `error`
    // set) when there is no connection.
    static std::unique_ptr<LayerSurface> connectToCompositor(QString *error);
    ~LayerSurface() override;

    WaylandOffer offer() const;

    // Shows `host` from now on (the offer must include layer-shell). Call once, after the
    // QApplication exists; `host` must outlive this.
    bool show(WidgetHost *host, QString *error);

    // Where the surface is asked to be, in layout points (its output's origin plus margins).
    QPoint place() const;

    struct State; // the Wayland side, reached from libwayland's callbacks

signals:
    // The compositor went away or refused the surface: the widget cannot be shown.
    void lost(const QString &why);

private:
    LayerSurface();
    std::unique_ptr<State> d;
};

} // namespace platform
