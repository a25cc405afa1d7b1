#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace platform {

// The user's systemd manager: the edge of the machine that delivery relies on.
class SystemctlRunner {
public:
    virtual ~SystemctlRunner() = default;
    // Whether a user manager answers.
    virtual bool available() = 0;
    // Runs `systemctl --user` with `arguments` (a list, never a shell string); true on
    // success. Blocks for at most a few seconds.
    virtual bool run(const QStringList &arguments) = 0;
};

// The real one: the systemctl program. Availability is asked once per instance.
class ProcessSystemctlRunner : public SystemctlRunner {
public:
    bool available() override;
    bool run(const QStringList &arguments) override;

private:
    std::optional<bool> m_available;
};

// One systemd user timer per notification request: `<name>.timer` fires once at the
// request's moment (Persistent=true, so a moment missed while the machine was off or the
// user logged out fires at the next start) and starts `<name>.service`, which runs the
// delivery program for that request. The message never goes into a unit: the program reads
// it from the notification store, so no text can change the command.
//
// Unit files are written at once; telling the running manager (stop, reload, restart) is
// queued and done by flush(), so many changes cost one round of systemctl. Where there is
// no user manager the files stay: the timers start with the user's next session.
// Main thread only.
class UserTimers {
public:
    // `unitFolder` must be a folder the user manager loads units from; `program` is the
    // absolute path of the delivery program; `storeRoot` is passed to it and also keeps
    // the units of different stores apart.
    UserTimers(std::shared_ptr<SystemctlRunner> systemctl, QString unitFolder, QString program,
               QString storeRoot);

    // $XDG_CONFIG_HOME/systemd/user (default ~/.config/systemd/user): the user's own units,
    // read by the user manager at every start, so the timers survive a reboot.
    static QString defaultUnitFolder();
    // lumaroo-notify beside the running program, else on PATH, else the bare name (which
    // systemd looks up in its own search path).
    static QString defaultProgram();

    // "lumaroo-notify-<store hash>-<identifier>", the identifier reduced to letters, digits
    // and '_' with every other byte written as "-XX" (hex), so names never collide.
    QString unitName(const QString &identifier) const;
    QString timerPath(const QString &identifier) const;
    QString servicePath(const QString &identifier) const;

    // Writes (or replaces) the units of `identifier` to fire at `fireDate`; false when a
    // file cannot be written (nothing is left half-written) or the date is invalid.
    bool install(const QString &identifier, const QDateTime &fireDate);
    // Removes the units of `identifier`; nothing happens when it has none.
    void uninstall(const QString &identifier);

    // Brings the running user manager in step with the files; does nothing without one.
    void flush();
    bool hasQueuedWork() const { return !m_toStop.isEmpty() || !m_toStart.isEmpty(); }

    // "2026-12-14 21:37:00 Europe/Berlin": the moment in its own zone; in UTC where the zone
    // has no name systemd knows or the moment is within hours of a change of its clocks.
    static QString calendarValue(const QDateTime &fireDate);
    // One word of an Exec line, quoted by systemd's rules ('%' and '$' doubled, C escapes).
    static QString quoteExecWord(const QString &word);

private:
    bool writeFile(const QString &path, const QByteArray &contents);

    std::shared_ptr<SystemctlRunner> m_systemctl;
    QString m_unitFolder;
    QString m_program;
    QString m_storeRoot;
    QString m_storeHash;
    QStringList m_toStop;
    QStringList m_toStart;
};

} // namespace platform
