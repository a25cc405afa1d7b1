#include "platform/widgetkit/layersurface.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyleHints>
#include <QTimer>

#include <wayland-client.h>

#include "layer-shell-client-protocol.h"
#include "relative-pointer-client-protocol.h"
#include "platform/widgetkit/desktopwindow.h"
#include "platform/widgetkit/layerplacement.h"
#include "platform/widgetkit/widgethost.h"
#include "platform/windowplacement.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <vector>

namespace platform {

namespace {

struct Output {
    wl_output *output = nullptr;
    uint32_t name = 0;
    QSize modePixels;
    int scale = 1;
    int transform = 0;
};

// A buffer lives until the compositor lets it go (or the connection ends).
struct Buffer {
    wl_buffer *buffer = nullptr;
    void *data = nullptr;
    size_t bytes = 0;
    std::vector<Buffer *> *owner = nullptr;

    ~Buffer()
    {
        wl_buffer_destroy(buffer);
        munmap(data, bytes);
        std::erase(*owner, this);
    }
};

// The pointer as the compositor reports it, handled once its events are read.
struct PointerInput {
    enum Kind { press, release, motion } kind;
    Qt::MouseButton button = Qt::NoButton;
    QPointF local;
    QPointF global;
    uint32_t time = 0;
};

constexpr const char *kUriList = "text/uri-list";

// What the compositor said of an offer: whether it comes as a list of URLs, and the action
// a drop of it would be (wl_data_device_manager's dnd_action).
struct OfferInfo {
    bool uriList = false;
    uint32_t action = 0;
};

// A dropped offer's URLs, read from a pipe as the dragging client writes them.
struct Incoming {
    wl_data_offer *offer = nullptr;
    uint32_t action = 0;
    int fd = -1;
    QSocketNotifier *notifier = nullptr;
    QByteArray bytes;

    ~Incoming()
    {
        delete notifier;
        if (fd >= 0)
            close(fd);
        if (offer)
            wl_data_offer_destroy(offer);
    }
};

Qt::MouseButton qtButton(uint32_t button)
{
    switch (button) {
    case BTN_LEFT:
        return Qt::LeftButton;
    case BTN_RIGHT:
        return Qt::RightButton;
    case BTN_MIDDLE:
        return Qt::MiddleButton;
    default:
        return Qt::NoButton;
    }
}

} // namespace

struct LayerSurface::State {
    LayerSurface *self = nullptr;
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    wl_compositor *compositor = nullptr;
    uint32_t compositorVersion = 0;
    wl_shm *shm = nullptr;
    wl_seat *seat = nullptr;
    wl_pointer *pointer = nullptr;
    zwp_relative_pointer_manager_v1 *relativeManager = nullptr;
    zwp_relative_pointer_v1 *relative = nullptr;
    zwlr_layer_shell_v1 *shell = nullptr;
    wl_data_device_manager *dataManager = nullptr;
    uint32_t dataManagerVersion = 0;
    wl_data_device *dataDevice = nullptr;
    std::vector<Output> outputs;
    WaylandOffer offer;

    wl_surface *surface = nullptr;
    zwlr_layer_surface_v1 *layer = nullptr;
    bool configured = false;
    std::vector<wl_output *> entered;

    QPointer<WidgetHost> host;
    QSocketNotifier *notifier = nullptr;
    QSize size;    // in points, as asked of the compositor
    QPoint margins;
    QPoint place;  // layout point of the surface's top-left corner
    int scale = 1; // the buffer's
    QImage canvas; // what the host painted last: it paints only what changed
    bool renderQueued = false;
    std::vector<Buffer *> buffers; // sent, not yet let go of

    QPointF pointerAt;
    // While a button is held: where the pointer is in the layout, from where it was pressed
    // and how far it moved since. Compositors differ in what a press's later positions are
    // relative to (sway: the surface where it was pressed; others: where it is now), so a
    // surface that moves while dragged counts its moves from the relative-pointer protocol.
    std::optional<QPointF> heldAt;
    Qt::MouseButtons held; // as the compositor reports them
    Qt::MouseButtons buttons;
    std::deque<PointerInput> input;
    bool inputQueued = false;
    uint32_t lastLeftPressTime = 0;
    QPointF lastLeftPressAt;
    bool lastPressWasDoubleClick = false;

