/*
 * Decides when to look for an update, fetches the release description and compares versions. The
 * three steps are independent and keep no state: the caller stores the time of the last check and
 * passes it in.
 */
#include "platform/appupdate/updatecheck.h"

#include <QJsonObject>

#include "platform/remoteconfig/jsonfetch.h"

namespace platform {

bool isUpdateCheckDue(int mode, const QDateTime &lastCheck, const QDateTime &now)
{
    qint64 interval = 0;
    switch (mode) {
    case static_cast<int>(UpdateCheckMode::EveryTime):
        return true;
    case static_cast<int>(UpdateCheckMode::Daily):
        interval = 24 * 3600;
        break;
    case static_cast<int>(UpdateCheckMode::Weekly):
        interval = 7 * 24 * 3600;
        break;
    default:
        return false;
    }
    // Tested after the mode, so an unknown mode stays off even when no check was ever made.
    if (!lastCheck.isValid() || lastCheck > now)
        return true;
    // Daily needs 86400 seconds: after 23 hours 82800 have passed and the answer is no.
    return lastCheck.secsTo(now) >= interval;
}

bool isNewerVersion(const QVersionNumber &latest, const QString &running)
{
    if (latest.isNull())
        return false;
    const QVersionNumber current = QVersionNumber::fromString(running);
    // normalized() drops trailing zeros, so 1.2.0 is not newer than 1.2. Parts compare as numbers,
    // so 1.10 is newer than 1.9.
    return current.isNull() || QVersionNumber::compare(latest.normalized(), current.normalized()) > 0;
}

void fetchLatestRelease(const QUrl &url, std::function<void(std::optional<LatestRelease>)> completion,
                        int timeoutMs)
{
    fetchJsonObject(
        url,
        [completion = std::move(completion)](std::optional<QJsonObject> object, const QString &) {
            std::optional<LatestRelease> release;
            if (object) {
                const QJsonValue version = object->value(QStringLiteral("version"));
                const QJsonValue page = object->value(QStringLiteral("url"));
                // Receives the index where parsing stopped. "1.2.0-beta" stops at 5 of 10
                // characters and is refused; "1.2.0" stops at its end.
                qsizetype suffix = 0;
                const QString versionText = version.toString();
                LatestRelease found{QVersionNumber::fromString(versionText, &suffix),
                                    QUrl(page.toString(), QUrl::StrictMode)};
                const bool wholeVersion = version.isString() && suffix == versionText.size();
                // An empty version text passes the suffix test with 0 == 0, so isNull() is needed
                // to refuse it.
                if (wholeVersion && !found.version.isNull() && page.isString() &&
                    found.downloadPage.isValid() &&
                    found.downloadPage.scheme() == QStringLiteral("https") &&
                    !found.downloadPage.host().isEmpty())
                    release = std::move(found);
            }
            if (completion)
                completion(std::move(release));
        },
        JsonFetchLimits{timeoutMs, 16 * 1024});
}

} // namespace platform
