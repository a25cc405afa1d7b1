/*
 * Runs one widget in a frameless window, driven by a single timer and a timeline of dated entries.
 * A timeline request ends in receive(), which stores the entries and calls tick(); tick() picks
 * the entry due, has it painted, and then sleeps until the next date or asks for another timeline.
 * An entry is painted by its own draw function or, when the options supply a drawing function and
 * the entry can be encoded, from a picture that comes back later. A PictureKey tells whether such
 * a picture still fits what is shown. Family and position are saved at start and after a family
 * change, a drag or a screen change.
 */
#include "platform/widgetkit/widgethost.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cstdio>
#include <memory>

#include "platform/alert/alertcontroller.h"
#include "platform/widgetkit/hoststate.h"
#include "platform/windowplacement.h"

namespace platform {
namespace {

// A timer cannot wait longer than an int of milliseconds; longer waits are re-armed.
constexpr qint64 kLongestWaitMs = 24LL * 3600 * 1000;

// A provider whose dates have all passed would otherwise be asked again at once, forever.
constexpr qint64 kLeastRequestSpacingMs = 1000;
// After an empty timeline the host asks again this much later.
constexpr qint64 kEmptyTimelineRetryMs = 60 * 1000;

// Top right corner with a margin, used when no position is remembered. On a 1920 wide area
// starting at 0, right() is 1919, so a 170 wide widget starts at x = 1919 - 170 - 40 = 1709.
QPoint defaultPosition(QSize size)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {40, 40};
    const QRect area = screen->availableGeometry();
    return {area.right() - size.width() - 40, area.top() + 40};
}

} // namespace

// The watcher takes its kind from m_config, since the parameter has been moved from by then; this
// relies on m_config being declared before m_watcher.
WidgetHost::WidgetHost(WidgetConfiguration configuration, WidgetHostOptions options,
                       QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnBottomHint),
      m_config(std::move(configuration)), m_options(std::move(options)),
      m_watcher(m_config.kind)
{
    setWindowTitle(m_config.displayName);
    // Qt does not clear the window before a paint, so paintEvent() must fill what it does not
    // draw. It also lets the old picture stay visible while a new one is being drawn.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const HostPlacement placement = loadHostPlacement(m_config.kind, m_options.instance);
    // A family given in the options wins over the remembered one, and small is the last resort.
    m_family = m_options.family.value_or(placement.family.value_or(WidgetFamily::systemSmall));
    const QSize size = widgetFamilySize(m_family).toSize();
    setFixedSize(size);
    move(placement.position.value_or(defaultPosition(size)));
    // A remembered position may lie on a screen that is gone or has changed size since.
    keepOnScreen();
    watchScreens();

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    connect(&m_watcher, &ReloadWatcher::reloadRequested, this,
            [this] { requestTimeline(QStringLiteral("reload")); });
}

WidgetHost::~WidgetHost()
{
    *m_alive = false;
}

void WidgetHost::start()
{
    remember();
    requestTimeline(QStringLiteral("start"));
}

// Keeps the current timeline and only draws its shown entry at the new size. The window is moved
// back on screen before remember(), so the position saved is the corrected one.
void WidgetHost::setFamily(WidgetFamily family)
{
    m_family = family;
    setFixedSize(widgetFamilySize(family).toSize());
    keepOnScreen();
    remember();
    update();
    emit contentChanged();
}

void WidgetHost::setPaintScale(qreal scale)
{
    if (scale == m_paintScale)
        return;
    m_paintScale = scale;
    // The scale is part of the key, so a picture drawn at the old scale no longer matches and a
    // new one is asked for here.
    if (pictureKey())
        requestPicture();
    emit contentChanged();
}

void WidgetHost::keepOnScreen()
{
    const QRect frame = frameGeometry();
    const QScreen *screen = screenFor(frame);
    if (!screen)
        return;
    // Only moved, never shrunk: the widget's sizes are fixed. A screen smaller than the
    // widget keeps its top-left corner in view.
    const QRect area = screen->availableGeometry();
    QPoint at = frame.topLeft();
    // The upper limit is applied first and the left edge last, so the left edge wins when the
    // widget is wider than the area. QRect::right() is the last pixel inside, hence the + 1: for
    // an area 0 to 1919 and a width of 170, x is at most 1750.
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - frame.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - frame.height())));
    if (at != frame.topLeft())
        move(at);
}

void WidgetHost::watchScreens()
{
    whenScreensChange(this, [this] {
        keepOnScreen();
        remember();
    });
}

