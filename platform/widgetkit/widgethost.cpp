#include "platform/widgetkit/widgethost.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cstdio>

#include "platform/widgetkit/hoststate.h"

namespace platform {
namespace {

// A timer cannot wait longer than an int of milliseconds; longer waits are re-armed.
constexpr qint64 kLongestWaitMs = 24LL * 3600 * 1000;

QPoint defaultPosition(QSize size)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {40, 40};
    const QRect area = screen->availableGeometry();
    return {area.right() - size.width() - 40, area.top() + 40};
}

} // namespace

WidgetHost::WidgetHost(WidgetConfiguration configuration, WidgetHostOptions options,
                       QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnBottomHint),
      m_config(std::move(configuration)), m_options(std::move(options)),
      m_watcher(m_config.kind)
{
    setWindowTitle(m_config.displayName);
    setAttribute(Qt::WA_OpaquePaintEvent);
    const HostPlacement placement = loadHostPlacement(m_config.kind, m_options.instance);
    m_family = m_options.family.value_or(placement.family.value_or(WidgetFamily::systemSmall));
    const QSize size = widgetFamilySize(m_family).toSize();
    setFixedSize(size);
    move(placement.position.value_or(defaultPosition(size)));

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { showDue(); });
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

void WidgetHost::setFamily(WidgetFamily family)
{
    m_family = family;
    setFixedSize(widgetFamilySize(family).toSize());
    remember();
    update();
}

void WidgetHost::requestTimeline(const QString &reason)
{
    TimelineProviderContext context;
    context.family = m_family;
    context.displaySize = widgetFamilySize(m_family);
    std::weak_ptr<bool> alive = m_alive;
    m_config.getTimeline(context, [this, alive, reason](HostedTimeline timeline) {
        if (alive.expired())
            return;
        receive(std::move(timeline), reason);
    });
}

void WidgetHost::receive(HostedTimeline timeline, const QString &reason)
{
    std::stable_sort(timeline.entries.begin(), timeline.entries.end(),
                     [](const HostedEntry &a, const HostedEntry &b) { return a.date < b.date; });
    m_timeline = std::move(timeline);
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
        std::fflush(stdout);
    }
    emit timelineReceived(reason);
    showDue();
}

void WidgetHost::showDue()
{
    m_timer.stop();
    const auto &entries = m_timeline.entries;
    if (entries.empty()) {
        if (m_timeline.policy == TimelineReloadPolicy::atEnd)
            QTimer::singleShot(60 * 1000, this, [this] { requestTimeline(QStringLiteral("atEnd")); });
        return;
    }
    const QDateTime now = m_options.now();
    int due = 0;
    for (int i = 0; i < int(entries.size()); ++i) {
        if (entries[size_t(i)].date <= now)
            due = i;
    }
    if (due != m_shown) {
        m_shown = due;
        update();
        emit entryShown(due);
    }
    const bool isLast = due + 1 == int(entries.size());
    if (!isLast) {
        const qint64 wait = now.msecsTo(entries[size_t(due + 1)].date);
        m_timer.start(int(qBound<qint64>(0, wait, kLongestWaitMs)));
        return;
    }
    if (m_timeline.policy != TimelineReloadPolicy::atEnd)
        return;
    const qint64 wait = now.msecsTo(entries.back().date);
    if (wait > 0) {
        m_timer.start(int(qMin<qint64>(wait, kLongestWaitMs)));
        return;
    }
    // The last entry's date has passed: the timeline has run out. Asking a second later
    // keeps a provider that returns stale dates from spinning the host.
    QTimer::singleShot(1000, this, [this, received = m_received] {
        if (received == m_received)
            requestTimeline(QStringLiteral("atEnd"));
    });
}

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

void WidgetHost::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_shown >= 0 && size_t(m_shown) < m_timeline.entries.size())
        m_timeline.entries[size_t(m_shown)].draw(painter, QSizeF(size()), m_family);
}

void WidgetHost::mousePressEvent(QMouseEvent *event)
{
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
        remember();
    }
}

void WidgetHost::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    for (WidgetFamily family : m_config.families) {
        if (family == WidgetFamily::systemExtraLarge)
            continue;
        QString label = widgetFamilyShortName(family);
        label[0] = label[0].toUpper();
        QAction *action = menu.addAction(label);
        action->setCheckable(true);
        action->setChecked(family == m_family);
        connect(action, &QAction::triggered, this, [this, family] { setFamily(family); });
    }
    menu.addSeparator();
    connect(menu.addAction(tr("Close")), &QAction::triggered, this, &QWidget::close);
    menu.exec(event->globalPos());
}

void WidgetHost::remember()
{
    saveHostPlacement(m_config.kind, m_options.instance, m_family, pos());
}

} // namespace platform
