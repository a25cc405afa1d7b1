/*
 * Gives a test its own store root and configuration folder by pointing two environment variables
 * into a temporary directory, and puts process-wide platform state back to a known start both
 * before and after the test. The constructor redirects the variables and then resets, and the
 * destructor resets first and restores them last, so both resets run while the variables still
 * point into the temporary directory. The free functions wait on the event loop, show an active
 * window and read data files.
 */
#include "tests/support/sandbox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include "lumaroo_config.h"
#include "platform/notificationcenter.h"
#include "platform/sqlitefile.h"
#include "platform/notifications/usernotificationcenter.h"
#include "platform/picker/filechooser.h"
#include "platform/processsetting.h"
#include "platform/reachability/reachability.h"
#include "platform/remoteconfig/remoteconfig.h"
#include "platform/urlopener/urlopener.h"
#include "platform/viewcontroller.h"

namespace testing_support {

Sandbox::Sandbox()
{
    // An unset variable and one set to nothing both read as an empty array, so the flag is what
    // lets the destructor choose between putting the value back and unsetting it.
    m_hadHome = qEnvironmentVariableIsSet("LUMAROO_HOME");
    m_previousHome = qgetenv("LUMAROO_HOME");
    qputenv("LUMAROO_HOME", QFile::encodeName(m_dir.path()));
    m_hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_previousConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    resetProcessState();
    // A wired link, whatever this machine has: pages must not depend on the test host's network.
    platform::Reachability::shared().setSourceForTesting(
        [] { return platform::Reachability::Connection::Wired; });
}

Sandbox::~Sandbox()
{
    resetProcessState();
    platform::Reachability::shared().setSourceForTesting({});
    if (m_hadHome)
        qputenv("LUMAROO_HOME", m_previousHome);
    else
        qunsetenv("LUMAROO_HOME");
    if (m_hadConfig)
        qputenv("XDG_CONFIG_HOME", m_previousConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

void Sandbox::resetProcessState()
{
    platform::NotificationCenter::defaultCenter().reset();
    platform::ProcessIntegerSetting::forgetAllForTesting();
    platform::RemoteConfig::shared().resetForTesting();
    platform::setUrlOpenerForTesting({});
    platform::Reachability::shared().stopNotifier();
    // Inert stand-ins: no test reaches the real systemd or the desktop's notifications.
    platform::UserNotificationCenter::resetForTesting();
    platform::FileChooser::setShared(nullptr);
    platform::forgetStoreChecksForTesting();
    platform::setStoreWaitNotice({});
    platform::setWriterBusyTimeoutForTesting(0);
}

QString Sandbox::sharedSuitePath() const
{
    return path(QStringLiteral("groups/") + QLatin1String(lumaroo::config::appGroupId) +
                QStringLiteral(".sqlite"));
}

QString Sandbox::standardStorePath() const
{
    return path(QStringLiteral("standard.sqlite"));
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // The condition is asked once more at the deadline, since it may have become true after
        // the loop's own check.
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // With no events pending, processEvents returns at once, and without this pause the loop
        // would keep a processor busy.
        QThread::msleep(2);
    }
    return true;
}

std::unique_ptr<platform::Window> showKeyWindow()
{
    auto window = std::make_unique<platform::Window>();
    window->resize(400, 300);
    window->setRootViewController(new platform::ViewController);
    window->makeKeyAndVisible();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    return window;
}

QString testDataPath(const QString &name)
{
    return QStringLiteral(LUMAROO_TEST_DATA_DIR "/") + name;
}

QByteArray testData(const QString &name)
{
    QFile file(testDataPath(name));
    // A file that cannot be opened and an empty one give the same result, so a caller that must
    // tell them apart has to check for itself.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace testing_support