void WidgetHost::requestTimeline(const QString &reason)
{
    // The request time is the base for the retry after an empty timeline and for the least spacing
    // between requests, both worked out in tick().
    m_requestedAt = m_options.now();
    m_askAt = {};
    TimelineProviderContext context;
    context.family = m_family;
    context.displaySize = widgetFamilySize(m_family);
    // The completion may run after the host is destroyed. The weak pointer expires with m_alive,
    // so a late answer returns before it touches any member.
    std::weak_ptr<bool> alive = m_alive;
    m_config.getTimeline(context, [this, alive, reason](HostedTimeline timeline) {
        if (alive.expired())
            return;
        receive(std::move(timeline), reason);
    });
}

void WidgetHost::receive(HostedTimeline timeline, const QString &reason)
{
    // tick() relies on ascending dates. The sort is stable, so entries with equal dates keep the
    // provider's order, and the last of them is the one shown.
    std::stable_sort(timeline.entries.begin(), timeline.entries.end(),
                     [](const HostedEntry &a, const HostedEntry &b) { return a.date < b.date; });
    m_timeline = std::move(timeline);
    // No index equals -1, so tick() treats even entry 0 of the new timeline as a change. The
    // raised count likewise makes the keys of pictures from earlier timelines stale.
    m_shown = -1;
    ++m_received;
    if (m_options.printTimelines) {
        QJsonArray entries;
        for (const HostedEntry &entry : m_timeline.entries)
            entries.append(entry.describe ? entry.describe() : QJsonObject());
        const QJsonObject line{{QStringLiteral("reason"), reason},
                               {QStringLiteral("entries"), entries}};
        const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        // Flushed per line, so a script reading through a pipe gets each timeline as it arrives.
        std::fflush(stdout);
    }
    emit timelineReceived(reason);
    tick();
}

// Works everything out afresh from the clock and the timeline, so it may be called at any time,
// early or late. Stopping the timer first drops the old wake-up; each path below arms a new one
// only if it needs it.
void WidgetHost::tick()
{
    m_timer.stop();
    m_askAt = {};
    const auto &entries = m_timeline.entries;
    const QDateTime now = m_options.now();
    if (entries.empty()) {
        // The count keeps a tick() made before the first timeline from asking for one. The retry
        // is measured from the last request, so extra calls do not push it back.
        if (m_timeline.policy == TimelineReloadPolicy::atEnd && m_received > 0) {
            m_askAt = m_requestedAt.addMSecs(kEmptyTimelineRetryMs);
            if (now >= m_askAt)
                requestTimeline(QStringLiteral("atEnd"));
            else
                wakeAt(m_askAt, now);
        }
        return;
    }
    // The last entry whose date has come is due. With dates 10:00, 10:05 and 10:10, at 10:07 it is
    // index 1 and the next wake-up is at 10:10. Before 10:00 the first entry is shown early rather
    // than nothing.
    int due = 0;
    for (int i = 0; i < int(entries.size()); ++i) {
        if (entries[size_t(i)].date <= now)
            due = i;
    }
    if (due != m_shown) {
        m_shown = due;
        // A picture drawn elsewhere is painted once it is back; the window keeps showing
        // the one before until then.
        if (pictureKey()) {
            requestPicture();
        } else {
            update();
            emit contentChanged();
        }
        emit entryShown(due);
    }
    const bool isLast = due + 1 == int(entries.size());
    if (!isLast) {
        wakeAt(entries[size_t(due + 1)].date, now);
        return;
    }
    // With the policy never, no timer runs from here on; only a reload request brings new entries.
    if (m_timeline.policy != TimelineReloadPolicy::atEnd)
        return;
    // The last entry stays as long as each entry before it did: the timeline's spacing.
    const size_t n = entries.size();
    // For entries at 10:00, 10:20 and 10:30 the spacing is the last gap, 10 minutes, so the next
    // request is due at 10:40. A single entry has a spacing of 0.
    const qint64 spacing = n >= 2 ? std::max<qint64>(0, entries[n - 2].date.msecsTo(entries[n - 1].date)) : 0;
    QDateTime askAt = entries.back().date.addMSecs(spacing);
    // If a provider returns one entry dated yesterday, the date alone would be due at once; this
    // puts the next request one second after the previous one.
    askAt = std::max(askAt, m_requestedAt.addMSecs(kLeastRequestSpacingMs));
    m_askAt = askAt;
    if (now >= askAt) {
        // The provider may answer within this call, which runs receive() and a nested tick().
        // Returning right after it leaves the timer that tick() armed untouched.
        requestTimeline(QStringLiteral("atEnd"));
        return;
    }
    wakeAt(askAt, now);
}

