#pragma once

#include <QDateTime>
#include <QObject>
#include <QUrl>

#include "platform/appupdate/updatecheck.h"

// The app-update prompt. A check reads the latest release from the build-time address
// lumaroo::config::appUpdateURL (empty: nothing happens) and, when it is newer than the
// running lumaroo::config::appVersion, presents an alert through presentOnTop offering to
// open the download page ("Download") or to skip ("Skip"). The time of the last completed
// check is kept in the standard store ("appUpdateLastCheckTime", seconds since the epoch).
// One shared instance; main thread only.
class AppUpdatePrompt : public QObject {
    Q_OBJECT
public:
    static AppUpdatePrompt &shared();

    // checkMode: 0 every time, 1 at most once a day, 2 at most once a week; other values do
    // nothing. Returns at once; the fetch never blocks. A check already under way is not
    // started again.
    void checkForUpdate(int checkMode);
    bool isChecking() const { return m_checking; }

    static QUrl updateURL();
    // Tests: read from `url` instead of the build-time address, and report `runningVersion`;
    // empty values return to the build-time settings.
    void setSourceForTesting(const QUrl &url, const QString &runningVersion = {});
    // Forgets a check under way and the test source.
    void resetForTesting();

signals:
    // A check completed: whether the alert was shown (for tests and diagnostics).
    void checkFinished(bool alertShown);

private:
    AppUpdatePrompt() = default;
    QString runningVersion() const;
    void showUpdateAlert(const platform::LatestRelease &release);

    bool m_checking = false;
    quint64 m_generation = 0;
    QUrl m_testURL;
    QString m_testVersion;
};