    // While the host's menu shows: a clear surface over the whole output, above windows,
    // with a hole where the menu is. The menu is an XWayland popup whose pointer grab sees
    // no press on a Wayland surface; this takes such a press and closes the menu, as the
    // grab does on X11, so the press is not left to the menu's own event loop.
    wl_surface *catcher = nullptr;
    zwlr_layer_surface_v1 *catcherLayer = nullptr;
    wl_buffer *catcherBuffer = nullptr;
    QRect catcherHole;     // the menu, in layout points
    QPoint catcherOrigin;  // the layout point of the catcher's output
    wl_surface *pointerSurface = nullptr; // the surface of ours the pointer is over

    // Drops: the offers the compositor announced and not yet let go of, the one being
    // dragged over a surface of ours (if any), and the drops being read.
    std::map<wl_data_offer *, OfferInfo> offers;
    wl_data_offer *dragOffer = nullptr;
    bool dragAccepted = false;
    std::list<Incoming> incoming;

    ~State()
    {
        closeCatcher();
        delete notifier;
        incoming.clear();
        for (auto &[dataOffer, info] : offers)
            wl_data_offer_destroy(dataOffer);
        if (dataDevice) {
            if (dataManagerVersion >= 2)
                wl_data_device_release(dataDevice);
            else
                wl_data_device_destroy(dataDevice);
        }
        if (dataManager)
            wl_data_device_manager_destroy(dataManager);
        while (!buffers.empty())
            delete buffers.back();
        if (layer)
            zwlr_layer_surface_v1_destroy(layer);
        if (surface)
            wl_surface_destroy(surface);
        if (relative)
            zwp_relative_pointer_v1_destroy(relative);
        if (relativeManager)
            zwp_relative_pointer_manager_v1_destroy(relativeManager);
        if (pointer)
            wl_pointer_destroy(pointer);
        if (seat)
            wl_seat_destroy(seat);
        for (Output &o : outputs)
            wl_output_destroy(o.output);
        if (shell)
            zwlr_layer_shell_v1_destroy(shell);
        if (shm)
            wl_shm_destroy(shm);
        if (compositor)
            wl_compositor_destroy(compositor);
        if (registry)
            wl_registry_destroy(registry);
        if (display) {
            wl_display_flush(display);
            wl_display_disconnect(display);
        }
    }

    void flush() { wl_display_flush(display); }

    const Output *surfaceOutput() const
    {
        for (const Output &o : outputs)
            for (wl_output *e : entered)
                if (o.output == e)
                    return &o;
        return outputs.empty() ? nullptr : &outputs.front();
    }

    // The output the surface is on, in layout points: its origin as Qt (XWayland) sees the
    // screen at the widget's place, its size from the compositor.
    QRect outputRect(const QRect &widget) const
    {
        const QScreen *screen = screenFor(widget);
        QRect rect = screen ? screen->geometry() : QRect(0, 0, 0, 0);
        if (const Output *o = surfaceOutput(); o && o->modePixels.isValid())
            rect.setSize(logicalOutputSize(o->modePixels, o->scale, o->transform));
        return rect;
    }

    int wantedScale() const
    {
        QList<int> scales;
        for (const Output &o : outputs)
            for (wl_output *e : entered)
                if (o.output == e)
                    scales << o.scale;
        return layerBufferScale(scales, outputs.empty() ? 1 : outputs.front().scale);
    }

    void createSurface();
    void destroySurface();
    void openCatcher(const QRect &menu);
    void fillCatcher(uint32_t width, uint32_t height);
    void closeCatcher();
    void ensureDataDevice();
    void forgetOffer(wl_data_offer *gone);
    void receiveDrop(wl_data_offer *dropped);
    void readDrop(Incoming *drop);
    void applyPlace();
    void queueRender();
    void render();
    void queueInput(PointerInput event);
    void handleInput();
    void readEvents();
    void fail(const QString &why);
};

namespace {

// --- listeners -------------------------------------------------------------------------

void outputGeometry(void *data, wl_output *output, int32_t, int32_t, int32_t, int32_t, int32_t,
                    const char *, const char *, int32_t transform)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    for (Output &o : d->outputs)
        if (o.output == output)
            o.transform = transform;
}
void outputMode(void *data, wl_output *output, uint32_t flags, int32_t width, int32_t height, int32_t)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    if (!(flags & WL_OUTPUT_MODE_CURRENT))
        return;
    for (Output &o : d->outputs)
        if (o.output == output)
            o.modePixels = QSize(width, height);
}
void outputDone(void *data, wl_output *)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    if (d->surface) {
        d->applyPlace();
        d->queueRender();
    }
}
void outputScale(void *data, wl_output *output, int32_t factor)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    for (Output &o : d->outputs)
        if (o.output == output)
            o.scale = factor;
}
const wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone, outputScale,
#ifdef WL_OUTPUT_NAME_SINCE_VERSION
                                            nullptr, nullptr
