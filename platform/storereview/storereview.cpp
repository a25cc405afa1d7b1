/*
 * Opens a review page at most maxRequests times within windowDays, and tells which windows exist
 * and which is active. The limit rests on a list of request times kept in the standard Defaults
 * store: requestReviewInScene filters it, adds the present time and writes it back before opening
 * the page, while recentRequests reads it through the same filter and changes nothing.
 */
#include "platform/storereview/storereview.h"

#include <QApplication>
#include <QStringList>
#include <QWidget>

#include "platform/defaults.h"
#include "platform/urlopener/urlopener.h"

namespace platform {

namespace {
const QString requestTimesKey = QStringLiteral("storeReviewRequestTimes");

// Stored as seconds since the epoch, separated by commas.
std::vector<qint64> storedTimes(const Defaults &store)
{
    std::vector<qint64> times;
    const QString text = store.string(requestTimesKey).value_or(QString());
    // Parts that are empty or not numbers are skipped: "12,x,,30" gives 12 and 30. A missing key
    // gives an empty list.
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 value = part.toLongLong(&ok);
        if (ok)
            times.push_back(value);
    }
    return times;
}
} // namespace

std::vector<QWidget *> connectedScenes()
{
    std::vector<QWidget *> scenes;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // Windows owned by another widget, such as dialogs, are left out; hidden ones are kept.
        if (widget->parentWidget() == nullptr && widget->windowType() != Qt::Desktop)
            scenes.push_back(widget);
    }
    return scenes;
}

bool isForegroundActive(const QWidget *scene)
{
    if (!scene || !scene->isVisible() || scene->isMinimized())
        return false;
    QWidget *active = QApplication::activeWindow();
    // Climbs from the active window through its parents, so a scene still counts as active while a
    // dialog it owns has the focus.
    for (QWidget *w = active; w; w = w->parentWidget()) {
        if (w == scene)
            return true;
    }
    return false;
}

bool StoreReviewController::requestReviewInScene(QWidget *scene, const QUrl &reviewPage)
{
    if (!scene || !scene->isVisible())
        return false;
    const auto store = Defaults::openStandard();
    // Without a place to remember requests the limit could not hold: ask nothing.
    if (!store)
        return false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 windowStart = now.addDays(-windowDays).toSecsSinceEpoch();
    std::vector<qint64> kept;
    for (qint64 t : storedTimes(*store)) {
        // A time exactly at the window's start has expired, and one later than now, as after the
        // clock was set back, is dropped too. Since only the kept times are written back, the
        // stored list stays short.
        if (t > windowStart && t <= now.toSecsSinceEpoch())
            kept.push_back(t);
    }
    // Refused before anything is written, so a refused request does not use up the limit.
    if (static_cast<int>(kept.size()) >= maxRequests)
        return false;
    kept.push_back(now.toSecsSinceEpoch());
    QStringList parts;
    for (qint64 t : kept)
        parts.append(QString::number(t));
    // Remember first: a request must count even if the browser then fails to start.
    if (!store->setString(requestTimesKey, parts.join(u',')))
        return false;
    store->synchronize();
    return openURL(reviewPage);
}

std::vector<QDateTime> StoreReviewController::recentRequests(const QDateTime &now)
{
    std::vector<QDateTime> result;
    const auto store = Defaults::openStandard();
    if (!store)
        return result;
    // The same bounds as in requestReviewInScene, measured from the caller's `now` instead of the
    // system clock.
    const qint64 windowStart = now.addDays(-windowDays).toSecsSinceEpoch();
    for (qint64 t : storedTimes(*store)) {
        if (t > windowStart && t <= now.toSecsSinceEpoch())
            result.push_back(QDateTime::fromSecsSinceEpoch(t, Qt::UTC));
    }
    return result;
}

} // namespace platform
