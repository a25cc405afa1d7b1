#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include "Lumaroo/editor/viewcontroller.h"
#include "Lumaroo/screens/appdelegate.h"
#include "Lumaroo/screens/containerviewcontroller.h"
#include "Lumaroo/services/localnotificationmanager.h"
#include "platform/application.h"
#include "platform/defaults.h"
#include "platform/navigationcontroller.h"
#include "platform/notificationcenter.h"
#include "platform/notifications/usernotificationcenter.h"
#include "platform/storeroot.h"
#include "platform/storyboard.h"
#include "platform/tracking/trackingmanager.h"
#include "tests/screens/shellfixture.h"

using testing_support::waitUntil;

namespace {

void answerTracking(const char *button)
{
    ASSERT_TRUE(waitUntil([] { return ShellTest::visibleTrackingPrompts() > 0; }));
    QMessageBox *prompt = ShellTest::trackingPrompt();
    ASSERT_NE(prompt, nullptr);
    auto *choice = prompt->findChild<QPushButton *>(QLatin1String(button));
    ASSERT_NE(choice, nullptr);
    choice->click();
}

class LaunchSequenceTest : public ShellTest {
protected:
    void launch()
    {
        delegate.setWindow(&window);
        EXPECT_TRUE(delegate.didFinishLaunching());
    }
    platform::Window window;
    AppDelegate delegate;
};

TEST_F(LaunchSequenceTest, SeveralActivationsBeforeTheAnswerAskOnceArmOneTimerAndStartServicesOnce)
{
    launch();
    EXPECT_EQ(rootName(window), QStringLiteral("LaunchScreen"));
    EXPECT_TRUE(window.isVisible());

    delegate.applicationDidBecomeActive();
    delegate.applicationDidBecomeActive();
    QCoreApplication::processEvents();
    delegate.applicationDidBecomeActive();
    QCoreApplication::processEvents();
    EXPECT_TRUE(delegate.isAppActivated);
    EXPECT_EQ(visibleTrackingPrompts(), 1);
    // Nothing starts before the answer.
    EXPECT_EQ(delegate.splashTimer(), nullptr);
    EXPECT_EQ(storedLaunchCounter(), 0);

    answerTracking("deny"); // the answer does not matter
    ASSERT_TRUE(waitUntil([&] { return delegate.splashTimer() != nullptr; }));
    QTimer *timer = delegate.splashTimer();
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 2000);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(storedLaunchCounter(), 1);
    EXPECT_EQ(platform::TrackingManager::trackingAuthorizationStatus(),
              platform::TrackingManager::Status::Denied);

    // Later activations (coming back from the background) do nothing here.
    delegate.applicationDidBecomeActive();
    QCoreApplication::processEvents();
    EXPECT_EQ(visibleTrackingPrompts(), 0);
    EXPECT_EQ(delegate.splashTimer(), timer);
    EXPECT_EQ(storedLaunchCounter(), 1);
    EXPECT_EQ(delegate.findChildren<QTimer *>().size(), 1);

    // The hand-over: the container with the editor's first page inside its stack.
    ASSERT_TRUE(waitUntil([&] { return rootName(window) == QLatin1String("ContainerViewController"); }, 10000));
    auto *container = qobject_cast<ContainerViewController *>(window.rootViewController());
    ASSERT_NE(container, nullptr);
    auto *editor = container->findChild<ViewController *>();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->navigationController(), nullptr);
    EXPECT_EQ(editor->navigationController()->topViewController(), editor);
}

TEST_F(LaunchSequenceTest, ASlowAnswerKeepsTheSplashUpForTwoSecondsAfterIt)
{
    launch();
    delegate.applicationDidBecomeActive();
    QTest::qWait(600); // the user takes their time
    EXPECT_EQ(rootName(window), QStringLiteral("LaunchScreen"));

    QElapsedTimer sinceAnswer;
    answerTracking("allow");
    sinceAnswer.start();
    ASSERT_TRUE(waitUntil([&] { return delegate.splashTimer() != nullptr; }));
    EXPECT_EQ(rootName(window), QStringLiteral("LaunchScreen"));
    // Watched from the answer on: the first moment the editor shows is 2 s after it, never
    // before (timers never fire early), however loaded the machine is.
    ASSERT_TRUE(waitUntil([&] { return rootName(window) == QLatin1String("ContainerViewController"); }, 10000));
    EXPECT_GE(sinceAnswer.elapsed(), 1995); // a precise timer, armed after the answer
    EXPECT_EQ(delegate.splashTimer()->timerType(), Qt::PreciseTimer);
}