#endif
};

void pointerEnter(void *data, wl_pointer *, uint32_t, wl_surface *surface, wl_fixed_t x, wl_fixed_t y)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    d->pointerSurface = surface;
    if (surface == d->catcher)
        return;
    d->pointerAt = {wl_fixed_to_double(x), wl_fixed_to_double(y)};
}
void pointerLeave(void *data, wl_pointer *, uint32_t, wl_surface *surface)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    if (d->pointerSurface == surface)
        d->pointerSurface = nullptr;
    if (surface && surface == d->catcher)
        return;
    // A press whose release went elsewhere (to the menu, say) is over.
    d->held = {};
    d->heldAt.reset();
}
// Where the pointer is in the layout.
QPointF pointerGlobal(const LayerSurface::State *d)
{
    if (d->heldAt && d->relative)
        return *d->heldAt;
    return QPointF(d->place) + d->pointerAt;
}
void pointerMotion(void *data, wl_pointer *, uint32_t time, wl_fixed_t x, wl_fixed_t y)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    if (d->catcher && d->pointerSurface == d->catcher)
        return;
    d->pointerAt = {wl_fixed_to_double(x), wl_fixed_to_double(y)};
    const QPointF global = pointerGlobal(d);
    d->queueInput({PointerInput::motion, Qt::NoButton, global - QPointF(d->place), global, time});
}
void pointerButton(void *data, wl_pointer *, uint32_t, uint32_t time, uint32_t button, uint32_t state)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    const Qt::MouseButton which = qtButton(button);
    if (which == Qt::NoButton)
        return;
    const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
    if (d->catcher && d->pointerSurface == d->catcher) {
        // A press beside the menu closes it, and is not the widget's.
        if (pressed)
            QTimer::singleShot(0, d->self, [] {
                while (QWidget *popup = QApplication::activePopupWidget())
                    if (!popup->close())
                        break;
            });
        return;
    }
    if (pressed && !d->held)
        d->heldAt = QPointF(d->place) + d->pointerAt;
    const QPointF global = pointerGlobal(d);
    if (pressed)
        d->held |= which;
    else
        d->held &= ~which;
    if (!d->held)
        d->heldAt.reset();
    d->queueInput({pressed ? PointerInput::press : PointerInput::release, which, global - QPointF(d->place),
                   global, time});
}
void relativeMotion(void *data, zwp_relative_pointer_v1 *, uint32_t, uint32_t, wl_fixed_t dx, wl_fixed_t dy,
                    wl_fixed_t, wl_fixed_t)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    if (d->heldAt)
        *d->heldAt += QPointF(wl_fixed_to_double(dx), wl_fixed_to_double(dy));
}
const zwp_relative_pointer_v1_listener kRelativeListener = {relativeMotion};
void pointerAxis(void *, wl_pointer *, uint32_t, uint32_t, wl_fixed_t) {}
void pointerFrame(void *, wl_pointer *) {}
void pointerAxisSource(void *, wl_pointer *, uint32_t) {}
void pointerAxisStop(void *, wl_pointer *, uint32_t, uint32_t) {}
void pointerAxisDiscrete(void *, wl_pointer *, uint32_t, int32_t) {}
const wl_pointer_listener kPointerListener = {pointerEnter, pointerLeave, pointerMotion, pointerButton,
                                              pointerAxis, pointerFrame, pointerAxisSource,
                                              pointerAxisStop, pointerAxisDiscrete,
#ifdef WL_POINTER_AXIS_VALUE120_SINCE_VERSION
                                              nullptr
#endif
};

void seatCapabilities(void *data, wl_seat *seat, uint32_t capabilities)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    const bool has = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (has && !d->pointer) {
        d->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(d->pointer, &kPointerListener, d);
        if (d->relativeManager) {
            d->relative = zwp_relative_pointer_manager_v1_get_relative_pointer(d->relativeManager, d->pointer);
            zwp_relative_pointer_v1_add_listener(d->relative, &kRelativeListener, d);
        }
    } else if (!has && d->pointer) {
        if (d->relative)
            zwp_relative_pointer_v1_destroy(d->relative);
        d->relative = nullptr;
        wl_pointer_destroy(d->pointer);
        d->pointer = nullptr;
        d->held = {};
        d->heldAt.reset();
    }
}
void seatName(void *, wl_seat *, const char *) {}
const wl_seat_listener kSeatListener = {seatCapabilities, seatName};

