/*
 * Drives platform::Application with real widgets and hand-fed application states, and checks what
 * its delegate hears and which notifications are posted. Delegate callbacks go into one list and
 * notification names into another, so a test can check order, repeats and absence. Window changes
 * may reach the application only through the event loop, so the tests run events or wait before
 * they read either list.
 */
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/lifecycle/application.h"
#include "platform/notificationcenter.h"
#include "tests/support/sandbox.h"

using testing_support::waitUntil;

namespace {

// Logs one word per callback in call order: comparing the whole list checks the order, and count()
// shows a callback that came twice.
class RecordingDelegate : public platform::ApplicationDelegate {
public:
    void setWindow(platform::Window *) override { log << QStringLiteral("window"); }
    bool didFinishLaunching() override
    {
        log << QStringLiteral("launched");
        return true;
    }
    void applicationDidBecomeActive() override { log << QStringLiteral("active"); }
    void applicationWillResignActive() override { log << QStringLiteral("resign"); }
    void applicationDidEnterBackground() override { log << QStringLiteral("background"); }
    void applicationWillEnterForeground() override { log << QStringLiteral("foreground"); }
    QStringList log;
};

TEST(ApplicationTest, BackgroundWhenEveryWindowIsHiddenOrMinimisedForegroundWhenOneShowsAgain)
{
    testing_support::Sandbox sandbox;
    RecordingDelegate delegate;
    // Declared after the delegate and so destroyed before it: the pointer handed over stays valid
    // as long as the application lives.
    platform::Application app(&delegate);
    QStringList posted;
    QObject observer;
    for (const char *name : {platform::ApplicationDidEnterBackgroundNotification,
                             platform::ApplicationWillEnterForegroundNotification,
                             platform::ApplicationDidBecomeActiveNotification})
        platform::NotificationCenter::defaultCenter().addObserver(
            &observer, QLatin1String(name),
            [&posted](const platform::Notification &n) { posted << n.name; });

    app.launch();
    EXPECT_EQ(delegate.log, (QStringList{"window", "launched"}));
    app.handleApplicationState(Qt::ApplicationActive);
    app.handleApplicationState(Qt::ApplicationActive); // once per change
    EXPECT_EQ(delegate.log.count(QStringLiteral("active")), 1);

    QWidget first;
    QWidget second;
    first.show();
    second.show();
    QCoreApplication::processEvents();
    // Drops what launching and showing the windows logged, so the counts below cover only the
    // hiding, minimising and restoring.
    delegate.log.clear();

    // One window hidden, another still up: not the background.
    first.hide();
    // An absence cannot be waited for; a second round handles events that the first one posted.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(delegate.log.contains(QStringLiteral("background")));

    second.showMinimized();
    ASSERT_TRUE(waitUntil([&] { return delegate.log.contains(QStringLiteral("background")); }));
    EXPECT_EQ(app.state(), platform::Application::State::Background);

    second.showNormal();
    ASSERT_TRUE(waitUntil([&] { return delegate.log.contains(QStringLiteral("foreground")); }));
    // Counted since the clear above, so neither hiding the first window nor restoring the second
    // may add another.
    EXPECT_EQ(delegate.log.count(QStringLiteral("background")), 1);
    EXPECT_TRUE(posted.contains(QLatin1String(platform::ApplicationDidEnterBackgroundNotification)));
    EXPECT_TRUE(posted.contains(QLatin1String(platform::ApplicationWillEnterForegroundNotification)));
}

TEST(ApplicationTest, QuittingPassesThroughTheBackgroundOnce)
{
    testing_support::Sandbox sandbox;
    RecordingDelegate delegate;
    platform::Application app(&delegate);
    QWidget window;
    window.show();
    QCoreApplication::processEvents();
    // What QCoreApplication::exec emits as it ends.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit",
                                          Qt::DirectConnection));
    // The direct connection runs the slots before invokeMethod returns, so the log can be read at
    // once.
    EXPECT_EQ(delegate.log.count(QStringLiteral("background")), 1);
}

} // namespace