// A past date gives a wait of 0, so tick() runs from the event loop and not inside this call. A
// date 3 days off wakes after 24 hours, and that tick() arms the timer again for the rest.
void WidgetHost::wakeAt(const QDateTime &date, const QDateTime &now)
{
    // A timer cannot wait longer than an int of milliseconds; a longer wait wakes early and
    // sleeps again.
    m_timer.start(int(qBound<qint64>(0, now.msecsTo(date), kLongestWaitMs)));
}

// Draws with the entry's own draw function even when the window uses pictures drawn elsewhere. The
// small family at scale 2 gives a 340x340 pixel image, while the device pixel ratio lets the entry
// still draw in 170x170 points.
QImage WidgetHost::renderShown(qreal scale) const
{
    if (m_shown < 0 || size_t(m_shown) >= m_timeline.entries.size())
        return {};
    const QSizeF points = widgetFamilySize(m_family);
    QImage image((points * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    m_timeline.entries[size_t(m_shown)].draw(painter, points, m_family);
    return image;
}

// Empty means the shown entry is painted directly, or that there is none. Otherwise the key holds
// everything the picture depends on, so any change of timeline, entry, family or scale makes an
// older picture unequal.
std::optional<WidgetHost::PictureKey> WidgetHost::pictureKey() const
{
    if (!m_options.drawElsewhere || m_shown < 0 || size_t(m_shown) >= m_timeline.entries.size() ||
        !m_timeline.entries[size_t(m_shown)].encode)
        return std::nullopt;
    return PictureKey{m_received, m_shown, m_family, m_paintScale > 0 ? m_paintScale : devicePixelRatioF()};
}

void WidgetHost::requestPicture()
{
    const std::optional<PictureKey> key = pictureKey();
    // The one out comes back first; then what is shown by then is asked for.
    if (m_pictureInFlight || !key || *key == m_pictureKey)
        return;
    m_pictureInFlight = true;
    DrawRequest request;
    request.family = m_family;
    request.size = widgetFamilySize(m_family);
    request.scale = key->scale;
    request.entry = m_timeline.entries[size_t(key->index)].encode();
    std::weak_ptr<bool> alive = m_alive;
    // The key is captured as it was at the request, to be compared with what is shown when the
    // answer comes.
    m_options.drawElsewhere(request, [this, alive, key = *key](QImage picture) {
        if (alive.expired())
            return;
        m_pictureInFlight = false;
        // What is shown changed while the picture was being drawn. The picture is dropped and the
        // current one asked for, which works only because the in-flight flag was cleared just
        // above.
        if (pictureKey() != key) {
            requestPicture();
            return;
        }
        // The key is stored for a failed picture too. requestPicture() then sees it as answered,
        // so a failing entry is not asked for over and over.
        m_pictureKey = key;
        m_picture = std::move(picture);
        m_pictureFailed = m_picture.isNull();
        update();
        emit contentChanged();
        emit entryDrawn(key.index, !m_picture.isNull());
    });
}

// With a key there are three cases: the picture is at hand and is drawn, the drawing failed and
// the window is black, or the picture is missing and is asked for while the old pixels stay.
void WidgetHost::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const std::optional<PictureKey> key = pictureKey();
    if (!key) {
        painter.fillRect(rect(), Qt::black);
        if (m_shown >= 0 && size_t(m_shown) < m_timeline.entries.size())
            m_timeline.entries[size_t(m_shown)].draw(painter, QSizeF(size()), m_family);
        return;
    }
    const QSize pixels = (QSizeF(size()) * key->scale).toSize();
    if (*key == m_pictureKey && !m_picture.isNull()) {
        painter.fillRect(rect(), Qt::black);
        painter.drawImage(QRectF(rect()), m_picture);
        // Once all of it is painted the window holds the picture; a copy here would only
        // double it (at 2x, 2.2 MB for the large family).
        if (event->region().contains(rect())) {
            m_picture = QImage();
            m_paintedPixels = pixels;
        }
        return;
    }
    if (*key == m_pictureKey && m_pictureFailed) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Nothing to paint (yet): the window keeps what it shows (it paints opaquely, so Qt
    // leaves its pixels), unless it shows nothing at this size yet.
    if (m_paintedPixels != pixels)
        painter.fillRect(rect(), Qt::black);
    // A paint that needs the picture painted before (its pixels were lost) asks again.
    if (*key == m_pictureKey)
        m_pictureKey = {};
    // Queued so that encoding and sending happen after this paint has ended. Several paints may
    // queue several calls; while one request is out, the others return at once.
    QMetaObject::invokeMethod(this, &WidgetHost::requestPicture, Qt::QueuedConnection);
}

void WidgetHost::mousePressEvent(QMouseEvent *event)
{
    // The offset from the window's corner to the pointer stays fixed during a drag. Pressed at
    // (500, 300) on a window at (450, 260), it is (50, 40), so a pointer at (600, 300) puts the
    // window at (550, 260).
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void WidgetHost::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragOffset && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - *m_dragOffset);
}

void WidgetHost::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragOffset && event->button() == Qt::LeftButton) {
        m_dragOffset.reset();
        // The window may leave the screen during the drag; it is brought back, and its place
        // saved, only on release.
        keepOnScreen();
        remember();
    }
}