// Offers: only file lists are taken, and only while dragged over the widget.
void offerOffer(void *data, wl_data_offer *offer, const char *mimeType)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    if (auto it = d->offers.find(offer); it != d->offers.end() && std::strcmp(mimeType, kUriList) == 0)
        it->second.uriList = true;
}
void offerSourceActions(void *, wl_data_offer *, uint32_t) {}
void offerAction(void *data, wl_data_offer *offer, uint32_t action)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    if (auto it = d->offers.find(offer); it != d->offers.end())
        it->second.action = action;
}
const wl_data_offer_listener kOfferListener = {offerOffer, offerSourceActions, offerAction};

void dataOffer(void *data, wl_data_device *, wl_data_offer *offer)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    d->offers[offer] = {};
    wl_data_offer_add_listener(offer, &kOfferListener, d);
}
void dataEnter(void *data, wl_data_device *, uint32_t serial, wl_surface *surface, wl_fixed_t, wl_fixed_t,
               wl_data_offer *offer)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    if (d->dragOffer && d->dragOffer != offer)
        d->forgetOffer(d->dragOffer);
    d->dragOffer = offer;
    d->dragAccepted = false;
    if (!offer)
        return; // a drag that carries no data (inside one program)
    const auto it = d->offers.find(offer);
    d->dragAccepted = surface && surface == d->surface && d->host && d->host->takesDrops() &&
                      it != d->offers.end() && it->second.uriList;
    // A copy, as on X11: the dragged files stay where they are.
    wl_data_offer_accept(offer, serial, d->dragAccepted ? kUriList : nullptr);
    if (d->dragAccepted && d->dataManagerVersion >= 3)
        wl_data_offer_set_actions(offer, WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY,
                                  WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY);
}
void dataLeave(void *data, wl_data_device *)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    if (d->dragOffer)
        d->forgetOffer(d->dragOffer);
    d->dragOffer = nullptr;
    d->dragAccepted = false;
}
void dataMotion(void *, wl_data_device *, uint32_t, wl_fixed_t, wl_fixed_t) {}
void dataDrop(void *data, wl_data_device *)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    wl_data_offer *offer = std::exchange(d->dragOffer, nullptr);
    const bool accepted = std::exchange(d->dragAccepted, false);
    if (!offer)
        return;
    if (accepted)
        d->receiveDrop(offer);
    else
        d->forgetOffer(offer);
}
void dataSelection(void *data, wl_data_device *, wl_data_offer *offer)
{
    // The clipboard's offer: the widget pastes nothing, so it is let go of at once.
    auto *d = static_cast<LayerSurface::State *>(data);
    if (offer)
        d->forgetOffer(offer);
}
const wl_data_device_listener kDataDeviceListener = {dataOffer, dataEnter, dataLeave, dataMotion, dataDrop,
                                                     dataSelection};

void registryGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface,
                    uint32_t version)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    const auto bind = [&](const wl_interface *kind, uint32_t most) {
        return wl_registry_bind(registry, name, kind, std::min(version, most));
    };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !d->compositor) {
        d->compositorVersion = std::min(version, 4u);
        d->compositor = static_cast<wl_compositor *>(bind(&wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !d->shm) {
        d->shm = static_cast<wl_shm *>(bind(&wl_shm_interface, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !d->seat) {
        d->seat = static_cast<wl_seat *>(bind(&wl_seat_interface, 5));
        wl_seat_add_listener(d->seat, &kSeatListener, d);
        d->ensureDataDevice();
    } else if (std::strcmp(interface, wl_data_device_manager_interface.name) == 0 && !d->dataManager) {
        d->dataManagerVersion = std::min(version, 3u);
        d->dataManager = static_cast<wl_data_device_manager *>(bind(&wl_data_device_manager_interface, 3));
        d->ensureDataDevice();
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        Output o;
        o.output = static_cast<wl_output *>(bind(&wl_output_interface, 3));
        o.name = name;
        d->outputs.push_back(o);
        wl_output_add_listener(o.output, &kOutputListener, d);
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 && !d->shell) {
        d->shell = static_cast<zwlr_layer_shell_v1 *>(bind(&zwlr_layer_shell_v1_interface, 1));
        d->offer.layerShell = true;
    } else if (std::strcmp(interface, zwp_relative_pointer_manager_v1_interface.name) == 0 && !d->relativeManager) {
        d->relativeManager = static_cast<zwp_relative_pointer_manager_v1 *>(
            bind(&zwp_relative_pointer_manager_v1_interface, 1));
    } else if (std::strcmp(interface, "org_kde_plasma_shell") == 0) {
        d->offer.kwin = true;
    }
}
void registryGlobalRemove(void *data, wl_registry *, uint32_t name)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    for (auto it = d->outputs.begin(); it != d->outputs.end(); ++it) {
        if (it->name != name)
            continue;
        std::erase(d->entered, it->output);
        wl_output_destroy(it->output);
        d->outputs.erase(it);
        break;
    }
}
const wl_registry_listener kRegistryListener = {registryGlobal, registryGlobalRemove};

void surfaceEnter(void *data, wl_surface *, wl_output *output)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    d->entered.push_back(output);
    d->queueRender();
}
void surfaceLeave(void *data, wl_surface *, wl_output *output)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    std::erase(d->entered, output);
    d->queueRender();
}
const wl_surface_listener kSurfaceListener = {surfaceEnter, surfaceLeave};

