/*
 * Connects the app's services to recorders and a settable clock before a test, and takes the
 * connections down afterwards. The constructor sets up the notification center and the URL opener,
 * then forgets the state a process would hold in memory. The destructor deletes the window and its
 * pending objects first, while the recorders are still in place, and then resets the hooks.
 */
#include "tests/services/outreachfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include "Lumaroo/services/appinfo.h"
#include "Lumaroo/services/localnotificationmanager.h"
#include "Lumaroo/services/ratingprompt.h"
#include "platform/defaults.h"
#include "platform/mail/mailcomposeviewcontroller.h"
#include "platform/notifications/usernotificationcenter.h"
#include "platform/processsetting.h"
#include "platform/urlopener/urlopener.h"

OutreachTest::OutreachTest()
{
    // An early March date, so reminders for June or July fall in the same year.
    now = QDateTime(QDate(2026, 3, 2), QTime(21, 37, 12));
    platform::UserNotificationCenter::resetForTesting(
        {systemctl, desktop, unitFolder(), QString::fromLatin1(program), [this] { return now; }});
    platform::setUrlOpenerForTesting([this](const QUrl &url) {
        openedURLs.push_back(url);
        return true;
    });
    startNewProcess();
}

OutreachTest::~OutreachTest()
{
    window.reset();
    flushDeletes();
    platform::setUrlOpenerForTesting({});
    platform::MailComposeViewController::setMailClientForTesting({});
    startNewProcess();
    // Nothing of a test may reach the real systemd or desktop afterwards.
    platform::UserNotificationCenter::resetForTesting();
}

void OutreachTest::startNewProcess()
{
    platform::ProcessIntegerSetting::forgetAllForTesting();
    resetRatingPromptForTesting();
    resetAppInfoForTesting();
    LocalNotificationManager::resetForTesting();
    // Set after the reset, so the manager in use from here on reads the fixture's clock.
    LocalNotificationManager::shared().setClockForTesting([this] { return now; });
}

void OutreachTest::setLaunchCounter(qint64 launches)
{
    auto store = platform::Defaults::openStandard();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->setInteger(QStringLiteral("appLaunchCounter"), launches));
    // Without this a copy read earlier in the process would hide the new value.
    platform::ProcessIntegerSetting::forgetAllForTesting();
}

void OutreachTest::answerPermissionPrompt(bool allow)
{
    auto &manager = LocalNotificationManager::shared();
    manager.requestNotificationPermission();
    auto &center = platform::UserNotificationCenter::current();
    // There is no prompt when the question was answered before; the wait below then just confirms
    // that answer.
    if (QMessageBox *prompt = center.authorizationPrompt()) {
        auto *button = prompt->findChild<QAbstractButton *>(
            allow ? QStringLiteral("allowButton") : QStringLiteral("dontAllowButton"));
        ASSERT_TRUE(button);
        button->click();
    }
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return manager.notificationPermission() != LocalNotificationManager::Permission::Unanswered;
    }));
}

platform::Window *OutreachTest::showKeyWindow()
{
    window = testing_support::showKeyWindow();
    return window.get();
}

void OutreachTest::flushDeletes()
{
    // Deleting one object can schedule others for deletion while events run, so a second pass
    // collects those.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
