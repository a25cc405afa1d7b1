/*
 * Checks autostart entries from three sides: the folder and file name they get, the text written,
 * and the command line a real launcher makes of them. ScopedVariable and Sandbox keep the tests'
 * folders apart from the user's own. For the launch check a small shell script stands in as the
 * program: gio starts it through the entry, and the arguments it records are compared with the
 * expected ones. Checks that need an outside tool are skipped where it is not installed.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include "platform/widgetkit/autostart.h"
#include "tests/support/sandbox.h"

namespace {

// Sets an environment variable (or unsets it, for nullopt) for the scope's time.
class ScopedVariable {
public:
    // The initialisers read the old state before the body changes it, so their values are what the
    // destructor puts back.
    ScopedVariable(const char *name, std::optional<QByteArray> value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_before(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_before);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the callers pass literals.
    const char *m_name;
    // qgetenv returns an empty array for an unset variable and for an empty one alike. This flag
    // keeps them apart, so a variable that was unset does not come back as an empty one.
    bool m_had;
    QByteArray m_before;
};

// An unreadable file gives the same empty array as an empty one, so callers see it as a failed
// comparison.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A program that writes the arguments it was started with, one per line, beside itself.
QString argumentRecorder(const QString &folder)
{
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/record");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // printf repeats its format for each argument, and the quoted "$@" keeps words together:
    // started with --instance and "two words", the script writes three lines, its own path first.
    // The output goes to the folder of $0, whatever the working directory is.
    file.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/arguments\"\n");
    // Closed before anyone starts it: this flushes the script, and Linux refuses to execute a file
    // still open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// GLib's reader of desktop entries (the one GNOME's session starts autostart entries with)
// starts `entry`; the exit code of `gio launch`.
int launchWithGio(const QString &entry)
{
    QProcess gio;
    gio.start(QStandardPaths::findExecutable(QStringLiteral("gio")),
              {QStringLiteral("launch"), entry});
    // False after 20 seconds and also when gio could not be started; -1 stands for both and for a
    // crash, so 0 means that gio itself reported success.
    if (!gio.waitForFinished(20000))
        return -1;
    return gio.exitStatus() == QProcess::NormalExit ? gio.exitCode() : -1;
}

} // namespace

TEST(AutostartTest, TheFolderFollowsXdgConfigHomeWhenItIsAnAbsolutePath)
{
    QTemporaryDir home;
    const ScopedVariable homeVariable("HOME", QFile::encodeName(home.path()));
    struct Row {
        std::optional<QByteArray> config;
        QString folder;
    };
    // An empty or relative value must give the same folder as an unset one, the .config below
    // HOME.
    const Row rows[] = {
        {QByteArray("/tmp/some config"), QStringLiteral("/tmp/some config/autostart")},
        {std::nullopt, home.path() + QStringLiteral("/.config/autostart")},
        {QByteArray(""), home.path() + QStringLiteral("/.config/autostart")},
        {QByteArray("relative/config"), home.path() + QStringLiteral("/.config/autostart")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.config ? row.config->constData() : "unset");
        // Lives for one round of the loop, so each row starts from the variable's original state.
        const ScopedVariable config("XDG_CONFIG_HOME", row.config);
        EXPECT_EQ(platform::autostartFolder(), row.folder);
        EXPECT_EQ(QFileInfo(platform::autostartEntryPath(QStringLiteral("main"))).path(), row.folder);
    }
}

TEST(AutostartTest, EachInstanceHasAnEntryOfItsOwnInsideTheFolder)
{
    const testing_support::Sandbox sandbox;
    const QString folder = sandbox.path(QStringLiteral("config/autostart"));
    // Names chosen to break a naive file name: one climbs out of the folder, and "a b" would
    // collide with "a_20b" if a space were written as _20 and the underscore left alone.
    const QStringList instances = {QStringLiteral("main"), QStringLiteral("second"),
                                   QStringLiteral("../../escape"), QStringLiteral("a b"),
                                   QStringLiteral("a_20b"), QStringLiteral("Fotos von Jörg")};
    QStringList paths;
    for (const QString &instance : instances) {
        const QString path = platform::autostartEntryPath(instance);
        // QFileInfo::path only cuts the text at the last slash and resolves no "..", so a slash
        // left in the file name would show up here.
        EXPECT_EQ(QFileInfo(path).path(), folder) << path.toStdString();
        EXPECT_TRUE(path.endsWith(QLatin1String(".desktop")));
        EXPECT_FALSE(paths.contains(path)) << "two instances share " << path.toStdString();
        paths << path;
    }
    EXPECT_EQ(paths[0], folder + QStringLiteral("/org.lumaroo.LumarooWidget.desktop"));
    EXPECT_EQ(paths[1], folder + QStringLiteral("/org.lumaroo.LumarooWidget-second.desktop"));

    // Written and removed one by one: the others stay.
    for (const QString &instance : instances)
        ASSERT_TRUE(platform::writeAutostartEntry(QStringLiteral("/usr/bin/lumaroo-widget"), instance));
    // Six names must give six files, which also shows on disk that no entry overwrote another;
    // after one removal five are left.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), instances.size());
    EXPECT_TRUE(platform::removeAutostartEntry(QStringLiteral("second")));
    EXPECT_FALSE(QFileInfo::exists(paths[1]));
    EXPECT_TRUE(QFileInfo::exists(paths[0]));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), instances.size() - 1);
    // Removing what is not there is no error.
    EXPECT_TRUE(platform::removeAutostartEntry(QStringLiteral("second")));
}

TEST(AutostartTest, TheEntryNamesTheProgramAndValidates)
{
    const testing_support::Sandbox sandbox;
    const QString program = QStringLiteral("/opt/Lumaroo build/lumaroo-widget");
    ASSERT_TRUE(platform::writeAutostartEntry(program, QStringLiteral("main")));
    const QByteArray entry = readAll(platform::autostartEntryPath(QStringLiteral("main")));
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n")) << entry.constData();
    // TryExec holds a single path, so its space stands bare. Exec is a command line, where an
    // unquoted space would split the program after "/opt/Lumaroo". The leading newline in each
    // pattern ties it to the start of a line, so "Exec=" cannot match inside "TryExec=".
    EXPECT_TRUE(entry.contains("\nTryExec=/opt/Lumaroo build/lumaroo-widget\n")) << entry.constData();
    EXPECT_TRUE(entry.contains("\nExec=\"/opt/Lumaroo build/lumaroo-widget\"\n")) << entry.constData();
    EXPECT_TRUE(entry.contains("\nName=Lumaroo Widget\n")) << entry.constData();

    // Looked up only now, so the text checks above run even where the validator is missing.
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validate.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/install-deps --test)";
    ASSERT_TRUE(platform::writeAutostartEntry(program, QStringLiteral("two \"quoted\" $words")));
    for (const QString &instance : {QStringLiteral("main"), QStringLiteral("two \"quoted\" $words")}) {
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(validate, {platform::autostartEntryPath(instance)});
        ASSERT_TRUE(check.waitForFinished(20000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAll().constData();
    }
}

// Read back by a real reader of desktop entries: GLib starts the program with exactly the
// instance's name, whatever characters the name or the program's folder hold; an entry whose
// program is gone is skipped, not started.
TEST(AutostartTest, GlibStartsTheEntrysProgramWithTheInstanceAndSkipsItOnceTheProgramIsGone)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
        GTEST_SKIP() << "gio is not installed (libglib2.0-bin, scripts/install-deps --test)";
    const testing_support::Sandbox sandbox;
    const QStringList instances = {QStringLiteral("main"),
                                   QStringLiteral("two words"),
                                   QStringLiteral("a \"quoted\" `name` with $HOME, 100% and back\\slash"),
                                   QStringLiteral("semi;colon & pipe | tilde ~ hash # (brackets)"),
                                   QStringLiteral("new\nline")};
    // No % in the folder: GLib looks for the program's file before it turns %% back into %,
    // so it skips an entry whose program's path holds one, though the entry follows the
    // format.
    const QString folder = sandbox.path(QStringLiteral("build folder with $pace & (brackets)"));
    const QString program = argumentRecorder(folder);
    for (const QString &instance : instances) {
        SCOPED_TRACE(instance.toStdString());
        // The record of the round before would end the wait below at once and be compared with the
        // wrong instance.
        QFile::remove(folder + QStringLiteral("/arguments"));
        ASSERT_TRUE(platform::writeAutostartEntry(program, instance));
        ASSERT_EQ(launchWithGio(platform::autostartEntryPath(instance)), 0);
        // The launcher may return before the script has run, and the shell creates the file empty
        // before printf fills it, so the wait is for content and not for existence.
        ASSERT_TRUE(testing_support::waitUntil(
            [&] { return QFileInfo(folder + QStringLiteral("/arguments")).size() > 0; }, 10000));
        QStringList expected = {program};
        // The main instance is started without arguments. The recorder prints a newline inside a
        // name as it is, so "new\nline" is expected as two lines after --instance.
        if (instance != QLatin1String("main"))
            expected << QStringLiteral("--instance") << instance.split(QLatin1Char('\n'));
        const QString recorded = QString::fromUtf8(readAll(folder + QStringLiteral("/arguments")));
        EXPECT_EQ(recorded, expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }
    // The entry for "main" is still there from the loop and names this same path, so the missing
    // program is all that has changed since it launched.
    QFile::remove(program);
    EXPECT_NE(launchWithGio(platform::autostartEntryPath(QStringLiteral("main"))), 0)
        << "an entry whose program is gone was started";
}
