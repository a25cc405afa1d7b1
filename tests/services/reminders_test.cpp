/*
 * Plays through the app's departures and returns and checks the ten reminders that result, from
 * the pending requests down to the systemd unit files and the systemctl calls. A test sets the
 * clock in `now`, answers the permission prompt and posts a life-cycle notification, and the
 * observers registered by the fixture then plan or withdraw the requests ln_0 to ln_9. Pending
 * requests can be read straight after that, while the tests flush the centre before they look at
 * unit files or recorded calls. Permission counts per simulated process, so after startNewProcess
 * it has to be answered again before leaving plans anything.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>

#include "Lumaroo/services/localnotificationmanager.h"
#include "Lumaroo/services/remindertables.h"
#include "platform/application.h"
#include "platform/notificationcenter.h"
#include "platform/notifications/notificationstore.h"
#include "platform/notifications/usernotificationcenter.h"
#include "tests/services/outreachfixture.h"

// These tests run with TZ=Europe/Berlin (set by the build), so daylight saving is real.
namespace {

using Permission = LocalNotificationManager::Permission;

class ReminderTest : public OutreachTest {
protected:
    void SetUp() override { LUMAROO_SKIP_WITHOUT_ZONE_DATA(); }
    // GoogleTest builds a new fixture for each test, so this runs again and again in one process.
    // It relies on repeated registration having no further effect, which the last test checks.
    ReminderTest() { registerReminderObservers(); }

    // Looked up afresh on each call, so that a test which resets the centre half-way through does
    // not go on with a reference from before the reset.
    static platform::UserNotificationCenter &center()
    {
        return platform::UserNotificationCenter::current();
    }
    static void post(const char *name)
    {
        platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(name));
    }
    // The checks read the pending requests right after this returns, so the observers have to do
    // their planning inside the post and not later from the event loop.
    void background() { post(platform::ApplicationDidEnterBackgroundNotification); }
    void foreground() { post(platform::ApplicationWillEnterForegroundNotification); }

    // Keyed by identifier for lookups by k. emplace keeps the first of two equal identifiers, so a
    // map of ten entries means ten different ones, not merely ten requests.
    std::map<QString, platform::PendingNotification> pendingById() const
    {
        std::map<QString, platform::PendingNotification> byId;
        for (const auto &p : center().pendingNotificationRequests())
            byId.emplace(p.request.identifier, p);
        return byId;
    }
    // A file that cannot be opened gives an empty text, so the contains() checks on it fail as
    // ordinary expectations.
    QString timerFile(int k) const
    {
        QFile file(center().timers().timerPath(QStringLiteral("ln_%1").arg(k)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The pattern matches timers and services alike, so a full plan counts 20. entryList does not
    // descend, which keeps the links in timers.target.wants out of the count.
    QStringList unitFiles() const
    {
        return QDir(unitFolder()).entryList({QStringLiteral("lumaroo-notify-*")}, QDir::Files);
    }
    static QDateTime local(int y, int mo, int d, int h, int mi)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::systemTimeZone());
    }
};

// A copy of the expected days kept apart from the tables under test, so that an edit there shows
// up as a failure. The index is the k of ln_k.
const int dayOffsets[10] = {1, 3, 6, 10, 11, 13, 16, 20, 24, 29};

// Order matters as much as wording, because the plan picks messages by index. The size is asserted
// first since at(9) needs ten entries.
TEST_F(ReminderTest, TheFixedTablesAreExactlyTheGivenOnes)
{
    ASSERT_EQ(reminderMessages().size(), 10);
    EXPECT_EQ(reminderMessages().at(0),
              QStringLiteral("Often widget your loved one. It adds spice to your life 😊"));
    EXPECT_EQ(reminderMessages().at(3),
              QStringLiteral("As your home requires refreshing painting, your phone also "
                             "requires widgets 😉"));
    EXPECT_EQ(reminderMessages().at(5),
              QStringLiteral("Painting is by nature a luminous language same applies for widget "
                             "too 😊"));
    EXPECT_EQ(reminderMessages().at(9),
              QStringLiteral("Choose your own size for a widget just click here 😊"));
    EXPECT_EQ(reminderDayOffsets(), std::vector<int>(std::begin(dayOffsets), std::end(dayOffsets)));
}

struct PlanCase {
    qint64 launches;
    std::vector<int> messages; // message index at ln_0 .. ln_9
};

// Counters 1 to 10 start at message counter - 1, and the order wraps at the end: 4 starts at 3, so
// ln_6 gets message 9 and ln_7 gets message 0. Counters of 0 and above 10 start at message 0. The
// 250 case tells this apart from a plain modulo, which would give (250 - 1) % 10 = 9.
TEST_F(ReminderTest, PlanStartsWhereTheLaunchCounterSaysAndKeepsTheDayOffsets)
{
    const PlanCase cases[] = {
        {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
        {4, {3, 4, 5, 6, 7, 8, 9, 0, 1, 2}},
        {10, {9, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {250, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    now = local(2026, 6, 10, 21, 37);
    for (const PlanCase &c : cases) {
        SCOPED_TRACE(c.launches);
        setLaunchCounter(c.launches);
        startNewProcess();
        // Has to follow startNewProcess, which takes the permission back to unanswered. Without it
        // background() would plan nothing and the size check below would fail.
        answerPermissionPrompt(true);
        background();

        const auto pending = pendingById();
        ASSERT_EQ(pending.size(), 10u);
        for (int k = 0; k < 10; ++k) {
            SCOPED_TRACE(k);
            const auto it = pending.find(QStringLiteral("ln_%1").arg(k));
            ASSERT_NE(it, pending.end());
            const auto &content = it->second.request.content;
            EXPECT_EQ(content.body, reminderMessages().at(c.messages[size_t(k)]));
            EXPECT_TRUE(content.title.isEmpty());
            EXPECT_TRUE(content.defaultSound);
            // The badge is a running total and not an increment: ln_0 carries 1 and ln_9 carries
            // 10, so the icon shows how many reminders have come so far.
            EXPECT_EQ(content.badge, std::optional<qint64>(k + 1));
            // Days move, the time of day stays: ln_0 fires on 11 June and ln_9 on 9 July, both at
            // 21:37.
            EXPECT_EQ(it->second.fireDate, local(2026, 6, 10, 21, 37).addDays(dayOffsets[k]));
        }
        // Withdraws this plan, so that the next case is not checked against requests left over
        // from it.
        foreground();
    }
}

// The steps are counted in calendar days. Leaving on 20 October puts ln_2 on 26 October, one day
// after the clocks go back; six steps of 24 hours would end at 20:37 there. From 20 March the
// first reminder after the change is ln_3, on 30 March. December serves as the case without a
// change.
TEST_F(ReminderTest, LeftAt2137EachReminderIsAt2137LocalAcrossDaylightSavingChanges)
{
    ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Berlin"));
    // Summer time ends on 25 October 2026 and starts on 29 March 2026.
    for (const QDateTime &left : {local(2026, 10, 20, 21, 37), local(2026, 3, 20, 21, 37),
                                  local(2026, 12, 20, 21, 37)}) {
        SCOPED_TRACE(left.toString(Qt::ISODate).toStdString());
        // The extra 41 seconds must be dropped: the fire time is compared with exactly 21:37:00
        // below.
        now = left.addSecs(41);
        answerPermissionPrompt(true);
        background();
        center().flush();
        const auto pending = pendingById();
        ASSERT_EQ(pending.size(), 10u);
        for (int k = 0; k < 10; ++k) {
            SCOPED_TRACE(k);
            const auto &p = pending.at(QStringLiteral("ln_%1").arg(k));
            // Worked out from the date alone, so no offset can creep into the expected value. From
            // 20 December, ln_5 is 13 days on and falls on 2 January, which makes the timer line
            // carry the next year.
            const QDate day = left.date().addDays(dayOffsets[k]);
            const auto &c = p.request.trigger.dateComponents();
            EXPECT_EQ(c.month, day.month());
            EXPECT_EQ(c.day, day.day());
            EXPECT_EQ(c.hour, 21);
            EXPECT_EQ(c.minute, 37);
            EXPECT_EQ(c.timeZone.id(), QByteArray("Europe/Berlin"));
            // The moment itself: 21:37 on the wall clock that day, whatever its UTC offset.
            const QDateTime fire = p.fireDate.toTimeZone(QTimeZone("Europe/Berlin"));
            EXPECT_EQ(fire.date(), day);
            EXPECT_EQ(fire.time(), QTime(21, 37));
            // The line feeds on both sides make this a match of the whole line. The zone name is
            // part of it, so systemd itself works out the offset for that day.
            EXPECT_TRUE(timerFile(k).contains(
                QStringLiteral("\nOnCalendar=%1 21:37:00 Europe/Berlin\n")
                    .arg(day.toString(QStringLiteral("yyyy-MM-dd")))))
                << timerFile(k).toStdString();
        }
        // Dates after the change really have another offset: a 24-hour step would be off.
        const auto first = pending.at(QStringLiteral("ln_0")).fireDate;
        const auto last = pending.at(QStringLiteral("ln_9")).fireDate;
        // Leaving on 20 October, ln_0 is still at +02:00 and ln_9, on 18 November, at +01:00. From
        // December both ends lie in winter time, so there is no difference to expect.
        if (left.date().month() != 12) {
            EXPECT_NE(first.offsetFromUtc(), last.offsetFromUtc());
        }
        foreground();
    }
}

TEST_F(ReminderTest, TimersPostTheRequestThroughTheDeliveryProgram)
{
    now = local(2026, 6, 10, 21, 37);
    answerPermissionPrompt(true);
    background();
    center().flush();

    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        const QString id = QStringLiteral("ln_%1").arg(k);
        const QString name = center().timers().unitName(id);
        const QString timer = timerFile(k);
        // With Persistent systemd makes up for a run missed while the machine was off, so a
        // reminder due in that time still comes.
        EXPECT_TRUE(timer.contains(QStringLiteral("\nPersistent=true\n")));
        EXPECT_TRUE(timer.contains(QStringLiteral("\nUnit=%1.service\n").arg(name)));
        EXPECT_TRUE(timer.contains(QStringLiteral("\nWantedBy=timers.target\n")));
        QFile service(center().timers().servicePath(id));
        ASSERT_TRUE(service.open(QIODevice::ReadOnly));
        // Each argument is quoted, so a home folder with a space in it stays one argument. The
        // three values are put in by a single arg() call, which leaves a percent sign inside one
        // of them alone.
        const QString exec = QStringLiteral("ExecStart=\"%1\" \"--home\" \"%2\" \"--request\" \"%3\"\n")
                                 .arg(QString::fromLatin1(program), sandbox.root(), id);
        EXPECT_TRUE(QString::fromUtf8(service.readAll()).contains(exec));
        // Enabled for every later session, the way systemctl enable does it.
        EXPECT_EQ(QFileInfo(unitFolder() + QStringLiteral("/timers.target.wants/") + name +
                            QStringLiteral(".timer"))
                      .symLinkTarget(),
                  center().timers().timerPath(id));
    }
    // The running manager hears of all ten at once.
    ASSERT_EQ(systemctl->calls.size(), 2u);
    // The reload has to come first, since systemd does not know newly written unit files until it
    // has read them.
    EXPECT_EQ(systemctl->calls[0], QStringList{QStringLiteral("daemon-reload")});
    EXPECT_EQ(systemctl->calls[1].mid(0, 2), (QStringList{QStringLiteral("restart"), QStringLiteral("--")}));
    // Twelve entries are the verb, the "--" that ends the options, and the ten timers. One call
    // per timer would show up as more than two calls.
    EXPECT_EQ(systemctl->calls[1].size(), 12);
}

TEST_F(ReminderTest, SecondBackgroundOnTheSameDayReplacesTheFirstPlan)
{
    answerPermissionPrompt(true);
    now = local(2026, 6, 10, 8, 0);
    background();
    // Flushed before coming back, so that the first plan's reload and restart are already recorded
    // as calls 0 and 1. The stop looked up below is then call 2.
    center().flush();
    foreground();
    center().flush();
    EXPECT_TRUE(center().pendingNotificationRequests().empty());
    EXPECT_TRUE(unitFiles().isEmpty());

    now = local(2026, 6, 10, 19, 30);
    background();
    center().flush();
    const auto pending = center().pendingNotificationRequests();
    ASSERT_EQ(pending.size(), 10u);
    for (const auto &p : pending)
        EXPECT_EQ(p.fireDate.time(), QTime(19, 30)) << p.request.identifier.toStdString();
    EXPECT_EQ(unitFiles().size(), 20); // a timer and a service each
    for (int k = 0; k < 10; ++k)
        EXPECT_TRUE(timerFile(k).contains(QStringLiteral(" 19:30:00 "))) << k;
    // The withdrawn timers were stopped before the new ones were started.
    const QStringList stop = systemctl->calls.at(2);
    EXPECT_EQ(stop.first(), QStringLiteral("stop"));
    // As long as the restart list for ten timers, so all ten are withdrawn in one call.
    EXPECT_EQ(stop.size(), 12);
    EXPECT_EQ(systemctl->calls.back().first(), QStringLiteral("restart"));

    // Backgrounding twice without coming back also leaves one plan of ten.
    now = local(2026, 6, 10, 20, 15);
    // The identifiers are the same ten as before, so the new requests take the place of those for
    // 19:30 and do not add up to twenty.
    background();
    EXPECT_EQ(center().pendingNotificationRequests().size(), 10u);
    for (const auto &p : center().pendingNotificationRequests())
        EXPECT_EQ(p.fireDate.time(), QTime(20, 15));
}

TEST_F(ReminderTest, ComingBackClearsBadgePendingAndDelivered)
{
    now = local(2026, 6, 10, 21, 37);
    answerPermissionPrompt(true);
    background();
    center().flush();

    // Two reminders come while the app is away.
    now = local(2026, 6, 13, 21, 37);
    ASSERT_TRUE(center().deliverDueRequest(QStringLiteral("ln_0")));
    ASSERT_TRUE(center().deliverDueRequest(QStringLiteral("ln_1")));
    // The badge of ln_1, which is 2, replaces the 1 set by ln_0. Adding them up would give 3.
    EXPECT_EQ(center().badgeNumber(), 2);
    EXPECT_EQ(center().deliveredNotifications().size(), 2u);
    EXPECT_EQ(center().pendingNotificationRequests().size(), 8u);

    foreground();
    center().flush();
    EXPECT_EQ(center().badgeNumber(), 0);
    EXPECT_EQ(desktop->badges.back(), 0);
    EXPECT_TRUE(center().pendingNotificationRequests().empty());
    EXPECT_TRUE(center().deliveredNotifications().empty());
    EXPECT_EQ(desktop->closed, (std::vector<quint32>{desktop->shown[0].id, desktop->shown[1].id}));
    EXPECT_TRUE(unitFiles().isEmpty());
    // QDir::System is needed because Qt counts dangling links as system entries. With the timer
    // files gone, a link left behind would otherwise not be listed and the check would pass.
    EXPECT_TRUE(QDir(unitFolder() + QStringLiteral("/timers.target.wants"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                    .isEmpty());
}

TEST_F(ReminderTest, NoPlanWithoutPermissionGrantedInThisRun)
{
    // Never asked in this run.
    background();
    EXPECT_TRUE(center().pendingNotificationRequests().empty());

    // Refused.
    answerPermissionPrompt(false);
    EXPECT_EQ(LocalNotificationManager::shared().notificationPermission(), Permission::Denied);
    background();
    EXPECT_TRUE(center().pendingNotificationRequests().empty());

    // Allowed in an earlier run (the prompt remembers), not asked in this one: the start-up
    // withdraws the old plan and leaving plans nothing.
    ASSERT_TRUE(platform::NotificationStore::open()->setInteger(QStringLiteral("authorization"), 0));
    startNewProcess();
    answerPermissionPrompt(true);
    background();
    // Shows that this setup does plan ten once permission is given in the run, so the empty result
    // after the next start comes from the restart and not from the setup.
    ASSERT_EQ(center().pendingNotificationRequests().size(), 10u);
    startNewProcess();
    LocalNotificationManager::shared().clearReminders();
    background();
    center().flush();
    EXPECT_TRUE(center().pendingNotificationRequests().empty());
    EXPECT_TRUE(unitFiles().isEmpty());
    EXPECT_EQ(LocalNotificationManager::shared().notificationPermission(), Permission::Unanswered);
}

TEST_F(ReminderTest, PermissionPromptIsAskedOnceAndItsAnswerRemembered)
{
    for (const bool allow : {true, false}) {
        SCOPED_TRACE(allow);
        // The clock is handed over as a function reading `now` through the fixture, so later
        // changes to `now` are seen without another reset.
        platform::UserNotificationCenter::resetForTesting(
            {systemctl, desktop, unitFolder(), QString::fromLatin1(program), [this] { return now; }});
        // Needed for the second pass above all: the yes of the first pass is still stored and
        // would answer the request without a prompt.
        if (auto store = platform::NotificationStore::open())
            store->setInteger(QStringLiteral("authorization"), 0);
        startNewProcess();
        LocalNotificationManager::shared().requestNotificationPermission();
        QMessageBox *prompt = center().authorizationPrompt();
        ASSERT_TRUE(prompt);
        EXPECT_TRUE(prompt->isVisible());
        EXPECT_TRUE(prompt->informativeText().contains(QStringLiteral("alerts, sounds, icon badges")));
        answerPermissionPrompt(allow);
        const Permission expected = allow ? Permission::Granted : Permission::Denied;
        EXPECT_EQ(LocalNotificationManager::shared().notificationPermission(), expected);

        // The next run asks again and gets the remembered answer without a prompt.
        startNewProcess();
        LocalNotificationManager::shared().requestNotificationPermission();
        EXPECT_EQ(center().authorizationPrompt(), nullptr);
        // Even a remembered answer arrives later and not within the request, so the test waits for
        // it before comparing.
        ASSERT_TRUE(testing_support::waitUntil([] {
            return LocalNotificationManager::shared().notificationPermission() !=
                   Permission::Unanswered;
        }));
        EXPECT_EQ(LocalNotificationManager::shared().notificationPermission(), expected);
    }
}

TEST_F(ReminderTest, ClosingThePromptWithoutChoosingIsNoAndIsAskedAgainNextRun)
{
    LocalNotificationManager::shared().requestNotificationPermission();
    QMessageBox *prompt = center().authorizationPrompt();
    ASSERT_TRUE(prompt);
    prompt->close();
    ASSERT_TRUE(testing_support::waitUntil([] {
        return LocalNotificationManager::shared().notificationPermission() != Permission::Unanswered;
    }));
    // Two levels of answer: this run treats the closed prompt as a refusal, but the centre stores
    // no decision. That is why the next run shows a prompt again, unlike after a real refusal.
    EXPECT_EQ(LocalNotificationManager::shared().notificationPermission(), Permission::Denied);
    EXPECT_EQ(center().authorizationStatus(), platform::AuthorizationStatus::NotDetermined);
    startNewProcess();
    LocalNotificationManager::shared().requestNotificationPermission();
    EXPECT_NE(center().authorizationPrompt(), nullptr);
}

TEST_F(ReminderTest, ObserversAreRegisteredOnceAndFollowTheLifeCycleNotifications)
{
    registerReminderObservers(); // a second call must not double the work
    answerPermissionPrompt(true);
    foreground();
    // Compared as a whole list, so observers registered twice would be caught by a second 0.
    EXPECT_EQ(desktop->badges, std::vector<qint64>{0});
    background();
    EXPECT_EQ(center().pendingNotificationRequests().size(), 10u);
    // Other notifications are not theirs.
    post(platform::ApplicationWillResignActiveNotification);
    EXPECT_EQ(center().pendingNotificationRequests().size(), 10u);
}

} // namespace