void WidgetHost::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragOffset.reset(); // the first click's press started no drag
    const QUrl url = m_shown >= 0 && size_t(m_shown) < m_timeline.entries.size()
                         ? m_timeline.entries[size_t(m_shown)].url
                         : QUrl();
    if (!url.isEmpty() && openURL)
        openURL(url);
    else if (openApp)
        openApp();
}

void WidgetHost::setDropHandler(std::function<void(const QList<QUrl> &)> handler)
{
    m_dropHandler = std::move(handler);
    // An empty handler turns drops off again.
    setAcceptDrops(bool(m_dropHandler));
}

void WidgetHost::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt sends the move and drop events only if the enter event was accepted, so the same test is
    // made at each stage.
    if (m_dropHandler && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void WidgetHost::dragMoveEvent(QDragMoveEvent *event)
{
    if (m_dropHandler && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void WidgetHost::dropEvent(QDropEvent *event)
{
    if (!m_dropHandler || !event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    drop(event->mimeData()->urls());
}

void WidgetHost::drop(const QList<QUrl> &urls)
{
    if (m_dropHandler)
        m_dropHandler(urls);
}

QMenu *WidgetHost::createMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    auto *sizes = new QActionGroup(menu);
    sizes->setExclusive(true);
    for (WidgetFamily family : m_config.families) {
        // Extra large is left out even when the configuration supports it, so a host already at
        // that size shows no size checked.
        if (family == WidgetFamily::systemExtraLarge)
            continue;
        QString label = widgetFamilyShortName(family);
        label[0] = label[0].toUpper();
        QAction *action = menu->addAction(label);
        action->setCheckable(true);
        action->setChecked(family == m_family);
        action->setObjectName(QStringLiteral("size-") + widgetFamilyShortName(family));
        sizes->addAction(action);
        connect(action, &QAction::triggered, this, [this, family] { setFamily(family); });
    }
    menu->addSeparator();
    if (openApp) {
        QAction *open = menu->addAction(tr("Open Lumaroo"));
        open->setObjectName(QStringLiteral("open"));
        connect(open, &QAction::triggered, this, [this] {
            // Tested again because openApp is a public member that may have been cleared since the
            // menu was built.
            if (openApp)
                openApp();
        });
    }
    QAction *close = menu->addAction(tr("Close"));
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QAction::triggered, this, &WidgetHost::askToRemove);
    return menu;
}

void WidgetHost::askToRemove()
{
    // The QPointer turns null once the alert is deleted, so a finished question leads to a new one
    // and an open one is only brought forward.
    if (m_removeQuestion && m_removeQuestion->isVisible()) {
        m_removeQuestion->activateWindow();
        return;
    }
    auto *question = new AlertController(
        tr("Remove the widget from your desktop?"),
        tr("It will no longer show your photos or come back when you log in. Your photos stay "
           "in Lumaroo."),
        AlertController::Style::Alert);
    question->setObjectName(QStringLiteral("removeQuestion"));
    question->addAction({tr("Cancel"), AlertAction::Style::Cancel, {}});
    question->addAction({tr("Remove"), AlertAction::Style::Destructive, [this, alive = std::weak_ptr<bool>(m_alive)] {
                             if (alive.expired())
                                 return;
                             // Emitted before close(), so listeners learn of the removal before
                             // closed() arrives, which on its own means only that the window went
                             // away.
                             emit removedFromDesktop();
                             close();
                         }});
    m_removeQuestion = question;
    question->showOver(this);
}

void WidgetHost::contextMenuEvent(QContextMenuEvent *event)
{
    // exec() blocks until the menu is dismissed, after which the unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(createMenu(this));
    menu->exec(event->globalPos());
}

void WidgetHost::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // An ignored close event leaves the window open, so closed() is held back then.
    if (event->isAccepted())
        emit closed();
}

void WidgetHost::remember()
{
    saveHostPlacement(m_config.kind, m_options.instance, m_family, pos());
}

} // namespace platform
