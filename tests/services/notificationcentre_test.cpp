/*
 * Follows a reminder from its calendar fields to the notification on the desktop. The first tests
 * call the pure steps directly: finding a trigger's next moment, writing it for systemd, quoting
 * command words and naming units. The CentreTest cases drive the shared notification center, with
 * the fixture recording systemctl and desktop calls and supplying the clock. Those that read timer
 * files or recorded calls first call flush(), which brings both up to date with the requests. The
 * last tests open the store itself, to see which files it refuses and with which permissions it
 * creates its own.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/notifications/notificationstore.h"
#include "platform/notifications/usernotificationcenter.h"
#include "platform/notifications/usertimers.h"
#include "tests/services/outreachfixture.h"

namespace {

// Built before main() runs, so in a process that cannot see zone data it is invalid from start to
// end. The child run further down relies on that, and the other tests skip in that case.
const QTimeZone berlin("Europe/Berlin");

// Reads the fields as a Berlin wall clock unless told otherwise. A time in the hour that autumn
// repeats would be ambiguous here, so the tests for that hour start from UTC and convert.
QDateTime at(int y, int mo, int d, int h, int mi, int s = 0, const QTimeZone &zone = berlin)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), zone);
}

// An absent value leaves that field open. There is no year among the fields, so a trigger with
// month and day comes round again each year.
platform::DateComponents components(std::optional<int> month, std::optional<int> day,
                                    std::optional<int> hour, std::optional<int> minute)
{
    return {month, day, hour, minute, berlin};
}

// Sound is on for each request, so the delivery test can see the flag arrive at the desktop. The
// badge is 1 unless a test wants to recognise its own number.
platform::NotificationRequest request(const QString &id, const QString &body,
                                      const platform::DateComponents &when, qint64 badge = 1)
{
    platform::NotificationRequest r;
    r.identifier = id;
    r.content.body = body;
    r.content.defaultSound = true;
    r.content.badge = badge;
    r.trigger = platform::CalendarNotificationTrigger(when);
    return r;
}

// A missing file reads as an empty string, so a contains() check fails cleanly instead of stopping
// the run. Where absence itself matters, the tests ask QFile::exists().
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(CalendarTrigger, FiresOnceAtTheNextMatchingLocalMoment)
{
    LUMAROO_SKIP_WITHOUT_ZONE_DATA();
    // An invalid `expected` means that the fields can never match and no date may come back.
    struct Case {
        const char *what;
        platform::DateComponents when;
        QDateTime after;
        QDateTime expected;
    };
    // The search begins strictly after `after`. For the leap day, 29 February has passed in 2026
    // and 2027 has none, so the answer is 2028. With only day 1 given on 10 June, the next match
    // is 1 July, and the open hour and minute become 00:00. In the row with another zone's clock,
    // 19:00 UTC is 21:00 in Berlin, so 21:37 is still to come the same evening.
    const Case cases[] = {
        {"later the same year", components(6, 11, 21, 37), at(2026, 6, 10, 12, 0),
         at(2026, 6, 11, 21, 37)},
        {"a second before", components(6, 11, 21, 37), at(2026, 6, 11, 21, 36, 59),
         at(2026, 6, 11, 21, 37)},
        {"exactly then: strictly after, next year", components(6, 11, 21, 37),
         at(2026, 6, 11, 21, 37), at(2027, 6, 11, 21, 37)},
        {"across the new year", components(1, 18, 21, 37), at(2026, 12, 20, 21, 37),
         at(2027, 1, 18, 21, 37)},
        {"the next leap day", components(2, 29, 9, 0), at(2026, 3, 1, 0, 0),
         at(2028, 2, 29, 9, 0)},
        {"winter time after summer time", components(10, 26, 21, 37), at(2026, 10, 20, 21, 37),
         at(2026, 10, 26, 21, 37)},
        {"only hour and minute", components(std::nullopt, std::nullopt, 7, 5),
         at(2026, 6, 10, 8, 0), at(2026, 6, 11, 7, 5)},
        {"only a day", components(std::nullopt, 1, std::nullopt, std::nullopt),
         at(2026, 6, 10, 8, 0), at(2026, 7, 1, 0, 0)},
        {"from another zone's clock", components(6, 11, 21, 37),
         QDateTime(QDate(2026, 6, 11), QTime(19, 0), QTimeZone::utc()), at(2026, 6, 11, 21, 37)},
        {"no such day", components(2, 30, 9, 0), at(2026, 1, 1, 0, 0), QDateTime()},
        {"no such hour", components(6, 11, 24, 0), at(2026, 1, 1, 0, 0), QDateTime()},
        {"no such minute", components(6, 11, 9, -1), at(2026, 1, 1, 0, 0), QDateTime()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QDateTime next = platform::CalendarNotificationTrigger(c.when).nextTriggerDate(c.after);
        // Validity is compared first and separately, so rows without a date stop here and the
        // value check below deals with real dates.
        EXPECT_EQ(next.isValid(), c.expected.isValid());
        if (c.expected.isValid()) {
            EXPECT_EQ(next, c.expected) << next.toString(Qt::ISODate).toStdString();
        }
    }
}

TEST(CalendarTrigger, ATimeTheClocksSkipFiresWhenTheyJump)
{
    LUMAROO_SKIP_WITHOUT_ZONE_DATA();
    // 29 March 2026: 02:00 CET becomes 03:00 CEST, so 02:30 never shows on the clock.
    const QDateTime next = platform::CalendarNotificationTrigger(components(3, 29, 2, 30))
                               .nextTriggerDate(at(2026, 3, 1, 0, 0));
    ASSERT_TRUE(next.isValid());
    // 01:00 UTC is the instant of the jump, and 01:30 UTC is 02:30 read with the winter offset,
    // shown as 03:30 on the clock. Both are accepted. Reading 02:30 with the summer offset would
    // give 00:30 UTC, which is 01:30 on the clock and too early, so it fails.
    EXPECT_GE(next.toUTC(), QDateTime(QDate(2026, 3, 29), QTime(1, 0), QTimeZone::utc()));
    EXPECT_LE(next.toUTC(), QDateTime(QDate(2026, 3, 29), QTime(1, 30), QTimeZone::utc()));
}

// The zone name is written when the local text names one moment only; otherwise the same instant
// is written in UTC.
TEST(UserTimers, CalendarValuesNameTheZoneOrFallBackToUtc)
{
    LUMAROO_SKIP_WITHOUT_ZONE_DATA();
    struct Case {
        QDateTime moment;
        QString expected;
    };
    // On 25 October 00:30 UTC is 02:30 in summer time and 01:30 UTC is 02:30 in winter time, so
    // local text would be the same for two moments an hour apart. The zone made from 3600 seconds
    // is a bare offset without a place name, so its 12:00 is written as 11:00 UTC.
    const Case cases[] = {
        {at(2026, 12, 14, 21, 37), QStringLiteral("2026-12-14 21:37:00 Europe/Berlin")},
        {at(2026, 7, 1, 0, 5), QStringLiteral("2026-07-01 00:05:00 Europe/Berlin")},
        // 02:30 comes twice on 25 October: both are written as UTC.
        {QDateTime(QDate(2026, 10, 25), QTime(0, 30), QTimeZone::utc()).toTimeZone(berlin),
         QStringLiteral("2026-10-25 00:30:00 UTC")},
        {QDateTime(QDate(2026, 10, 25), QTime(1, 30), QTimeZone::utc()).toTimeZone(berlin),
         QStringLiteral("2026-10-25 01:30:00 UTC")},
        // The day after a change is its own zone again.
        {at(2026, 10, 26, 2, 30), QStringLiteral("2026-10-26 02:30:00 Europe/Berlin")},
        {QDateTime(QDate(2026, 6, 1), QTime(12, 0), QTimeZone(3600)),
         QStringLiteral("2026-06-01 11:00:00 UTC")},
        {QDateTime(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc()),
         QStringLiteral("2026-06-01 12:00:00 UTC")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platform::UserTimers::calendarValue(c.moment), c.expected);
}

// Each word is wrapped in double quotes, which keeps spaces, semicolons and hash signs inside it.
// Quotes and backslashes get a backslash, control characters become escapes, and other text such
// as an emoji passes unchanged. Percent and dollar signs are doubled, because systemd expands both
// even inside quotes.
TEST(UserTimers, ExecWordsAreQuotedBySystemdRules)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/usr/bin/lumaroo-notify"), QStringLiteral("\"/usr/bin/lumaroo-notify\"")},
        {QStringLiteral("/home/a b/x"), QStringLiteral("\"/home/a b/x\"")},
        {QStringLiteral("say \"hi\""), QStringLiteral("\"say \\\"hi\\\"\"")},
        {QStringLiteral("c:\\x"), QStringLiteral("\"c:\\\\x\"")},
        {QStringLiteral("100% $HOME"), QStringLiteral("\"100%% $$HOME\"")},
        {QStringLiteral("a\nb\tc\x01"), QStringLiteral("\"a\\nb\\tc\\x01\"")},
        {QStringLiteral("; rm -rf ~ #"), QStringLiteral("\"; rm -rf ~ #\"")},
        {QStringLiteral("Bilder 😊"), QStringLiteral("\"Bilder 😊\"")},
    };
    for (const auto &[word, quoted] : cases)
        EXPECT_EQ(platform::UserTimers::quoteExecWord(word), quoted);
}

TEST(UserTimers, UnitNamesAreSafeDistinctAndPerStore)
{
    // Only the store root differs between the two, so a difference in names must come from it. No
    // runner is needed because computing a name runs nothing.
    platform::UserTimers a(nullptr, QStringLiteral("/u"), QStringLiteral("/p"), QStringLiteral("/home/a"));
    platform::UserTimers b(nullptr, QStringLiteral("/u"), QStringLiteral("/p"), QStringLiteral("/home/b"));
    const QRegularExpression safe(QStringLiteral("^lumaroo-notify-[0-9a-f]{8}-[A-Za-z0-9_-]+$"));
    // Each of these is a different identifier and must stay so. Replacing odd characters with an
    // underscore, for example, would turn "ln 0" into "ln_0" and let one reminder overwrite the
    // other's timer.
    const QStringList ids = {QStringLiteral("ln_0"), QStringLiteral("ln 0"), QStringLiteral("ln-20"),
                             QStringLiteral("../x"), QStringLiteral("é"), QStringLiteral("a.b")};
    QStringList names;
    for (const QString &id : ids) {
        const QString name = a.unitName(id);
        EXPECT_TRUE(safe.match(name).hasMatch()) << name.toStdString();
        EXPECT_NE(name, b.unitName(id));
        names << name;
    }
    // The size stays the same only if no two names were equal.
    names.removeDuplicates();
    EXPECT_EQ(names.size(), ids.size());
    // An identifier made of permitted characters is kept readable at the end of the name.
    EXPECT_TRUE(a.unitName(QStringLiteral("ln_0")).endsWith(QStringLiteral("-ln_0")));
}

class CentreTest : public OutreachTest {
protected:
    // The child run must get past this point. A skipped test still exits with 0, so skipping there
    // would let the parent report success although nothing was checked.
    void SetUp() override
    {
        // The run without zone data is this file's own (see below); every other test plans.
        if (!qEnvironmentVariableIsSet("LUMAROO_TEST_NO_ZONES"))
            LUMAROO_SKIP_WITHOUT_ZONE_DATA();
    }
    static platform::UserNotificationCenter &center()
    {
        return platform::UserNotificationCenter::current();
    }
};

TEST_F(CentreTest, UnitsWithAHostileStoreRootStayValidForSystemd)
{
    // Each part would mean something in a unit file if written raw: the quote ends a word, $HOME
    // and %h are expanded, the backslash starts an escape, and the new line begins another
    // directive.
    const QString root = sandbox.path(QStringLiteral("we\"ird $HOME %h\\dir\nnext; ls"));
    ASSERT_TRUE(QDir().mkpath(root));
    const QString units = sandbox.path(QStringLiteral("units"));
    const QString self = QCoreApplication::applicationFilePath();
    // A UserTimers of its own, so the root can be chosen freely; the recorder still receives its
    // systemctl calls. The program is this test's own binary because systemd-analyze also
    // complains about a command that does not exist.
    platform::UserTimers timers(systemctl, units, self, root);
    ASSERT_TRUE(timers.install(QStringLiteral("ln_0"), at(2030, 1, 2, 21, 37)));
    const QString service = readFile(timers.servicePath(QStringLiteral("ln_0")));
    EXPECT_TRUE(service.contains(
        QStringLiteral("\nExecStart=%1 \"--home\" %2 \"--request\" \"ln_0\"\n")
            .arg(platform::UserTimers::quoteExecWord(self), platform::UserTimers::quoteExecWord(root))));
    // The new line of the folder name does not start a line of its own.
    EXPECT_EQ(service.count(QLatin1Char('\n')), 6);

    // systemd's own parser, where it is installed.
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    // The checks on the text have already run here; just the second opinion from systemd is left
    // out.
    if (analyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed";
    QProcess verify;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString runtime = sandbox.path(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    // A runtime directory is expected to be open to its owner alone. Having one in the sandbox
    // also keeps the check independent of the session the tests run in.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    verify.setProcessEnvironment(env);
    // Both output streams are joined so that the failure message below includes what the parser
    // complained about.
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(analyze, {QStringLiteral("verify"), QStringLiteral("--user"),
                           timers.servicePath(QStringLiteral("ln_0")),
                           timers.timerPath(QStringLiteral("ln_0"))});
    ASSERT_TRUE(verify.waitForFinished(30000));
    EXPECT_EQ(verify.exitCode(), 0) << verify.readAll().toStdString();
}

TEST_F(CentreTest, AddingAPendingIdentifierReplacesItAndItsTimer)
{
    // The clock stands at 2 March 2026, so all three dates lie later in the same year. The third
    // request reuses the identifier of the first and differs in body, date and badge, which lets
    // the checks tell which one survived.
    center().addNotificationRequest(request(QStringLiteral("a"), QStringLiteral("first"), components(6, 1, 9, 0)));
    center().addNotificationRequest(request(QStringLiteral("b"), QStringLiteral("other"), components(6, 2, 9, 0)));
    center().addNotificationRequest(request(QStringLiteral("a"), QStringLiteral("second"), components(7, 1, 10, 15), 4));
    // Timer files and systemctl calls are brought up to date here, after all three changes, so the
    // replaced date never needs a timer of its own.
    center().flush();

    const auto pending = center().pendingNotificationRequests();
    ASSERT_EQ(pending.size(), 2u);
    // The replaced request comes after "b", which is also the order of the fire dates: 2 June,
    // then 1 July.
    EXPECT_EQ(pending[0].request.identifier, QStringLiteral("b"));
    EXPECT_EQ(pending[1].request.identifier, QStringLiteral("a"));
    EXPECT_EQ(pending[1].request.content.body, QStringLiteral("second"));
    EXPECT_EQ(pending[1].request.content.badge, 4);
    EXPECT_EQ(pending[1].request.trigger.dateComponents().month, 7);
    EXPECT_EQ(pending[1].request.trigger.dateComponents().timeZone, berlin);
    EXPECT_EQ(pending[1].fireDate, at(2026, 7, 1, 10, 15));
    const QString timer = readFile(center().timers().timerPath(QStringLiteral("a")));
    EXPECT_TRUE(timer.contains(QStringLiteral("\nOnCalendar=2026-07-01 10:15:00 Europe/Berlin\n")));
    // One round of systemctl for all three changes.
    ASSERT_EQ(systemctl->calls.size(), 2u);
    // The reused identifier appears once although it was added twice. The double dash ends the
    // options, so a unit name can't be taken for one.
    EXPECT_EQ(systemctl->calls[1],
              (QStringList{QStringLiteral("restart"), QStringLiteral("--"),
                           center().timers().unitName(QStringLiteral("a")) + QStringLiteral(".timer"),
                           center().timers().unitName(QStringLiteral("b")) + QStringLiteral(".timer")}));

    // Removing by identifier: only those, unknown ones are ignored.
    center().removePendingNotificationRequests({QStringLiteral("a"), QStringLiteral("zzz")});
    center().flush();
    ASSERT_EQ(center().pendingNotificationRequests().size(), 1u);
    EXPECT_FALSE(QFile::exists(center().timers().timerPath(QStringLiteral("a"))));
    EXPECT_TRUE(QFile::exists(center().timers().timerPath(QStringLiteral("b"))));
    // The next recorded call after the two above is the stop. It names one timer: "zzz" has none,
    // and "b" must keep running.
    EXPECT_EQ(systemctl->calls[2], (QStringList{QStringLiteral("stop"), QStringLiteral("--"),
                                                center().timers().unitName(QStringLiteral("a")) +
                                                    QStringLiteral(".timer")}));
}

TEST_F(CentreTest, WithoutAUserManagerRequestsStayPendingAndListed)
{
    systemctl->isAvailable = false;
    center().addNotificationRequest(request(QStringLiteral("ln_0"), QStringLiteral("hi"), components(6, 1, 9, 0)));
    // A trigger that never matches is kept too, without a timer.
    center().addNotificationRequest(request(QStringLiteral("never"), QStringLiteral("x"), components(2, 30, 9, 0)));
    center().flush();
    // Lets work that was queued for the event loop run as well, so that the empty call list below
    // also covers calls made late.
    QCoreApplication::processEvents();
    const auto pending = center().pendingNotificationRequests();
    ASSERT_EQ(pending.size(), 2u);
    // Both requests are listed, but 30 February gives an invalid fire date. That is how a caller
    // can tell a request that will never fire.
    EXPECT_TRUE(pending[0].fireDate.isValid());
    EXPECT_FALSE(pending[1].fireDate.isValid());
    EXPECT_TRUE(systemctl->calls.empty());
    // The files wait for the user's next session.
    EXPECT_TRUE(QFile::exists(center().timers().timerPath(QStringLiteral("ln_0"))));
    EXPECT_FALSE(QFile::exists(center().timers().timerPath(QStringLiteral("never"))));
}

// On a machine without time-zone data no zone can read a reminder's fields: nothing is
// ever due (at once, not after an endless search) and a new reminder is refused. Run in a
// child that hides /usr/share/zoneinfo in a mount namespace of its own and runs this test
// again in a fresh process (zones read before would be remembered); an alarm ends a hang.
TEST_F(CentreTest, WithoutTimeZoneDataNothingIsDueAndAReminderIsRefused)
{
    // This branch is the child's run in a fresh process. It returns before the fork below, so the
    // child starts no child of its own.
    if (qEnvironmentVariableIsSet("LUMAROO_TEST_NO_ZONES")) {
        // The parent sets TZ to a named zone, so a valid system zone here would mean that the
        // mount did not hide the data, and the checks below would prove nothing.
        ASSERT_FALSE(QTimeZone::systemTimeZone().isValid()) << "zone data still visible";
        const QDateTime moment = QDateTime::currentDateTimeUtc();
        // The three triggers go from narrow to open: a yearly date, a daily hour, and no field at
        // all. Even the last, which has nothing to wait for, may not yield a date without a zone.
        for (const auto &c : {components(6, 1, 9, 0), components(std::nullopt, std::nullopt, 9, 0),
                              components(std::nullopt, std::nullopt, std::nullopt, std::nullopt)})
            EXPECT_FALSE(platform::CalendarNotificationTrigger(c).nextTriggerDate(moment).isValid());
        platform::DateComponents named = components(6, 1, 9, 0);
        named.timeZone = QTimeZone("Europe/Berlin");
        // The zone was asked for by name but could not be loaded. hasZone() reports this, and the
        // center must then drop the request rather than keep one it can never plan.
        EXPECT_FALSE(platform::CalendarNotificationTrigger(named).hasZone());
        center().addNotificationRequest(request(QStringLiteral("ln_0"), QStringLiteral("hi"), named));
        center().flush();
        EXPECT_TRUE(center().pendingNotificationRequests().empty()) << "a reminder no zone reads was kept";
        return;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hide the zone data in a mount namespace";
    // An exit code that can't be confused with the others: the test program ends with 0 or 1, and
    // a failed exec with 127.
    enum Outcome { NoMount = 12 };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The order matters. The process first gets its own mount namespace, then marks all mounts
        // private so that nothing spreads back, and only then covers the zone folder with an empty
        // read-only one. Without the second step the new mount could appear in the rest of the
        // system. On failure _exit leaves at once, without running the cleanup copied from the
        // parent.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/usr/share/zoneinfo", "tmpfs", MS_RDONLY, "size=64k") != 0)
            ::_exit(NoMount);
        ::alarm(60); // kept across exec: a search that never ends is killed
        // Both variables survive the exec: the first selects the branch at the top of this test,
        // the second names the zone that must turn out unreadable.
        qputenv("LUMAROO_TEST_NO_ZONES", "1");
        qputenv("TZ", "Europe/Berlin");
        const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
        // This must match the test's own name exactly. After a rename the filter would select
        // nothing, and a run without tests can end with 0, which the parent would take for
        // success.
        const QByteArray filter =
            "--gtest_filter=CentreTest.WithoutTimeZoneDataNothingIsDueAndAReminderIsRefused";
        ::execl(self.constData(), self.constData(), filter.constData(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The alarm kills the child by signal, so a search that hangs shows up here as an abnormal end
    // and not as an exit code.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status) << " (a hang ends by SIGALRM)";
    if (WEXITSTATUS(status) == NoMount)
        GTEST_SKIP() << "no right to mount over /usr/share/zoneinfo (CAP_SYS_ADMIN)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the run without zone data failed";
}

TEST_F(CentreTest, DeliveryShowsOnlyADueRequestAndMovesItToDelivered)
{
    // The requests are planned from this moment, the day before the first is due. Moving `now`
    // later plays the part of the timer going off.
    now = at(2026, 6, 10, 12, 0);
    center().addNotificationRequest(request(QStringLiteral("due"), QStringLiteral("Hello 😊"), components(6, 11, 9, 0), 3));
    center().addNotificationRequest(request(QStringLiteral("later"), QStringLiteral("Later"), components(6, 20, 9, 0)));

    // Five seconds past the first fire date and nine days before the second, so only "due" may be
    // shown.
    now = at(2026, 6, 11, 9, 0, 5);
    EXPECT_FALSE(center().deliverDueRequest(QStringLiteral("unknown")));
    // A timer that outlived its request's replacement must not show the new one early.
    EXPECT_FALSE(center().deliverDueRequest(QStringLiteral("later")));
    EXPECT_TRUE(desktop->shown.empty());

    // The desktop cannot show it: it stays pending.
    desktop->accepts = false;
    // A refused notification must change nothing: the request stays pending and is not listed as
    // delivered, so the same call can succeed below.
    EXPECT_FALSE(center().deliverDueRequest(QStringLiteral("due")));
    EXPECT_EQ(center().pendingNotificationRequests().size(), 2u);
    EXPECT_TRUE(center().deliveredNotifications().empty());

    desktop->accepts = true;
    EXPECT_TRUE(center().deliverDueRequest(QStringLiteral("due")));
    ASSERT_EQ(desktop->shown.size(), 1u);
    EXPECT_EQ(desktop->shown[0].body, QStringLiteral("Hello 😊"));
    EXPECT_FALSE(desktop->shown[0].summary.isEmpty()); // the app's name, there is no title
    EXPECT_TRUE(desktop->shown[0].sound);
    EXPECT_EQ(center().badgeNumber(), 3);
    // A single entry shows that the refused attempts set no badge; the 3 comes from the request's
    // content.
    EXPECT_EQ(desktop->badges, std::vector<qint64>{3});
    const auto delivered = center().deliveredNotifications();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].identifier, QStringLiteral("due"));
    // The number the desktop returned is kept with the delivered entry, which ties it to the
    // notification on the screen.
    EXPECT_EQ(delivered[0].desktopId, desktop->shown[0].id);
    ASSERT_EQ(center().pendingNotificationRequests().size(), 1u);
    // Shown once only.
    EXPECT_FALSE(center().deliverDueRequest(QStringLiteral("due")));
    EXPECT_EQ(desktop->shown.size(), 1u);
}

TEST_F(CentreTest, AStoreThatIsNotADatabaseIsLeftAloneAndNothingBreaks)
{
    const QString path = platform::NotificationStore::filePath();
    // The store's folder does not exist yet in a fresh sandbox, and the file must be in place
    // before the center first looks for it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QByteArray garbage(4096, 'x');
    {
        // The inner scope closes the file, so all bytes are on disk before the center opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    // One call for each kind of change. None can be stored, and none may crash or replace the
    // file.
    center().addNotificationRequest(request(QStringLiteral("ln_0"), QStringLiteral("hi"), components(6, 1, 9, 0)));
    center().removePendingNotificationRequests({QStringLiteral("ln_0")});
    center().removeAllDeliveredNotifications();
    center().setBadgeNumber(2);
    center().flush();
    EXPECT_TRUE(center().pendingNotificationRequests().empty());
    // The badge of 2 was not stored, so it reads as 0, the value of an empty store. A request that
    // could not be stored gets no timer either, as the check further down shows, since nothing
    // could be delivered when it fired.
    EXPECT_EQ(center().badgeNumber(), 0);
    EXPECT_EQ(center().authorizationStatus(), platform::AuthorizationStatus::NotDetermined);
    EXPECT_FALSE(center().deliverDueRequest(QStringLiteral("ln_0")));
    EXPECT_FALSE(QFile::exists(center().timers().timerPath(QStringLiteral("ln_0"))));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
}

TEST_F(CentreTest, StoreIsPrivate)
{
    // Storing a badge is enough to create the store, and no flush is needed before looking at the
    // file.
    center().setBadgeNumber(1);
    const QFileInfo file(platform::NotificationStore::filePath());
    ASSERT_TRUE(file.exists());
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                    QFile::WriteOther),
              QFile::Permissions());
    // Execute permission on a folder is the right to reach the files in it, so it is ruled out for
    // group and others along with reading.
    EXPECT_EQ(QFileInfo(file.absolutePath()).permissions() &
                  (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup),
              QFile::Permissions());
}

TEST(NotificationStoreFile, AnotherProgramsDatabaseAtItsPathStaysByteForByte)
{
    testing_support::Sandbox sandbox;
    const QString path = platform::NotificationStore::filePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QProcess sqlite;
    // Unlike the file of plain x bytes above, this is a valid database that SQLite opens without
    // complaint. The store has to notice from the contents that it is not its own. The sqlite3
    // program must be installed for this test to pass.
    sqlite.start(QStringLiteral("sqlite3"), {path, QStringLiteral("CREATE TABLE notes (body TEXT); "
                                                                  "INSERT INTO notes VALUES ('mine');")});
    ASSERT_TRUE(sqlite.waitForFinished(10000));
    ASSERT_EQ(sqlite.exitCode(), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // Both ways of opening must refuse: the default one, which may create a store, and Update,
    // which works on an existing one.
    EXPECT_EQ(platform::NotificationStore::open(), nullptr);
    EXPECT_EQ(platform::NotificationStore::open(platform::StoreAccess::Update), nullptr);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Merely switching a database to WAL mode changes bytes in its header, so comparing the whole
    // content catches even an open that added no table.
    EXPECT_EQ(file.readAll(), before) << "the other program's file gained tables or WAL mode";
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
}

TEST(NotificationStoreFile, IsPrivateFromItsFirstByteAndNeverMadeByDelivery)
{
    testing_support::Sandbox sandbox;
    const QString path = platform::NotificationStore::filePath();
    // With Update a missing store is an answer, not a reason to make one: the result is null and
    // not even the folder appears.
    EXPECT_EQ(platform::NotificationStore::open(platform::StoreAccess::Update), nullptr);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).path())) << "delivery created a folder";

    // With a mask of 0 new files get exactly the mode their creator asks for, so the privacy
    // checked below must come from the store itself and not from the user's settings. The old mask
    // is put back before the assertion, which could leave the test early.
    const mode_t previous = ::umask(0);
    const auto store = platform::NotificationStore::open();
    ::umask(previous);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_EQ(QFileInfo(QFileInfo(path).path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

} // namespace
