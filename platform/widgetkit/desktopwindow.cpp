#include "platform/widgetkit/desktopwindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initAppIconResource()
{
    Q_INIT_RESOURCE(appicon);
}

namespace platform {
namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

xcb_connection_t *x11Connection()
{
    if (!onX11())
        return nullptr;
    const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *connection, const QByteArray &name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The screen number of the connection: DISPLAY's ".N" (Qt opens the default screen).
int x11ScreenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
    bool ok = false;
    const int number = dot < 0 ? 0 : display.mid(dot + 1).toInt(&ok);
    return ok ? number : 0;
}

// A compositing manager owns _NET_WM_CM_Sn: only then does an alpha channel show through.
bool x11CompositorRuns(xcb_connection_t *connection)
{
    const xcb_atom_t selection =
        atom(connection, "_NET_WM_CM_S" + QByteArray::number(x11ScreenNumber()));
    if (selection == XCB_ATOM_NONE)
        return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection),
                                      nullptr),
        &std::free);
    return reply && reply->owner != XCB_WINDOW_NONE;
}

xcb_window_t rootOf(xcb_connection_t *connection)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int n = x11ScreenNumber(); n > 0 && it.rem > 1; --n)
        xcb_screen_next(&it);
    return it.data ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Written while the window is withdrawn, as EWMH asks; Qt merges its own state (below)
// into what it finds there when it maps the window.
void writeUnmappedState(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_atom_t netWmState = atom(connection, "_NET_WM_STATE");
    QList<xcb_atom_t> wanted;
    for (const QByteArray &name : desktopWidgetNetWmStates())
        wanted << atom(connection, name);
    // Keep whatever else is there (Qt or the person may have asked for more).
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, netWmState, XCB_ATOM_ATOM, 0, 1024),
                               nullptr),
        &std::free);
    QList<xcb_atom_t> states;
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto *data = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        for (uint32_t i = 0; i < reply->value_len; ++i)
            states << data[i];
    }
    for (xcb_atom_t state : wanted)
        if (state != XCB_ATOM_NONE && !states.contains(state))
            states << state;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, netWmState, XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.constData());
    const uint32_t all = kAllDesktops;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &all);
    xcb_flush(connection);
}

// The ICCCM "no input" model: WM_HINTS input false (Qt writes it for
// Qt::WindowDoesNotAcceptFocus) and no WM_TAKE_FOCUS among the protocols, which Qt always
// offers and which makes a window "globally active": window managers then send it
// WM_TAKE_FOCUS on a click and count it as focused.
void writeNoInputProtocols(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t takeFocus = atom(connection, "WM_TAKE_FOCUS");
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, protocols, XCB_ATOM_ATOM, 0, 64),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return;
    const auto *data = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    QList<xcb_atom_t> kept;
    for (uint32_t i = 0; i < reply->value_len; ++i)
        if (data[i] != takeFocus)
            kept << data[i];
    if (uint32_t(kept.size()) == reply->value_len)
        return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32,
                        uint32_t(kept.size()), kept.constData());
    xcb_flush(connection);
}

// Once mapped, the same asked of the window manager by message, the EWMH way for a mapped
// window: KWin puts a new window that is transient for its group (as Qt's tool windows are)
// on the current desktop whatever _NET_WM_DESKTOP said, and takes "all" only by message.
void requestMappedState(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_window_t root = rootOf(connection);
    const auto send = [&](xcb_atom_t type, std::array<uint32_t, 5> data) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = type;
        for (size_t i = 0; i < data.size(); ++i)
            event.data.data32[i] = data[i];
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    };
    constexpr uint32_t add = 1, fromApplication = 1;
    const xcb_atom_t netWmState = atom(connection, "_NET_WM_STATE");
    for (const QByteArray &name : desktopWidgetNetWmStates())
        send(netWmState, {add, atom(connection, name), 0, fromApplication, 0});
    send(atom(connection, "_NET_WM_DESKTOP"), {kAllDesktops, fromApplication, 0, 0, 0});
    xcb_flush(connection);
}

// sway keeps an X11 window where it chose, whatever the window asks, and reads no sticky
// hint: its IPC socket ($SWAYSOCK) takes both as commands. One command per connection,
// its answer awaited briefly so that commands are run in the order given.
bool underSway()
{
    return onX11() && !qEnvironmentVariableIsEmpty("SWAYSOCK");
}

