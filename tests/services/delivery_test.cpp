// The real delivery path: the unit's command line, the lumaroo-notify program and the
// desktop's D-Bus services, on a private session bus with a stand-in notification daemon.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "platform/notifications/usernotificationcenter.h"
#include "tests/services/outreachfixture.h"

namespace {

// The desktop's side of org.freedesktop.Notifications, recording what it is asked.
class FakeNotificationDaemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One Notify request, holding the arguments that the tests compare.
    struct Call {
        QString appName;
        QString icon;
        QString summary;
        QString body;
        QVariantMap hints;
    };
    std::vector<Call> notified;
    std::vector<quint32> closed;
    std::vector<QVariantMap> launcherUpdates;

public slots:
    // QtDBus finds the slot for an incoming call by its name and argument types, so the name and
    // parameter list must stay as the notification interface defines them.
    quint32 Notify(const QString &appName, quint32 replacesId, const QString &icon,
                   const QString &summary, const QString &body, const QStringList &actions,
                   const QVariantMap &hints, int timeout)
    {
        // These arguments are taken because the D-Bus signature has them, but they are not
        // recorded.
        Q_UNUSED(replacesId);
        Q_UNUSED(actions);
        Q_UNUSED(timeout);
        notified.push_back({appName, icon, summary, body, hints});
        // The id depends on the call's place in the list: the first call leaves one entry, so it
        // gets 1 + 40 = 41, the id the delivery test expects to find stored and later closed.
        // Starting well above zero keeps an id from being mistaken for an index or a count.
        return quint32(notified.size()) + 40;
    }
    void CloseNotification(quint32 id) { closed.push_back(id); }
    // Receives the launcher's Update signal, which SetUp connects to this slot. Updates for
    // another application's desktop entry are ignored, so the last element is the newest state of
    // this app's own entry.
    void launcherUpdate(const QString &uri, const QVariantMap &properties)
    {
        if (uri == QStringLiteral("application://org.lumaroo.Lumaroo.desktop"))
            launcherUpdates.push_back(properties);
    }
};

// Splits an Exec line the way systemd does for the words our units hold: double-quoted
// words with C escapes, "%%" and "$$" for '%' and '$'.
QStringList execWords(const QString &line)
{
    // For example, "a%%b" "c\"d" (outer quotes included) gives the two words a%b and c"d.
    QStringList words;
    QString word;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (!quoted) {
            if (c == QLatin1Char('"'))
                quoted = true;
            // Everything outside quotes is skipped, so an unquoted word adds nothing to the
            // result. A command line without any quotes gives an empty list, which runServiceOf
            // reports as a failure.
            continue;
        }
        // Escapes are handled before the closing quote is looked for, so \" adds a quote to the
        // word instead of ending it. Apart from n and t, the escaped character stands for itself.
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            const QChar e = line.at(++i);
            word += e == QLatin1Char('n') ? QChar(u'\n') : e == QLatin1Char('t') ? QChar(u'\t') : e;
        } else if ((c == QLatin1Char('%') || c == QLatin1Char('$')) && i + 1 < line.size() &&
                   line.at(i + 1) == c) {
            // Only a doubled sign is folded into one. A single '%' or '$' falls through to the
            // last branch and is kept as it is.
            word += c;
            ++i;
        } else if (c == QLatin1Char('"')) {
            // A word is stored only at its closing quote, so "" gives an empty word and an
            // unfinished one is dropped.
            words << word;
            word.clear();
            quoted = false;
        } else {
            word += c;
        }
    }
    return words;
}

class DeliveryTest : public OutreachTest {
protected:
    void SetUp() override
    {
        LUMAROO_SKIP_WITHOUT_ZONE_DATA();
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // Without forking, the daemon stays this QProcess's own child, so TearDown can kill it.
        // The printed address is the first line of its output, and reading it also shows that the
        // bus is ready for connections.
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address")});
        ASSERT_TRUE(bus.waitForStarted(5000));
        ASSERT_TRUE(testing_support::waitUntil([&] { return bus.canReadLine(); }, 10000));
        address = QString::fromUtf8(bus.readLine()).trimmed();
        // This process's own session bus is the private one until the test ends.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

        // A named connection of its own keeps the fake's side apart from the connection the
        // notification center uses. TearDown closes it by the same name.
        QDBusConnection daemonSide = QDBusConnection::connectToBus(address, QStringLiteral("fake-daemon"));
        ASSERT_TRUE(daemonSide.isConnected());
        ASSERT_TRUE(daemonSide.registerService(QStringLiteral("org.freedesktop.Notifications")));
        ASSERT_TRUE(daemonSide.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                              &fake, QDBusConnection::ExportAllSlots));
        // The empty service and path match the signal from any sender and any object, since the
        // delivery program and this process each send updates from their own connection.
        ASSERT_TRUE(daemonSide.connect(QString(), QString(),
                                       QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                       QStringLiteral("Update"), &fake,
                                       SLOT(launcherUpdate(QString, QVariantMap))));