TEST_F(LaunchSequenceTest, AnAnswerFromAnEarlierRunStartsServicesAtOnce)
{
    platform::Defaults::openFile(platform::storeRoot() + QStringLiteral("/system.sqlite"))
        ->setInteger(QStringLiteral("trackingAuthorizationStatus"), 3);
    launch();
    delegate.applicationDidBecomeActive();
    ASSERT_TRUE(waitUntil([&] { return delegate.splashTimer() != nullptr; }));
    EXPECT_EQ(visibleTrackingPrompts(), 0);
    EXPECT_EQ(storedLaunchCounter(), 1);
    EXPECT_EQ(rootName(window), QStringLiteral("LaunchScreen"));
}

TEST_F(LaunchSequenceTest, ServicesStartInTheirOrderSeenThroughTheirEffects)
{
    // Seen through the reminders they plan, which need a time zone to be read in.
    if (!QTimeZone::systemTimeZone().isValid())
        GTEST_SKIP() << "no time-zone data (tzdata is not installed): reminders cannot be planned";
    // Left over from an earlier run: a reminder still pending.
    auto &centre = platform::UserNotificationCenter::current();
    platform::NotificationRequest stale;
    stale.identifier = QStringLiteral("ln_4");
    stale.content.body = QStringLiteral("old");
    platform::DateComponents when;
    when.month = 1;
    when.day = 1;
    when.hour = 9;
    when.minute = 0;
    stale.trigger = platform::CalendarNotificationTrigger(when);
    centre.addNotificationRequest(stale);
    centre.setBadgeNumber(3);
    ASSERT_EQ(centre.pendingNotificationRequests().size(), 1u);

    delegate.startAppServices();

    // The app delegate answers the notification centre (reminders tapped while it runs).
    EXPECT_EQ(centre.delegate(), &delegate);
    // This launch is counted before anything reads the counter.
    EXPECT_EQ(storedLaunchCounter(), 1);
    // Reminders left from the last run are withdrawn, then the app watches its life cycle:
    // going to the background plans new ones with the launch counter already raised above.
    EXPECT_TRUE(centre.pendingNotificationRequests().empty());
    EXPECT_EQ(centre.badgeNumber(), 0);
    LocalNotificationManager::shared().setNotificationPermission(
        LocalNotificationManager::Permission::Granted);
    platform::NotificationCenter::defaultCenter().post(
        QLatin1String(platform::ApplicationDidEnterBackgroundNotification));
    const auto plan = centre.pendingNotificationRequests();
    EXPECT_EQ(plan.size(), 10u);
    platform::NotificationCenter::defaultCenter().post(
        QLatin1String(platform::ApplicationWillEnterForegroundNotification));
    EXPECT_TRUE(centre.pendingNotificationRequests().empty());
}

TEST_F(ShellTest, TheContainerIsFittedOnItsFirstWillAndDidAppearOnly)
{
    platform::Window window;
    window.resize(420, 760);
    platform::ViewController *scene = platform::Storyboard::storyboardWithName(QStringLiteral("Main"))
                                          .instantiateViewControllerWithIdentifier(
                                              QStringLiteral("ContainerViewController"));
    auto *container = qobject_cast<ContainerViewController *>(scene);
    ASSERT_NE(container, nullptr);
    window.setRootViewController(container);
    window.makeKeyAndVisible();
    QCoreApplication::processEvents();

    EXPECT_TRUE(container->willDisplayedOnce);
    EXPECT_TRUE(container->isDisplayedOnce);
    ASSERT_TRUE(container->containerView);
    EXPECT_EQ(container->containerView->geometry(), QRect(QPoint(0, 0), container->size()));

    // Later appearances change nothing.
    container->containerView->move(7, 9);
    window.hide();
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(container->containerView->pos(), QPoint(7, 9));
}

} // namespace
