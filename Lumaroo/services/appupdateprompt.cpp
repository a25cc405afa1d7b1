/*
 * Fetches the latest release and puts up an alert when it is newer than the running version.
 * checkForUpdate first requires an address, no check under way and a due interval, then sets
 * m_checking and starts the fetch. The callback clears the flag, and only a successful fetch
 * stores the time from which the next interval counts.
 */
#include "Lumaroo/services/appupdateprompt.h"

#include "Lumaroo/services/networkmanager.h"
#include "lumaroo_config.h"
#include "platform/alert/alertcontroller.h"
#include "platform/defaults.h"
#include "platform/urlopener/urlopener.h"

namespace {
const QString lastCheckKey = QStringLiteral("appUpdateLastCheckTime");

// An invalid QDateTime stands for no known check: either the store did not open or it holds no
// integer under the key.
QDateTime lastCheckTime()
{
    const auto store = platform::Defaults::openStandard();
    const std::optional<qint64> secs = store ? store->integerValue(lastCheckKey) : std::nullopt;
    return secs ? QDateTime::fromSecsSinceEpoch(*secs, Qt::UTC) : QDateTime();
}

void rememberCheck(const QDateTime &when)
{
    if (const auto store = platform::Defaults::openStandard()) {
        store->setInteger(lastCheckKey, when.toSecsSinceEpoch());
        store->synchronize();
    }
}
} // namespace

AppUpdatePrompt &AppUpdatePrompt::shared()
{
    static AppUpdatePrompt *instance = new AppUpdatePrompt; // kept until the process ends
    return *instance;
}

QUrl AppUpdatePrompt::updateURL()
{
    return QUrl(QString::fromUtf8(lumaroo::config::appUpdateURL));
}

QString AppUpdatePrompt::runningVersion() const
{
    return m_testVersion.isEmpty() ? QString::fromUtf8(lumaroo::config::appVersion) : m_testVersion;
}

void AppUpdatePrompt::setSourceForTesting(const QUrl &url, const QString &version)
{
    m_testURL = url;
    m_testVersion = version;
}

void AppUpdatePrompt::resetForTesting()
{
    // The fetch is not cancelled. Its callback captured the old number, say 0, finds 1 here and
    // returns at once; otherwise it could clear the flag of a newer check or show an alert after
    // the reset.
    ++m_generation;
    m_checking = false;
    m_testURL.clear();
    m_testVersion.clear();
}

void AppUpdatePrompt::checkForUpdate(int checkMode)
{
    const QUrl url = m_testURL.isEmpty() ? updateURL() : m_testURL;
    if (url.isEmpty() || m_checking)
        return;
    if (!platform::isUpdateCheckDue(checkMode, lastCheckTime(), QDateTime::currentDateTimeUtc()))
        return;
    m_checking = true;
    const quint64 generation = m_generation;
    platform::fetchLatestRelease(url, [this, generation](std::optional<platform::LatestRelease> release) {
        if (generation != m_generation)
            return;
        // Cleared before the signal goes out, so a slot on checkFinished can start the next check.
        m_checking = false;
        // A failed check is tried again at the next launch instead of waiting a day.
        if (!release) {
            emit checkFinished(false);
            return;
        }
        // Stored whether or not the release is newer and before the user answers the alert. A
        // skipped release is therefore offered again at the next due check.
        rememberCheck(QDateTime::currentDateTimeUtc());
        const bool newer = platform::isNewerVersion(release->version, runningVersion());
        if (newer)
            showUpdateAlert(*release);
        emit checkFinished(newer);
    });
}

void AppUpdatePrompt::showUpdateAlert(const platform::LatestRelease &release)
{
    const QString name = QString::fromUtf8(lumaroo::config::bundleDisplayName).isEmpty()
                             ? QStringLiteral("Lumaroo")
                             : QString::fromUtf8(lumaroo::config::bundleDisplayName);
    // The three texts are filled in by one arg call, so a "%2" inside the name would not be taken
    // for a placeholder.
    auto *alert = new platform::AlertController(
        QStringLiteral("Update Available"),
        QStringLiteral("%1 %2 is available. You are using %3.")
            .arg(name, release.version.toString(), runningVersion()),
        platform::AlertController::Style::Alert);
    alert->addAction({QStringLiteral("Skip"), platform::AlertAction::Style::Cancel, {}});
    // Copied for the lambda, because release refers to the callback's argument and may be gone
    // when the button is pressed.
    const QUrl page = release.downloadPage;
    alert->addAction({QStringLiteral("Download"), platform::AlertAction::Style::Default,
                      [page] { platform::openURL(page); }});
    presentOnTop(alert);
}