void layerConfigure(void *data, zwlr_layer_surface_v1 *layer, uint32_t serial, uint32_t, uint32_t)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    d->configured = true;
    d->queueRender();
}
void layerClosed(void *data, zwlr_layer_surface_v1 *)
{
    // The compositor let go of it (its output went away): a new one, on an output it picks.
    auto *d = static_cast<LayerSurface::State *>(data);
    QTimer::singleShot(0, d->self, [d] {
        d->destroySurface();
        d->createSurface();
    });
}
const zwlr_layer_surface_v1_listener kLayerListener = {layerConfigure, layerClosed};

void catcherConfigure(void *data, zwlr_layer_surface_v1 *layer, uint32_t serial, uint32_t width,
                      uint32_t height)
{
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    static_cast<LayerSurface::State *>(data)->fillCatcher(width, height);
}
void catcherClosed(void *data, zwlr_layer_surface_v1 *)
{
    auto *d = static_cast<LayerSurface::State *>(data);
    QTimer::singleShot(0, d->self, [d] { d->closeCatcher(); });
}
const zwlr_layer_surface_v1_listener kCatcherListener = {catcherConfigure, catcherClosed};

void bufferRelease(void *data, wl_buffer *)
{
    delete static_cast<Buffer *>(data);
}
const wl_buffer_listener kBufferListener = {bufferRelease};

} // namespace

// --- the surface -----------------------------------------------------------------------

void LayerSurface::State::createSurface()
{
    configured = false;
    entered.clear();
    surface = wl_compositor_create_surface(compositor);
    wl_surface_add_listener(surface, &kSurfaceListener, this);
    // No output named: the compositor puts it on the one in use, as it does new windows.
    layer = zwlr_layer_shell_v1_get_layer_surface(shell, surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM,
                                                  "lumaroo-widget");
    zwlr_layer_surface_v1_add_listener(layer, &kLayerListener, this);
    zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    // -1: margins count from the output's edges, whatever panels reserve; the widget's
    // place is a point of the layout, not of the free area.
    zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer, 0);
    size = {};
    margins = {-1, -1};
    applyPlace();
}

void LayerSurface::State::destroySurface()
{
    if (layer)
        zwlr_layer_surface_v1_destroy(layer);
    if (surface)
        wl_surface_destroy(surface);
    layer = nullptr;
    surface = nullptr;
    configured = false;
    entered.clear();
    canvas = QImage();
    flush();
}

// --- the menu's catcher ---------------------------------------------------------------