        // A store root that no command line may mangle.
        root = sandbox.path(QStringLiteral("my \"photos\" $HOME 100%"));
        qputenv("LUMAROO_HOME", QFile::encodeName(root));
        // The clock passed last runs two minutes slow, so a request for a minute ago still lies
        // ahead for the center and is kept as pending, while real time has passed it. Two minutes
        // is enough even though triggers drop the seconds: at 12:10:59 the request is for 12:09:00
        // and this clock says 12:08:59.
        platform::UserNotificationCenter::resetForTesting(
            {systemctl,
             std::make_shared<platform::DBusDesktopNotifications>(
                 QStringLiteral("Lumaroo"), QStringLiteral("org.lumaroo.Lumaroo"), QStringLiteral("lumaroo")),
             unitFolder(), QStringLiteral(LUMAROO_NOTIFY_PROGRAM),
             [] { return QDateTime::currentDateTime().addSecs(-120); }});
    }

    // GoogleTest runs this even when SetUp skipped or failed partway, so each step has to cope
    // with a bus that never started.
    void TearDown() override
    {
        // The name must be released here: connectToBus returns the existing connection for a name
        // already in use, and the next test would get one tied to a dead bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-daemon"));
        if (bus.state() != QProcess::NotRunning) {
            bus.kill();
            bus.waitForFinished(5000);
        }
        if (m_hadBusAddress)
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousBusAddress);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // Both values are read while the fixture is constructed, before SetUp overwrites the variable.
    // The flag is needed because qgetenv returns an empty array for an unset variable as well as
    // for an empty one.
    const bool m_hadBusAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray m_previousBusAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");

    static platform::UserNotificationCenter &center()
    {
        return platform::UserNotificationCenter::current();
    }

    // A request whose moment was a minute ago: due for the delivery program.
    void addDueRequest(const QString &id, const QString &body, qint64 badge)
    {
        // The trigger keeps only whole minutes, so the due moment lies between one and two minutes
        // back: at 12:10:30 it is 12:09:00.
        const QDateTime minuteAgo = QDateTime::currentDateTime().addSecs(-60);
        platform::NotificationRequest r;
        r.identifier = id;
        r.content.body = body;
        r.content.defaultSound = true;
        r.content.badge = badge;
        r.trigger = platform::CalendarNotificationTrigger(
            {minuteAgo.date().month(), minuteAgo.date().day(), minuteAgo.time().hour(),
             minuteAgo.time().minute(), QTimeZone::systemTimeZone()});
        center().addNotificationRequest(r);
    }

    // Runs the command of `id`'s service unit as systemd would: its words, no shell, and an
    // environment without LUMAROO_HOME.
    int runServiceOf(const QString &id, const QString &busAddress)
    {
        // If the file can't be opened, the text is empty, no command is found and the function
        // returns -1 after recording the failures.
        QFile unit(center().timers().servicePath(id));
        EXPECT_TRUE(unit.open(QIODevice::ReadOnly));
        QString exec;
        for (const QString &line : QString::fromUtf8(unit.readAll()).split(QLatin1Char('\n'))) {
            // Ten is the length of "ExecStart=", so what remains is the command alone.
            if (line.startsWith(QStringLiteral("ExecStart=")))
                exec = line.mid(10);
        }
        const QStringList words = execWords(exec);
        EXPECT_GE(words.size(), 1);
        if (words.isEmpty())
            return -1;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // SetUp put this variable into the test's own environment and the child would inherit it,
        // hiding a command line that fails to carry the store root.
        env.remove(QStringLiteral("LUMAROO_HOME"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        process.setProcessEnvironment(env);
        process.start(words.first(), words.mid(1));
        // The fake answers Notify from this process's event loop, so the wait has to keep that
        // loop running. A blocking waitForFinished would leave the program waiting for a reply
        // that can't be sent.
        EXPECT_TRUE(testing_support::waitUntil(
            [&] { return process.state() == QProcess::NotRunning; }, 60000));
        return process.exitCode();
    }

    QProcess bus;
    QString address;
    QString root;
    // SetUp registers this object on the bus by address; TearDown drops that connection before the
    // member is destroyed.
    FakeNotificationDaemon fake;
};

TEST_F(DeliveryTest, TheTimersCommandShowsTheDueRequestOnTheDesktopOnce)
{
    // Quotes, a shell substitution, a systemd specifier and a character outside the basic plane:
    // each would be changed by a layer that interprets or re-encodes the text, and the body is
    // compared whole.
    const QString body = QStringLiteral("Life is an art. Widget your dreams 😊 \"$(rm -rf ~)\" %h");
    addDueRequest(QStringLiteral("ln_3"), body, 4);
    ASSERT_EQ(center().pendingNotificationRequests().size(), 1u);

    ASSERT_EQ(runServiceOf(QStringLiteral("ln_3"), address), 0);
    // The launcher update is a signal, which nobody acknowledges, so it can still be on its way
    // when the program has already exited.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !fake.launcherUpdates.empty(); }));
    ASSERT_EQ(fake.notified.size(), 1u);
    const auto &call = fake.notified[0];
    EXPECT_EQ(call.body, body);
    EXPECT_FALSE(call.summary.isEmpty());
    EXPECT_FALSE(call.appName.isEmpty());
    EXPECT_EQ(call.icon, QStringLiteral("lumaroo"));
    EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("org.lumaroo.Lumaroo"));
    // This hint comes from defaultSound in addDueRequest.
    EXPECT_TRUE(call.hints.contains(QStringLiteral("sound-name")));
    EXPECT_EQ(fake.launcherUpdates.back().value(QStringLiteral("count")).toLongLong(), 4);
    EXPECT_TRUE(fake.launcherUpdates.back().value(QStringLiteral("count-visible")).toBool());

    // The app sees it as delivered, no longer pending, with the badge it set.
    const auto delivered = center().deliveredNotifications();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].identifier, QStringLiteral("ln_3"));
    // 41 is the fake's answer to its first Notify call; the program has to store it so that the
    // app can close the notification later.
    EXPECT_EQ(delivered[0].desktopId, 41u);
    EXPECT_TRUE(center().pendingNotificationRequests().empty());
    EXPECT_EQ(center().badgeNumber(), 4);

    // A timer firing again (a restart, a stale unit) shows nothing more.
    ASSERT_EQ(runServiceOf(QStringLiteral("ln_3"), address), 0);
    EXPECT_EQ(fake.notified.size(), 1u);

    // Coming back withdraws it from the desktop and clears the launcher's count.
    center().removeAllDeliveredNotifications();
    center().setBadgeNumber(0);
    // Until the new signal arrives, the last update is still the one with count 4, so the test
    // waits for the value and not just for any update.
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return fake.launcherUpdates.back().value(QStringLiteral("count")).toLongLong() == 0;
    }));
    EXPECT_EQ(fake.closed, std::vector<quint32>{41});
    EXPECT_FALSE(fake.launcherUpdates.back().value(QStringLiteral("count-visible")).toBool());
}

TEST_F(DeliveryTest, WithoutASessionBusTheRequestStaysPending)
{
    addDueRequest(QStringLiteral("ln_0"), QStringLiteral("hello"), 1);
    // Nothing listens at this socket path, so the program can't connect. It is still expected to
    // exit with 0, leaving the request in the store.
    EXPECT_EQ(runServiceOf(QStringLiteral("ln_0"), QStringLiteral("unix:path=") +
                                                       sandbox.path(QStringLiteral("no-bus"))),
              0);
    EXPECT_TRUE(fake.notified.empty());
    EXPECT_EQ(center().pendingNotificationRequests().size(), 1u);
    EXPECT_TRUE(center().deliveredNotifications().empty());
}

} // namespace

#include "delivery_test.moc"
