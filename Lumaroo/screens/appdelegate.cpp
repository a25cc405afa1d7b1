/*
 * Takes the app from launch to its main screen. Launching sets the colours and shows the splash;
 * the first activation asks for tracking permission, and the answer queues one main-thread step
 * that arms the splash timer and starts the services. When the timer fires, the main screen
 * replaces the splash.
 */
#include "Lumaroo/screens/appdelegate.h"

#include "Lumaroo/screens/accent.h"


#include <QApplication>

#include "platform/colorscheme.h"

#include <QTimer>

#include "Lumaroo/services/appupdateprompt.h"
#include "Lumaroo/services/localnotificationmanager.h"
#include "Lumaroo/services/networkmanager.h"
#include "Lumaroo/services/ratingprompt.h"
#include "Lumaroo/services/remoteconfigmanager.h"
#include "platform/dispatch.h"
#include "platform/notifications/usernotificationcenter.h"
#include "platform/storyboard.h"
#include "platform/tracking/trackingmanager.h"
#include "platform/viewcontroller.h"

AppDelegate::AppDelegate() = default;
AppDelegate::~AppDelegate() = default;

bool AppDelegate::applicationDidFinishLaunchingWithOptions(const QVariantMap &)
{
    // The cast gives null when the application object is not a QApplication; the colours are then
    // left alone.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        platform::applyDesktopColorScheme(*app);
        applyAccent(*app);
    }
    platform::ViewController *splash =
        platform::Storyboard::storyboardWithName(QStringLiteral("LaunchScreen"))
            .instantiateViewControllerWithIdentifier(QStringLiteral("LaunchScreen"));
    if (window && splash) {
        window->setRootViewController(splash);
        window->makeKeyAndVisible();
    } else {
        // Without a window nothing takes the controller over, so it is freed here; deleting null
        // does nothing.
        delete splash;
    }
    return true;
}

void AppDelegate::applicationDidBecomeActive()
{
    if (isAppActivated)
        return;
    // Set before the request, so that a second activation while the answer is pending does not ask
    // again or start the services twice.
    isAppActivated = true;
    // The answer may come after the delegate is gone; the pointer is then null and the queued step
    // does nothing.
    QPointer<AppDelegate> self(this);
    platform::TrackingManager::requestTrackingAuthorization([self](platform::TrackingManager::Status) {
        // Whatever the answer: one work item on the main queue.
        platform::dispatchMainAsync([self] {
            if (!self)
                return;
            self->m_splashTimer = new QTimer(self);
            self->m_splashTimer->setSingleShot(true);
            // A coarse timer may fire up to 5% early; the splash stays its full 2.0 s.
            self->m_splashTimer->setTimerType(Qt::PreciseTimer);
            self->m_splashTimer->setInterval(splashDelayMs);
            connect(self->m_splashTimer, &QTimer::timeout, self, &AppDelegate::dismissSplashController);
            // The delay counts from the answer, not from launch: an answer that takes 3 s keeps
            // the splash up for about 5 s. The services start after this on the same thread, so a
            // slow one would hold up the timeout.
            self->m_splashTimer->start();
            self->startAppServices();
        });
    });
}

// Has no guard of its own against a second call; isAppActivated in the caller keeps it to one.
void AppDelegate::startAppServices()
{
    RemoteConfigManager::startRemoteSettings();
    platform::UserNotificationCenter::current().setDelegate(this);
    NetworkManager::shared().startMonitoring();
    AppUpdatePrompt::shared().checkForUpdate(1);
    recordAppLaunch();
    LocalNotificationManager::shared().clearReminders();
    registerReminderObservers();
}

void AppDelegate::dismissSplashController()
{
    // If the main screen cannot be made or the window is gone, the root controller is not
    // replaced.
    platform::ViewController *main =
        platform::Storyboard::storyboardWithName(QStringLiteral("Main"))
            .instantiateViewControllerWithIdentifier(QStringLiteral("ContainerViewController"));
    if (window && main) {
        window->setRootViewController(main);
        window->makeKeyAndVisible();
    } else {
        delete main;
    }
}
