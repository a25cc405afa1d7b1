/*
 * Turns a notification request into a pair of systemd user units, a timer for the moment and a
 * service that runs the delivery program, and keeps the user manager in step with them. install()
 * and uninstall() change the files at once but only note the timer's name in a start or stop list.
 * flush() later hands both lists to systemctl in one round: stop, reload, restart. File names come
 * from the store root's hash and the escaped identifier, so the same request always maps to the
 * same files.
 */
#include "platform/notifications/usertimers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimeZone>

#include <cctype>
#include <cstdio>
#include <utility>

#include "platform/storeroot.h"

namespace platform {

namespace {

constexpr int systemctlTimeoutMs = 10000;

QString wantsFolder(const QString &unitFolder)
{
    return unitFolder + QStringLiteral("/timers.target.wants");
}

} // namespace

// Finding the program is not enough: show-environment has to succeed, which needs a running user
// manager. The result is kept either way, so a manager that appears later is not noticed by this
// instance.
bool ProcessSystemctlRunner::available()
{
    if (!m_available)
        m_available = !QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty() &&
                      run({QStringLiteral("show-environment")});
    return *m_available;
}

bool ProcessSystemctlRunner::run(const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, QStringList{QStringLiteral("--user")} + arguments);
    // Also reached when the program could not be started. A hung systemctl holds the caller for up
    // to ten seconds, plus at most one more after the kill.
    if (!process.waitForFinished(systemctlTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

UserTimers::UserTimers(std::shared_ptr<SystemctlRunner> systemctl, QString unitFolder,
                       QString program, QString storeRoot)
    : m_systemctl(std::move(systemctl)), m_unitFolder(std::move(unitFolder)),
      m_program(std::move(program)), m_storeRoot(std::move(storeRoot))
{
    // Absolute and cleaned before hashing, so "/a/b" and "/a/./b" share their units. Eight hex
    // digits keep the names short. The member is read here because the parameter has been moved
    // from.
    const QByteArray root = QFile::encodeName(QDir::cleanPath(QFileInfo(m_storeRoot).absoluteFilePath()));
    m_storeHash = QString::fromLatin1(
        QCryptographicHash::hash(root, QCryptographicHash::Sha256).toHex().left(8));
}

QString UserTimers::defaultUnitFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the base directory rules ask; it would depend on
    // the current folder.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/systemd/user");
}

QString UserTimers::defaultProgram()
{
    const QString name = QStringLiteral("lumaroo-notify");
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString onPath = QStandardPaths::findExecutable(name);
    return onPath.isEmpty() ? name : onPath;
}

QString UserTimers::unitName(const QString &identifier) const
{
    QString escaped;
    for (const char byte : identifier.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        // isalnum() follows the locale, so the 0x80 limit keeps bytes of UTF-8 sequences out of
        // the plain branch. '-' is escaped too, which keeps the mapping reversible: "a.b" becomes
        // "a-2Eb" and "a-b" becomes "a-2Db".
        if (std::isalnum(c) && c < 0x80)
            escaped += QLatin1Char(char(c));
        else if (c == '_')
            escaped += QLatin1Char('_');
        else
            escaped += QStringLiteral("-%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    return QStringLiteral("lumaroo-notify-") + m_storeHash + QLatin1Char('-') + escaped;
}

QString UserTimers::timerPath(const QString &identifier) const
{
    return m_unitFolder + QLatin1Char('/') + unitName(identifier) + QStringLiteral(".timer");
}

QString UserTimers::servicePath(const QString &identifier) const
{
    return m_unitFolder + QLatin1Char('/') + unitName(identifier) + QStringLiteral(".service");
}

QString UserTimers::calendarValue(const QDateTime &fireDate)
{
    // Lets names such as "Europe/Berlin" through and rejects offset ids such as "UTC+02:00", whose
    // colon does not match; those moments are written in UTC.
    static const QRegularExpression zoneName(
        QStringLiteral("^[A-Za-z][A-Za-z0-9_+-]*(/[A-Za-z0-9_+-]+)*$"));
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QTimeZone zone = fireDate.timeZone();
    const QString id = QString::fromUtf8(zone.id());
    const bool named = zone.isValid() && zoneName.match(id).hasMatch() &&
                       QTimeZone::isTimeZoneIdAvailable(zone.id());
    // Near a clock change a local time may come twice or not at all; UTC is unambiguous.
    constexpr qint64 margin = 3 * 3600;
    // Compares the offsets three hours before and after the moment. For 05:00 in Berlin on
    // 2026-03-29, the day clocks go forward, they are 3600 and 7200 seconds, so the result is
    // "2026-03-29 03:00:00 UTC".
    const bool steady = named && zone.offsetFromUtc(fireDate.addSecs(-margin)) ==
                                     zone.offsetFromUtc(fireDate.addSecs(margin));
    if (steady)
        return fireDate.toString(format) + QLatin1Char(' ') + id;
    return fireDate.toUTC().toString(format) + QStringLiteral(" UTC");
}

// Without the doubling systemd would expand '%' as a specifier and '$' as a variable, and a raw
// newline would end the Exec line. For example, 5% "x" becomes "5%% \"x\"".
QString UserTimers::quoteExecWord(const QString &word)
{
    QString out = QStringLiteral("\"");
    for (const QChar ch : word) {
        switch (ch.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '%': out += QStringLiteral("%%"); break;
        case '$': out += QStringLiteral("$$"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default:
            if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
                out += QStringLiteral("\\x%1").arg(ch.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += ch;
        }
    }
    return out + QLatin1Char('"');
}

bool UserTimers::writeFile(const QString &path, const QByteArray &contents)
{
    // Written whole, then renamed over the old one: never half a unit. Not synced to disk
    // (twenty syncs made leaving for the background slow); a unit lost to a power cut only
    // costs that reminder.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    // The temporary file lies beside its target, so the rename stays within one file system.
    // Buffered bytes are flushed first, or the renamed file could be short. On a failed return the
    // destructor removes the temporary file.
    if (!file.open() || file.write(contents) != contents.size() || !file.flush())
        return false;
    // std::rename replaces an existing unit in one step, whereas QFile::rename refuses when the
    // target exists.
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0)
        return false;
    file.setAutoRemove(false);
    return true;
}

bool UserTimers::install(const QString &identifier, const QDateTime &fireDate)
{
    // The wants folder lies inside the unit folder, so this one check covers both.
    if (!fireDate.isValid() || !ensurePrivateFolder(wantsFolder(m_unitFolder)))
        return false;
    const QString name = unitName(identifier);
    // The texts go in through a single arg() call, which fills all places in one pass. Chained
    // calls would take a "%2" inside a path or identifier for a place to fill.
    const QString service =
        QStringLiteral("[Unit]\nDescription=Lumaroo notification %1\n\n"
                       "[Service]\nType=oneshot\nExecStart=%2 %3 %4 %5 %6\n")
            .arg(name, quoteExecWord(m_program), quoteExecWord(QStringLiteral("--home")),
                 quoteExecWord(m_storeRoot), quoteExecWord(QStringLiteral("--request")),
                 quoteExecWord(identifier));
    // AccuracySec is set because systemd may otherwise delay a timer by up to a minute to group
    // wake-ups.
    const QString timer = QStringLiteral("[Unit]\nDescription=Lumaroo notification %1\n\n"
                                         "[Timer]\nOnCalendar=%2\nPersistent=true\n"
                                         "AccuracySec=1s\nUnit=%1.service\n\n"
                                         "[Install]\nWantedBy=timers.target\n")
                              .arg(name, calendarValue(fireDate));
    // The service first: a timer must never point at a missing or stale command.
    if (!writeFile(servicePath(identifier), service.toUtf8()) ||
        !writeFile(timerPath(identifier), timer.toUtf8())) {
        // Both files go, even if only one write failed, so no timer is left without its service. A
        // failed replacement therefore also loses the earlier units.
        QFile::remove(timerPath(identifier));
        QFile::remove(servicePath(identifier));
        return false;
    }
    // Enabled the way `systemctl enable` does it, so the timer starts with every session.
    const QString link = wantsFolder(m_unitFolder) + QLatin1Char('/') + name + QStringLiteral(".timer");
    // A link that already points to the timer is left alone. Any other is removed first, since
    // QFile::link does not overwrite.
    if (QFileInfo(link).symLinkTarget() != timerPath(identifier)) {
        QFile::remove(link);
        QFile::link(timerPath(identifier), link);
    }
    // A name is in at most one of the two lists: removing and re-adding a request before a flush
    // leaves just the restart.
    m_toStop.removeAll(name + QStringLiteral(".timer"));
    if (!m_toStart.contains(name + QStringLiteral(".timer")))
        m_toStart.append(name + QStringLiteral(".timer"));
    return true;
}

void UserTimers::uninstall(const QString &identifier)
{
    const QString name = unitName(identifier);
    const QString link = wantsFolder(m_unitFolder) + QLatin1Char('/') + name + QStringLiteral(".timer");
    // Any one of the three is enough, so remains of an incomplete set are cleared too. With none
    // of them nothing is queued, which saves a round of systemctl.
    const bool had = QFileInfo::exists(timerPath(identifier)) ||
                     QFileInfo::exists(servicePath(identifier)) || QFileInfo(link).isSymLink();
    if (!had)
        return;
    QFile::remove(link);
    QFile::remove(timerPath(identifier));
    QFile::remove(servicePath(identifier));
    // A timer installed and removed before the flush must not be restarted, as its file is gone.
    m_toStart.removeAll(name + QStringLiteral(".timer"));
    if (!m_toStop.contains(name + QStringLiteral(".timer")))
        m_toStop.append(name + QStringLiteral(".timer"));
}

void UserTimers::flush()
{
    if (!hasQueuedWork())
        return;
    // Both lists are emptied before the manager is checked. Without one the names are dropped,
    // because the files and links alone decide what the next session starts.
    const QStringList stop = std::exchange(m_toStop, {});
    const QStringList start = std::exchange(m_toStart, {});
    if (!m_systemctl || !m_systemctl->available())
        return;
    // Stopped before the reload, while the manager still has the removed units loaded.
    if (!stop.isEmpty())
        m_systemctl->run(QStringList{QStringLiteral("stop"), QStringLiteral("--")} + stop);
    // Needed before the restart, or the manager would arm a replaced timer from the old text it
    // has in memory.
    m_systemctl->run({QStringLiteral("daemon-reload")});
    // restart, not start: a replaced timer must forget the moment it was armed for.
    if (!start.isEmpty())
        m_systemctl->run(QStringList{QStringLiteral("restart"), QStringLiteral("--")} + start);
}

} // namespace platform
