/*
 * Opens top-level windows at a remembered or designed size and keeps their frames within the
 * screens' available areas. manageWindowPlacement sizes the window first and then attaches a
 * PlacementKeeper, which checks the frame after each show and each screen change and saves the
 * geometry on hide or close. Its checks run from the event loop and go through screenFor and
 * fitInside. fitOpeningHeight has to come after manageWindowPlacement, because it acts only on the
 * property set there.
 */
#include "platform/windowplacement.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <limits>

#include "platform/defaults.h"

namespace platform {
namespace {

// Room left for a window manager's title bar and borders, which are not known before the
// window is first shown.
constexpr int kFrameAllowanceTop = 30;
constexpr int kFrameAllowanceSide = 0;
// How long after showing a window its frame may still change as the window manager frames
// it.
constexpr int kFrameSettleMs = 1500;
// Set on a window while it still has the designed size it opened at.
constexpr const char *kOpenedAtDesignedSize = "lumarooOpenedAtDesignedSize";

// Child of the window it watches, so it is deleted with it, and its pending timers and screen
// connections end then too.
class PlacementKeeper : public QObject {
public:
    PlacementKeeper(QWidget *window, QString key) : QObject(window), m_window(window), m_key(std::move(key))
    {
        window->installEventFilter(this);
        whenScreensChange(this, [this] { keepInside(); });
    }

    void keepInside()
    {
        if (!m_window || !m_window->isVisible())
            return;
        const QRect frame = m_window->frameGeometry();
        const QScreen *screen = screenFor(frame);
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        const QRect fitted = fitInside(frame, area);
        // The resize and move below raise events that queue this check again while the frame
        // settles; stopping at an unchanged frame ends that chain.
        if (fitted == frame)
            return;
        // resize() takes the size without the frame, move() the frame's corner. A 1000x830 frame
        // around a 1000x800 window has 30 extra in height, so fitting it to 800 resizes the window
        // to 770.
        const QSize extra = frame.size() - m_window->size();
        m_window->resize(fitted.size() - extra);
        m_window->move(fitted.topLeft());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Show) {
            m_sinceShown.start();
            QTimer::singleShot(0, this, [this] { keepInside(); });
            // The window manager's frame is known only once it has framed the window (it
            // then moves the window, which is checked below), or later still: once more.
            QTimer::singleShot(kFrameSettleMs, this, [this] { keepInside(); });
        }
        // Past the settle time moves are left alone, so a user can drag the window partly off the
        // screen.
        if (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
            m_sinceShown.isValid() && m_sinceShown.elapsed() < kFrameSettleMs)
            QTimer::singleShot(0, this, [this] { keepInside(); });
        // The filter sees a close before the window does, so the geometry is saved even if the
        // window refuses to close.
        if (watched == m_window && (event->type() == QEvent::Hide || event->type() == QEvent::Close))
            remember();
        return QObject::eventFilter(watched, event);
    }

private:
    void remember()
    {
        if (!m_window || m_key.isEmpty())
            return;
        if (auto store = Defaults::openStandard())
            store->setData(m_key, m_window->saveGeometry());
    }

    QPointer<QWidget> m_window;
    QString m_key;
    QElapsedTimer m_sinceShown;
};

} // namespace

QRect fitInside(const QRect &frame, const QRect &area)
{
    if (area.isEmpty())
        return frame;
    QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
    // The size is bounded first, so the upper limit cannot fall below the lower one, as clamp
    // requires. right() is left + width - 1, hence the + 1: in an area from 0 to 1919, a frame 800
    // wide at 1500 moves to 1120.
    fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() + 1 - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() + 1 - fitted.height()));
    return fitted;
}

QScreen *screenFor(const QRect &frame)
{
    QScreen *best = nullptr;
    qint64 bestShared = 0;
    QScreen *nearest = nullptr;
    qint64 nearestDistance = std::numeric_limits<qint64>::max();
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        const QRect common = area.intersected(frame);
        // Widened before multiplying, so large areas cannot overflow an int.
        const qint64 shared = qint64(common.width()) * common.height();
        if (!common.isEmpty() && shared > bestShared) {
            bestShared = shared;
            best = screen;
        }
        // Squared distance between centres, used only when no screen overlaps the frame. Ties keep
        // the earlier screen.
        const QPoint d = area.center() - frame.center();
        const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = screen;
        }
    }
    if (best)
        return best;
    return nearest ? nearest : QGuiApplication::primaryScreen();
}

QRect usableArea(const QWidget *widget)
{
    // A null widget gives an empty frame, which overlaps nothing, so the screen centred nearest
    // the origin is taken.
    const QScreen *screen = widget && widget->isVisible() ? widget->screen()
                                                          : screenFor(widget ? widget->frameGeometry() : QRect());
    if (!screen)
        return {};
    return screen->availableGeometry().adjusted(kFrameAllowanceSide, kFrameAllowanceTop,
                                                -kFrameAllowanceSide, -kFrameAllowanceSide);
}

void whenScreensChange(QObject *context, const std::function<void()> &changed)
{
    // One change can raise several signals and each queues its own call, so `changed` must bear
    // being repeated. A call still queued when `context` dies is dropped.
    const auto recheck = [context, changed] { QTimer::singleShot(0, context, changed); };
    const auto follow = [context, recheck](QScreen *screen) {
        QObject::connect(screen, &QScreen::availableGeometryChanged, context, recheck);
        QObject::connect(screen, &QScreen::geometryChanged, context, recheck);
        QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, context, recheck);
    };
    for (QScreen *screen : QGuiApplication::screens())
        follow(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, context, [follow, recheck](QScreen *s) {
        follow(s);
        recheck();
    });
    QObject::connect(qApp, &QGuiApplication::screenRemoved, context, recheck);
    QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, context, recheck);
}

void manageWindowPlacement(QWidget *window, QSize designed, const QString &key)
{
    if (!window)
        return;
    bool restored = false;
    if (!key.isEmpty()) {
        if (auto store = Defaults::openStandard())
            if (const auto saved = store->data(key))
                restored = window->restoreGeometry(*saved);
    }
    if (!restored) {
        const QRect area = usableArea(window);
        // The minimum size is applied last and wins over the screen: 900 high in an area of 738
        // becomes 738, or 760 if that is the minimum.
        const QSize size = designed.boundedTo(area.size()).expandedTo(window->minimumSize());
        window->resize(size);
        // Centred on its screen.
        window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
        window->setProperty(kOpenedAtDesignedSize, true);
    }
    new PlacementKeeper(window, key);
}

void fitOpeningHeight(QWidget *window, int height)
{
    if (!window || !window->property(kOpenedAtDesignedSize).toBool())
        return;
    // Cleared before the height is checked, so a rejected height also uses up the one chance.
    window->setProperty(kOpenedAtDesignedSize, false);
    if (height <= 0 || height >= window->height())
        return;
    // Half the lost height goes above: from 800 to 600, the top moves down by 100.
    const int shift = (window->height() - height) / 2;
    const QPoint at = window->pos();
    window->resize(window->width(), height);
    window->move(at + QPoint(0, shift));
}

} // namespace platform