void LayerSurface::State::openCatcher(const QRect &menu)
{
    if (catcher || !shell || !compositor || !shm || !host)
        return;
    const Output *output = surfaceOutput();
    catcherOrigin = outputRect(QRect(host->pos(), host->size())).topLeft();
    catcherHole = menu;
    catcher = wl_compositor_create_surface(compositor);
    catcherLayer = zwlr_layer_shell_v1_get_layer_surface(shell, catcher, output ? output->output : nullptr,
                                                         ZWLR_LAYER_SHELL_V1_LAYER_TOP,
                                                         "lumaroo-widget-menu");
    zwlr_layer_surface_v1_add_listener(catcherLayer, &kCatcherListener, this);
    zwlr_layer_surface_v1_set_anchor(catcherLayer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                       ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                       ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                       ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(catcherLayer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(catcherLayer, 0);
    zwlr_layer_surface_v1_set_size(catcherLayer, 0, 0);
    wl_surface_commit(catcher);
    flush();
}

void LayerSurface::State::fillCatcher(uint32_t width, uint32_t height)
{
    if (!catcher || width == 0 || height == 0 || catcherBuffer)
        return;
    // All zero: wholly clear. Never written, so never touched in memory either.
    const int32_t stride = int32_t(width) * 4;
    const size_t bytes = size_t(stride) * height;
    const int fd = memfd_create("lumaroo-widget-menu", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) {
        if (fd >= 0)
            close(fd);
        return;
    }
    wl_shm_pool *pool = wl_shm_create_pool(shm, fd, int32_t(bytes));
    catcherBuffer = wl_shm_pool_create_buffer(pool, 0, int32_t(width), int32_t(height), stride,
                                              WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    // Presses on the menu itself reach the menu.
    wl_region *region = wl_compositor_create_region(compositor);
    wl_region_add(region, 0, 0, int32_t(width), int32_t(height));
    const QRect hole = catcherHole.translated(-catcherOrigin);
    wl_region_subtract(region, hole.x(), hole.y(), hole.width(), hole.height());
    wl_surface_set_input_region(catcher, region);
    wl_region_destroy(region);
    wl_surface_attach(catcher, catcherBuffer, 0, 0);
    wl_surface_damage(catcher, 0, 0, int32_t(width), int32_t(height));
    wl_surface_commit(catcher);
    flush();
}

void LayerSurface::State::closeCatcher()
{
    if (!catcher)
        return;
    if (pointerSurface == catcher)
        pointerSurface = nullptr;
    if (catcherLayer)
        zwlr_layer_surface_v1_destroy(catcherLayer);
    wl_surface_destroy(catcher);
    if (catcherBuffer)
        wl_buffer_destroy(catcherBuffer);
    catcher = nullptr;
    catcherLayer = nullptr;
    catcherBuffer = nullptr;
    flush();
}

// --- drops ----------------------------------------------------------------------------

void LayerSurface::State::ensureDataDevice()
{
    if (dataDevice || !dataManager || !seat)
        return;
    dataDevice = wl_data_device_manager_get_data_device(dataManager, seat);
    wl_data_device_add_listener(dataDevice, &kDataDeviceListener, this);
}

void LayerSurface::State::forgetOffer(wl_data_offer *gone)
{
    if (offers.erase(gone))
        wl_data_offer_destroy(gone);
}

// The dragging client writes the URLs into a pipe; they are read as they come, so that a
// slow client does not stop the widget.
void LayerSurface::State::receiveDrop(wl_data_offer *dropped)
{
    const auto it = offers.find(dropped);
    const uint32_t action = it != offers.end() ? it->second.action : 0;
    if (it != offers.end())
        offers.erase(it);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        wl_data_offer_destroy(dropped);
        return;
    }
    // Only this end: the other is the writer's, which may expect to block.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    wl_data_offer_receive(dropped, kUriList, fds[1]);
    flush();
    close(fds[1]);
    Incoming &drop = incoming.emplace_back();
    drop.offer = dropped;
    drop.action = action;
    drop.fd = fds[0];
    drop.notifier = new QSocketNotifier(drop.fd, QSocketNotifier::Read, self);
    QObject::connect(drop.notifier, &QSocketNotifier::activated, self, [this, at = &drop] { readDrop(at); });
}

void LayerSurface::State::readDrop(Incoming *drop)
{
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(drop->fd, chunk, sizeof(chunk));
        if (n > 0) {
            drop->bytes.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // more to come
        break; // the end, or the writer failed
    }
    // Finished only when it became a copy: finishing an offer without an action is an error.
    if (drop->action != 0 && dataManagerVersion >= 3)
        wl_data_offer_finish(drop->offer);
    QMimeData mime; // reads text/uri-list as a drop on a Qt window does
    mime.setData(QString::fromLatin1(kUriList), drop->bytes);
    const QList<QUrl> urls = mime.urls();
    // Not deleted in its own signal; let go of before its descriptor closes.
    drop->notifier->setEnabled(false);
    std::exchange(drop->notifier, nullptr)->deleteLater();
    incoming.remove_if([drop](const Incoming &i) { return &i == drop; });
    flush();
    if (host && !urls.isEmpty())
        host->drop(urls);
}

// The host's place and size, as the surface's margins and size.
void LayerSurface::State::applyPlace()
{
    if (!host || !layer)
        return;
    const QRect widget(host->pos(), host->size());
    const QRect output = outputRect(widget);
    const QPoint wanted = layerMargins(widget.topLeft(), widget.size(), output);
    bool changed = false;
    if (widget.size() != size) {
        size = widget.size();
        zwlr_layer_surface_v1_set_size(layer, uint32_t(size.width()), uint32_t(size.height()));
        changed = true;
    }
    if (wanted != margins) {
        margins = wanted;
        zwlr_layer_surface_v1_set_margin(layer, margins.y(), 0, 0, margins.x());
        changed = true;
    }
    place = output.topLeft() + margins;
    // Kept inside an output Qt does not know the size of: the host learns where it is.
    if (place != widget.topLeft())
        host->move(place);
    if (changed) {
        wl_surface_commit(surface);
        flush();
    }
}

void LayerSurface::State::queueRender()
{
    if (renderQueued)
        return;
    renderQueued = true;
    QTimer::singleShot(0, self, [this] {
        renderQueued = false;
        render();
    });
}

void LayerSurface::State::render()
{
    if (!host || !layer || !configured || !size.isValid())
        return;
    const int s = wantedScale();
    if (s != scale) {
        scale = s;
        host->setPaintScale(s); // asks for a sharper picture, and then paints again
    }
    const QSize pixels = size * scale;
    if (canvas.size() != pixels) {
        canvas = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::black);
    }
    canvas.setDevicePixelRatio(scale);
    host->render(&canvas, QPoint(), QRegion(), QWidget::RenderFlags());

    const int stride = pixels.width() * 4;
    const size_t bytes = size_t(stride) * size_t(pixels.height());
    const int fd = memfd_create("lumaroo-widget", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) {
        if (fd >= 0)
            close(fd);
        return;
    }
    void *data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        close(fd);
        return;
    }
    {
        // ARGB8888 in the machine's byte order is Qt's premultiplied ARGB32.
        QImage target(static_cast<uchar *>(data), pixels.width(), pixels.height(), stride,
                      QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(scale);
        target.fill(Qt::transparent);
        QPainter painter(&target);
        painter.drawImage(QPointF(0, 0), canvas);
        // Round corners, as the editor's previews draw the widget.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        const QRectF bounds(QPointF(0, 0), QSizeF(size));
        QPainterPath outside;
        outside.setFillRule(Qt::OddEvenFill);
        outside.addRect(bounds);
        outside.addRoundedRect(bounds, kWidgetCornerRadius, kWidgetCornerRadius);
        painter.fillPath(outside, Qt::black);
    }
    wl_shm_pool *pool = wl_shm_create_pool(shm, fd, int32_t(bytes));
    auto *buffer = new Buffer{wl_shm_pool_create_buffer(pool, 0, pixels.width(), pixels.height(), stride,
                                                        WL_SHM_FORMAT_ARGB8888),
                              data, bytes, &buffers};
    buffers.push_back(buffer);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(buffer->buffer, &kBufferListener, buffer);
    if (compositorVersion >= 3)
        wl_surface_set_buffer_scale(surface, scale);
    wl_surface_attach(surface, buffer->buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, size.width(), size.height());
    wl_surface_commit(surface);
    flush();
}

void LayerSurface::State::queueInput(PointerInput event)
{
    input.push_back(event);
    if (inputQueued)
        return;
    inputQueued = true;
    // Handled outside of libwayland's dispatch: the menu runs an event loop of its own.
    QTimer::singleShot(0, self, [this] { handleInput(); });
}

// Each event as Qt would deliver it to the host's window, at the place the surface is.
void LayerSurface::State::handleInput()
{
    inputQueued = false;
    while (!input.empty()) {
        const PointerInput event = input.front();
        input.pop_front();
        if (!host)
            return;
        const QPointF global = event.global;
        switch (event.kind) {
        case PointerInput::press: {
            buttons |= event.button;
            QMouseEvent press(QEvent::MouseButtonPress, event.local, event.local, global, event.button,
                              buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(host, &press);
            if (event.button == Qt::LeftButton) {
                // A second press soon after the first, near it, is a double-click (as Qt's).
                const QPointF moved = event.local - lastLeftPressAt;
                const bool twice = !lastPressWasDoubleClick && lastLeftPressTime != 0 &&
                                   event.time - lastLeftPressTime <
                                       uint32_t(QGuiApplication::styleHints()->mouseDoubleClickInterval()) &&
                                   std::abs(moved.x()) + std::abs(moved.y()) <=
                                       QGuiApplication::styleHints()->mouseDoubleClickDistance();
                lastLeftPressTime = event.time;
                lastLeftPressAt = event.local;
                lastPressWasDoubleClick = twice;
                if (twice) {
                    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, event.local, event.local, global,
                                            event.button, buttons, Qt::NoModifier);
                    QCoreApplication::sendEvent(host, &doubleClick);
                }
            } else if (event.button == Qt::RightButton) {
                // Once the menu shows (in its own event loop), a press anywhere beside it
                // closes it.
                QTimer::singleShot(0, self, [this] {
                    if (QWidget *popup = QApplication::activePopupWidget())
                        openCatcher(popup->geometry());
                });
                QContextMenuEvent menu(QContextMenuEvent::Mouse, event.local.toPoint(), global.toPoint());
                QCoreApplication::sendEvent(host, &menu);
                closeCatcher();
                // What the pointer did while the menu showed is not a press held on the
                // widget: the next press starts afresh.
                buttons = {};
                if (!host)
                    return;
            }
            break;
        }
        case PointerInput::release: {
            buttons &= ~event.button;
            QMouseEvent release(QEvent::MouseButtonRelease, event.local, event.local, global, event.button,
                                buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(host, &release);
            break;
        }
        case PointerInput::motion: {
            QMouseEvent move(QEvent::MouseMove, event.local, event.local, global, Qt::NoButton, buttons,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(host, &move);
            break;
        }
        }
        // The host moves itself while dragged, keeps itself on screen and may change its
        // size from its menu: the surface follows.
        applyPlace();
        if (size != QSize() && host && host->size() != size)
            queueRender();
    }
}

void LayerSurface::State::readEvents()
{
    if (wl_display_prepare_read(display) == 0) {
        if (wl_display_read_events(display) != 0) {
            fail(QStringLiteral("reading from the compositor failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
    }
    if (wl_display_dispatch_pending(display) < 0 || wl_display_get_error(display) != 0) {
        fail(QStringLiteral("the compositor ended the connection (%1)")
                 .arg(QString::fromLocal8Bit(std::strerror(wl_display_get_error(display)))));
        return;
    }
    flush();
}

void LayerSurface::State::fail(const QString &why)
{
    if (notifier)
        notifier->setEnabled(false);
    emit self->lost(why);
}

// --- LayerSurface ----------------------------------------------------------------------

LayerSurface::LayerSurface() : d(std::make_unique<State>())
{
    d->self = this;
}

LayerSurface::~LayerSurface() = default;

std::unique_ptr<LayerSurface> LayerSurface::connectToCompositor(QString *error)
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        if (error)
            *error = QStringLiteral("cannot connect to the Wayland display: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    std::unique_ptr<LayerSurface> surface(new LayerSurface);
    State *d = surface->d.get();
    d->display = display;
    d->registry = wl_display_get_registry(display);
    wl_registry_add_listener(d->registry, &kRegistryListener, d);
    // The globals, then what the outputs and the seat say of themselves.
    if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) {
        if (error)
            *error = QStringLiteral("the Wayland display did not answer");
        return nullptr;
    }
    return surface;
}

WaylandOffer LayerSurface::offer() const
{
    return d->offer;
}

QPoint LayerSurface::place() const
{
    return d->place;
}

bool LayerSurface::show(WidgetHost *host, QString *error)
{
    if (!d->shell || !d->compositor || !d->shm) {
        if (error)
            *error = QStringLiteral("the compositor offers no layer-shell");
        return false;
    }
    d->host = host;
    connect(host, &WidgetHost::contentChanged, this, [this] { d->queueRender(); });
    // The host keeps itself on screen when the screens change; the surface follows.
    whenScreensChange(this, [this] {
        d->applyPlace();
        d->queueRender();
    });
    d->notifier = new QSocketNotifier(wl_display_get_fd(d->display), QSocketNotifier::Read);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] { d->readEvents(); });
    // Whatever was asked since is sent before Qt sleeps.
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (d->display && wl_display_get_error(d->display) == 0) {
                wl_display_dispatch_pending(d->display);
                d->flush();
            }
        });
    d->scale = d->wantedScale();
    host->setPaintScale(d->scale);
    d->createSurface();
    // Its first configure, so that the first picture goes out at once.
    if (wl_display_roundtrip(d->display) < 0) {
        if (error)
            *error = QStringLiteral("the compositor refused the layer surface (error %1)")
                         .arg(wl_display_get_error(d->display));
        return false;
    }
    d->render();
    return true;
}

} // namespace platform