// True when sway ran every command.
bool runSwayCommand(const QByteArray &command)
{
    const QByteArray path = qgetenv("SWAYSOCK");
    sockaddr_un address{};
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0) {
        // "i3-ipc", the payload's length and the type RUN_COMMAND (0), in native byte order.
        QByteArray message("i3-ipc");
        const quint32 header[2] = {quint32(command.size()), 0};
        message.append(reinterpret_cast<const char *>(header), sizeof(header));
        message.append(command);
        qsizetype sent = 0;
        while (sent < message.size()) {
            const ssize_t n = ::send(fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        pollfd reply{fd, POLLIN, 0};
        if (::poll(&reply, 1, 500) == 1) {
            char answer[4096];
            const ssize_t n = ::recv(fd, answer, sizeof(answer), 0);
            // The header (14 bytes), then a JSON list of one result per command.
            if (n > 14) {
                const QByteArray results(answer + 14, int(n - 14));
                ok = results.contains("\"success\": true") && !results.contains("\"success\": false");
            }
        }
    }
    ::close(fd);
    return ok;
}

// Keeps the window's corners round and its EWMH state asked for on every show.
class DesktopWindowKeeper : public QObject {
public:
    DesktopWindowKeeper(QWidget *window, bool translucent)
        : QObject(window), m_window(window), m_translucent(translucent)
    {
        window->installEventFilter(this);
        if (x11Connection()) {
            window->winId();
            window->windowHandle()->installEventFilter(this);
        }
        if (!m_translucent)
            window->setMask(roundedRegion(window->size(), kWidgetCornerRadius));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_window->windowHandle() && watched == m_window->windowHandle()) {
            if (event->type() == QEvent::Expose && m_askWhenMapped && m_window->windowHandle()->isExposed()) {
                m_askWhenMapped = false;
                if (xcb_connection_t *connection = x11Connection())
                    requestMappedState(connection, xcb_window_t(m_window->winId()));
                if (underSway())
                    swayAdopt(0);
            }
            return false;
        }
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Paint:
            if (!m_translucent)
                return false;
            // The window paints itself first; then its corners are cleared, antialiased.
            static_cast<QObject *>(m_window)->event(event);
            clearCorners();
            return true;
        case QEvent::Resize:
            if (!m_translucent)
                m_window->setMask(roundedRegion(m_window->size(), kWidgetCornerRadius));
            return false;
        case QEvent::Show:
            // Sent before Qt maps the window.
            if (xcb_connection_t *connection = x11Connection()) {
                writeUnmappedState(connection, xcb_window_t(m_window->winId()));
                writeNoInputProtocols(connection, xcb_window_t(m_window->winId()));
                m_askWhenMapped = true;
                m_askedPosition = m_window->pos();
            }
            return false;
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            if (!underSway())
                return false;
            // The window moves itself while dragged; sway is told where it went.
            static_cast<QObject *>(m_window)->event(event);
            swayMove(m_window->pos());
            return true;
        default:
            return false;
        }
    }

private:
    QByteArray swayCriteria() const
    {
        return "[id=" + QByteArray::number(quint64(m_window->winId())) + "]";
    }
    // sway knows the window some time after X has mapped it: asked until it does (3 s).
    void swayAdopt(int attempt)
    {
        if (runSwayCommand(swayCriteria() + " floating enable, sticky enable, border none")) {
            m_swayPosition.reset();
            swayMove(m_askedPosition);
        } else if (attempt < 30) {
            QTimer::singleShot(100, this, [this, attempt] { swayAdopt(attempt + 1); });
        }
    }
    void swayMove(QPoint to)
    {
        if (to == m_swayPosition)
            return;
        m_swayPosition = to;
        runSwayCommand(swayCriteria() + " move absolute position " + QByteArray::number(to.x()) +
                       " " + QByteArray::number(to.y()));
    }

    void clearCorners()
    {
        QPainter painter(m_window);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        const QRectF bounds = m_window->rect();
        QPainterPath outside;
        outside.setFillRule(Qt::OddEvenFill);
        outside.addRect(bounds);
        outside.addRoundedRect(bounds, kWidgetCornerRadius, kWidgetCornerRadius);
        painter.fillPath(outside, Qt::black);
    }

    QWidget *m_window;
    bool m_translucent;
    bool m_askWhenMapped = false;
    QPoint m_askedPosition;
    std::optional<QPoint> m_swayPosition;
};

} // namespace

QList<QByteArray> desktopWidgetNetWmStates()
{
    return {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
            "_NET_WM_STATE_STICKY"};
}

QRegion roundedRegion(QSize size, int radius)
{
    const int w = size.width(), h = size.height();
    if (w <= 0 || h <= 0)
        return {};
    const int r = std::max(0, std::min({radius, w / 2, h / 2}));
    QRegion region(0, r, w, h - 2 * r);
    // Row y of the top corners (and its mirror at the bottom): the span whose pixel centres
    // lie inside the quarter circles.
    for (int y = 0; y < r; ++y) {
        const double dy = r - (y + 0.5);
        const int inset = int(std::ceil(r - std::sqrt(std::max(0.0, double(r) * r - dy * dy)) - 0.5));
        region += QRect(inset, y, w - 2 * inset, 1);
        region += QRect(inset, h - 1 - y, w - 2 * inset, 1);
    }
    return region;
}

QIcon applicationIcon()
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("lumaroo"));
    if (!icon.isNull())
        return icon;
    initAppIconResource();
    const QPixmap full(QStringLiteral(":/lumaroo/lumaroo.png"));
    if (full.isNull())
        return {};
    // Window managers take the size nearest to what they draw; one 256 px picture would be
    // scaled down by each of them, often roughly.
    for (int side : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(full.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon.addPixmap(full);
    return icon;
}

void makeDesktopWidgetWindow(QWidget *window)
{
    if (!window)
        return;
    window->setWindowIcon(applicationIcon());
    // A press, a drag, a double-click or the menu leaves the keyboard with the window that
    // has it: what the person types next still goes there. Qt then also asks for no
    // activation on a press.
    window->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    const QString platform = QGuiApplication::platformName();
    bool translucent = false;
    if (platform == QLatin1String("xcb")) {
        xcb_connection_t *connection = x11Connection();
        translucent = connection && x11CompositorRuns(connection);
    } else if (platform.startsWith(QLatin1String("wayland"))) {
        translucent = true; // a Wayland compositor always blends
    }
    // Chosen once, before the native window exists: its visual has an alpha channel or not.
    if (translucent)
        window->setAttribute(Qt::WA_TranslucentBackground);
    new DesktopWindowKeeper(window, translucent);
}

} // namespace platform
