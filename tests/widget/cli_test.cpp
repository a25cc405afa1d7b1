/*
 * Runs the built widget program as a child process and checks what a user or a script sees of it:
 * exit codes, output, error lines, files and sockets. Commands that end by themselves go through
 * run(), which collects an Outcome, while widgets that stay up are mostly held by RunningWidget,
 * which ends them with the scope. The test and its children share one store because the children
 * inherit the LUMAROO_HOME that the fixture's Sandbox has set, so a test writes a slot in its own
 * process and looks for the effect in the child's output.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"
#include "tests/widget/widgettestsupport.h"

using namespace widget_test;

namespace {

struct Outcome {
    // Stays -1 for a program that did not start, ran too long or crashed. A normal exit on Unix
    // gives 0 to 255, so -1 cannot be mistaken for a code the program chose.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Takes the variables as they are at the time of the call, so a child sees what Sandbox or the
// test has set by then. The offscreen platform keeps its windows off a real display;
// displayEnvironment() removes that setting again for the tests about displays.
QProcessEnvironment environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMAROO_HOME"), qEnvironmentVariable("LUMAROO_HOME"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

Outcome run(const QStringList &args)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral(LUMAROO_WIDGET_PATH), args);
    Outcome result;
    // The wait also fails when the program could not be started. Then there is nothing to kill,
    // and the caller gets the default Outcome with -1 and no output.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // After a crash exitCode() means nothing, so the exit status is asked first.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

class WidgetCliTest : public ::testing::Test {
protected:
    // Built before the test body and destroyed after it, so processes held by the test's local
    // variables have ended by the time the temporary folder is removed.
    testing_support::Sandbox sandbox;
};

TEST_F(WidgetCliTest, DescribeJsonGivesTheGalleryEntry)
{
    const Outcome r = run({QStringLiteral("describe"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(r.out).object();
    // The whole object is compared, so an extra key fails as surely as a wrong value. Key order
    // does not matter to QJsonObject, but the families have to come in this order.
    EXPECT_EQ(json, (QJsonObject{
                        {QStringLiteral("kind"), QStringLiteral("LumarooGroup")},
                        {QStringLiteral("displayName"), QStringLiteral("Lumaroo")},
                        {QStringLiteral("description"),
                         QStringLiteral("See your favourite images on your home screen.")},
                        {QStringLiteral("families"),
                         QJsonArray{QStringLiteral("systemSmall"), QStringLiteral("systemMedium"),
                                    QStringLiteral("systemLarge")}},
                    }));
}

TEST_F(WidgetCliTest, TimelineJsonListsSixEntriesOfTheStoredSlot)
{
    writeSlotImage(0, encode(solid(QSize(500, 375), Qt::yellow)));
    writeSlotText(0, QStringLiteral("Beach"));
    writeSlotPosition(0, ePosition::upper_left);
    const Outcome r = run({QStringLiteral("timeline"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray entries = QJsonDocument::fromJson(r.out).array();
    ASSERT_EQ(entries.size(), 6);
    // Wants an explicit offset from UTC: an ending such as +02:00 matches, a plain Z or no offset
    // does not. Fractions of a second are optional.
    const QRegularExpression iso(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?[+-]\\d\\d:\\d\\d$"));
    QDateTime previous;
    for (const QJsonValue &value : entries) {
        const QJsonObject e = value.toObject();
        // keys() returns sorted names, so the expected list is alphabetical whatever order the
        // program printed, and an additional key fails here.
        EXPECT_EQ(e.keys(), (QStringList{QStringLiteral("alignment"), QStringLiteral("date"),
                                         QStringLiteral("image"), QStringLiteral("text")}));
        const QString date = e[QStringLiteral("date")].toString();
        EXPECT_TRUE(iso.match(date).hasMatch()) << date.toStdString();
        const QDateTime parsed = QDateTime::fromString(date, Qt::ISODateWithMs);
        ASSERT_TRUE(parsed.isValid());
        // The first entry has nothing before it, so the gap is checked from the second on. With
        // 600 seconds between neighbours, the six entries span 50 minutes from first to last.
        if (previous.isValid()) {
            EXPECT_EQ(previous.secsTo(parsed), 600);
        }
        previous = parsed;
        EXPECT_EQ(e[QStringLiteral("text")].toString(), QStringLiteral("Beach"));
        // The stored upper_left comes out under the name topLeading.
        EXPECT_EQ(e[QStringLiteral("alignment")].toString(), QStringLiteral("topLeading"));
        EXPECT_EQ(e[QStringLiteral("image")].toObject(),
                  (QJsonObject{{QStringLiteral("width"), 500}, {QStringLiteral("height"), 375}}));
    }
}

TEST_F(WidgetCliTest, RenderWritesOneEntryAtTheFamilysSizeTimesTheScale)
{
    writeSlotImage(0, encode(solid(QSize(500, 500), Qt::blue)));
    struct Row {
        QStringList args;
        QSize size;
    };
    // The sizes follow from 170x170 for small, 364x170 for medium and 364x382 for large: at scale
    // 3 the large one is 1092x1146, and at 1.5 the small one is 255x255. The first row names no
    // scale and expects 340, so the default is 2. The rows also mix both ways of giving a value,
    // with a space and with an equals sign, and vary the order of the options.
    for (const Row &row : {
             Row{{QStringLiteral("--family"), QStringLiteral("small")}, {340, 340}},
             Row{{QStringLiteral("--family=medium"), QStringLiteral("--scale"), QStringLiteral("1")},
                 {364, 170}},
             Row{{QStringLiteral("--family"), QStringLiteral("large"), QStringLiteral("--scale"),
                  QStringLiteral("3"), QStringLiteral("--source"), QStringLiteral("snapshot")},
                 {1092, 1146}},
             Row{{QStringLiteral("--source"), QStringLiteral("placeholder"),
                  QStringLiteral("--family"), QStringLiteral("small"), QStringLiteral("--scale"),
                  QStringLiteral("1.5")},
                 {255, 255}},
         }) {
        const QString out = sandbox.path(QStringLiteral("w.png"));
        // The rows share one output name. Without the removal, a render that wrote nothing could
        // be judged by the picture of the row before.
        QFile::remove(out);
        const Outcome r = run(QStringList{QStringLiteral("render")} + row.args +
                          QStringList{QStringLiteral("--out"), out});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QImage image(out);
        // A file that does not load has an empty size and stops the test here, before a pixel
        // outside the picture is asked for.
        ASSERT_EQ(image.size(), row.size) << row.args.join(' ').toStdString();
        // Blue is expected for the placeholder row too, so that source also draws the stored
        // picture.
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::blue));
    }
}

TEST_F(WidgetCliTest, RenderOntoAFullDiskKeepsTheOldFileAndFails)
{
    // A tiny file system of our own; mounting one needs root (CI runs as root).
    const QString disk = sandbox.path(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    QProcess mount;
    mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                          QStringLiteral("-o"), QStringLiteral("size=64k"),
                                          QStringLiteral("tmpfs"), disk});
    // Where mounting is not allowed the test is skipped, not failed, as the machine and not the
    // widget is then the reason.
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit ||
        mount.exitCode() != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): "
                     << mount.readAllStandardError().toStdString();
    // Declared once the mount has succeeded, so its destructor unmounts on later ways out of the
    // test, a failed ASSERT included, and before Sandbox removes the folder around the mount.
    struct Unmount {
        QString path;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {path}); }
    } unmount{disk};

    const QString out = disk + QStringLiteral("/w.png");
    const QByteArray old = "an earlier picture";
    // No room at all, and room for part of the picture: both used to leave a cut file and
    // exit 0.
    for (const qint64 room : {0, 4096}) {
        {
            // The old picture is written before the filler takes the remaining space. Both files
            // are closed by the end of this block, so their bytes are on the small disk when the
            // program starts.
            QFile file(out);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(old);
            file.close();
            QFile filler(disk + QStringLiteral("/filler"));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            // The flush is what finds the disk full: QFile buffers small writes, so write() alone
            // can report success for bytes that have not reached the file system.
            while (filler.write(QByteArray(1024, 'f')) > 0 && filler.flush()) {
            }
            filler.close();
            // Shortening the filler gives back the wanted room: by 0 the disk stays full, by 4096
            // there is space for a beginning of the picture. The maximum keeps the new length from
            // going below zero.
            ASSERT_TRUE(filler.resize(std::max<qint64>(0, filler.size() - room)));
        }
        const Outcome r = run({QStringLiteral("render"), QStringLiteral("--family"),
                               QStringLiteral("small"), QStringLiteral("--scale"), QStringLiteral("1"),
                               QStringLiteral("--source"), QStringLiteral("placeholder"),
                               QStringLiteral("--out"), out});
        EXPECT_NE(r.exitCode, 0) << "room " << room;
        EXPECT_TRUE(r.err.contains("cannot write")) << r.err.toStdString();
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), old) << "room " << room;
        // The two allowed files are the old picture and the filler. Hidden files are listed as
        // well, so a temporary file whose name starts with a dot is counted too.
        EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden).size(), 2)
            << "a temporary file stayed";
        // Frees the disk for the next round, which writes the old picture and a new filler again.
        QFile::remove(disk + QStringLiteral("/filler"));
    }
}

TEST_F(WidgetCliTest, BadCommandLinesFailWithOneLineNamingTheProblem)
{
    // Rows that give an output file all use this path, so one check after the loop shows that no
    // refused command left a picture.
    const QString out = sandbox.path(QStringLiteral("never.png"));
    struct Row {
        QStringList args;
        // What the error line has to mention: the option or value that was refused, or the
        // required option that is missing. For the zero scale the quotes are part of the text, so
        // a stray 0 elsewhere in the message does not satisfy it.
        const char *named;
    };
    for (const Row &row : {
             Row{{QStringLiteral("--bogus")}, "--bogus"},
             Row{{QStringLiteral("frobnicate")}, "frobnicate"},
             Row{{QStringLiteral("describe"), QStringLiteral("--family"), QStringLiteral("small")},
                 "--family"},
             Row{{QStringLiteral("render"), QStringLiteral("--family"), QStringLiteral("huge"),
                  QStringLiteral("--out"), out},
                 "huge"},
             Row{{QStringLiteral("render"), QStringLiteral("--family"), QStringLiteral("small")},
                 "--out"},
             Row{{QStringLiteral("render"), QStringLiteral("--out"), out}, "--family"},
             Row{{QStringLiteral("render"), QStringLiteral("--family"), QStringLiteral("small"),
                  QStringLiteral("--scale"), QStringLiteral("0"), QStringLiteral("--out"), out},
                 "'0'"},
             Row{{QStringLiteral("render"), QStringLiteral("--family"), QStringLiteral("small"),
                  QStringLiteral("--scale"), QStringLiteral("two"), QStringLiteral("--out"), out},
                 "two"},
             Row{{QStringLiteral("render"), QStringLiteral("--family"), QStringLiteral("small"),
                  QStringLiteral("--source"), QStringLiteral("camera"), QStringLiteral("--out"), out},
                 "camera"},
             Row{{QStringLiteral("render"), QStringLiteral("--family")}, "--family"},
             Row{{QStringLiteral("--family"), QStringLiteral("tiny")}, "tiny"},
             Row{{QStringLiteral("timeline"), QStringLiteral("--json=yes")}, "--json"},
             Row{{QStringLiteral("timeline"), QStringLiteral("extra")}, "extra"},
         }) {
        const std::string args = row.args.join(' ').toStdString();
        const Outcome r = run(row.args);
        // A wrong command line has a code of its own, 2, which a script can tell from the 1 that
        // the tests below expect for a missing display or an oversized request.
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_TRUE(r.out.isEmpty()) << args;
        // Exactly one newline rules out a usage text after the message as well as a silent
        // failure.
        EXPECT_EQ(r.err.count('\n'), 1) << args << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("lumaroo-widget: ")) << args;
        EXPECT_TRUE(r.err.contains(row.named)) << args << ": " << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(WidgetCliTest, HelpDescribesTheCommands)
{
    const Outcome r = run({QStringLiteral("--help")});
    ASSERT_EQ(r.exitCode, 0);
    // Only these words are pinned, so the wording and layout around them can change without
    // touching the test.
    for (const char *word : {"Usage:", "describe", "timeline", "render", "--print-timelines"})
        EXPECT_TRUE(r.out.contains(word)) << word;
}

TEST_F(WidgetCliTest, HostPrintsATimelineAtStartAndAnotherAfterTheEditorsReload)
{
    writeSlotImage(0, encode(solid(QSize(200, 100), Qt::red)));
    QProcess host;
    host.setProcessEnvironment(environment());
    host.start(QStringLiteral(LUMAROO_WIDGET_PATH),
               {QStringLiteral("--print-timelines"), QStringLiteral("--family"),
                QStringLiteral("medium")});
    // Waits about 30 seconds at most for output and parses the next line as one JSON object. A
    // line already buffered is taken at once, without waiting for new data. On a timeout the
    // result is an empty object, whose reason reads as an empty string, so the checks fail instead
    // of hanging.
    auto nextLine = [&]() -> QJsonObject {
        if (!testing_support::waitUntil([&] { return host.canReadLine() || host.waitForReadyRead(50); },
                                        30000))
            return {};
        return QJsonDocument::fromJson(host.readLine()).object();
    };
    const QJsonObject first = nextLine();
    EXPECT_EQ(first[QStringLiteral("reason")].toString(), QStringLiteral("start"));
    ASSERT_EQ(first[QStringLiteral("entries")].toArray().size(), 6);
    EXPECT_EQ(first[QStringLiteral("entries")][0][QStringLiteral("image")][QStringLiteral("width")]
                  .toInt(),
              200);

    // The new width, 320 against 200, is what tells the second timeline from a repeat of the
    // first.
    writeSlotImage(0, encode(solid(QSize(320, 100), Qt::red)));
    writeSlotText(0, QStringLiteral("after"));
    // Asked for after both writes, so that the timeline it brings can hold the new picture and the
    // new text together.
    reloadWidget();
    const QJsonObject second = nextLine();
    EXPECT_EQ(second[QStringLiteral("reason")].toString(), QStringLiteral("reload"));
    const QJsonObject entry = second[QStringLiteral("entries")][0].toObject();
    EXPECT_EQ(entry[QStringLiteral("image")][QStringLiteral("width")].toInt(), 320);
    EXPECT_EQ(entry[QStringLiteral("text")].toString(), QStringLiteral("after"));

    host.terminate();
    // A host that does not react to SIGTERM within 5 seconds is killed, so the test does not leave
    // it running.
    if (!host.waitForFinished(5000)) {
        host.kill();
        host.waitForFinished();
    }
}

// A widget process of the test's own, ended at the end of the scope however the test went.
struct RunningWidget {
    QProcess process;
    // A default argument is evaluated at each call, so a widget started after the test has changed
    // a variable, such as XDG_RUNTIME_DIR, gets the new value.
    explicit RunningWidget(const QStringList &args, const QProcessEnvironment &env = environment())
    {
        process.setProcessEnvironment(env);
        // Printing is switched on for each widget held here because started() takes the first
        // output as the sign that it is up.
        process.start(QStringLiteral(LUMAROO_WIDGET_PATH),
                      QStringList{QStringLiteral("--print-timelines")} + args);
    }
    ~RunningWidget()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        // SIGKILL cannot be ignored, so the wait that follows ends soon even for a widget that
        // hangs. A test that has already waited for the end returns above.
        process.kill();
        process.waitForFinished();
    }
    // Its first timeline is out: it holds its instance and listens.
    bool started()
    {
        // Nothing is consumed, so the line is still there for a test that wants to read it. A
        // widget that ends without printing gives false only once the 30 seconds are over.
        return testing_support::waitUntil(
            [&] { return process.canReadLine() || process.waitForReadyRead(50); }, 30000);
    }
};

TEST_F(WidgetCliTest, ASecondStartOfARunningInstanceSaysSoAndExits)
{
    RunningWidget first({});
    ASSERT_TRUE(first.started());
    // If this start did not exit by itself, run() would kill it after 60 seconds and report -1, so
    // a second widget that stays up fails the next check.
    const Outcome again = run({});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out.count('\n'), 1) << again.out.toStdString();
    EXPECT_TRUE(again.out.contains("is already running")) << again.out.toStdString();
    // The message carries the process id of the widget that holds the instance, not of the one
    // just started.
    EXPECT_TRUE(again.out.contains(QByteArray::number(first.process.processId())));
    EXPECT_EQ(first.process.state(), QProcess::Running);

    // Another instance name is another widget: it starts.
    RunningWidget other({QStringLiteral("--instance"), QStringLiteral("second")});
    ASSERT_TRUE(other.started());
    EXPECT_EQ(other.process.state(), QProcess::Running);

    // Once the first has ended, its instance starts again (its lock does not outlive it).
    first.process.kill();
    first.process.waitForFinished();
    RunningWidget after({});
    ASSERT_TRUE(after.started());
    EXPECT_EQ(after.process.state(), QProcess::Running);
}

// Ended by SIGTERM (a logout, `kill`), the widget leaves no socket in the user's runtime
// folder, and the next start listens again.
TEST_F(WidgetCliTest, AWidgetEndedBySigtermLeavesNoSocketBehind)
{
    const QString runtime = sandbox.path(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Sandbox looks after two other variables but not this one, so the test saves and restores it
    // itself. The flag again separates an unset variable from an empty one, and the listener in
    // the test program's main fails a test that ends with a changed environment.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const bool had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    // Sockets count as system files for QDir, and a listing of plain files would leave them out.
    // The name pattern is that of a widget started without --instance.
    const auto sockets = [&] {
        return QDir(runtime).entryList({QStringLiteral("lumaroo-widget-main-*")}, QDir::System);
    };
    {
        RunningWidget widget({});
        ASSERT_TRUE(widget.started());
        EXPECT_EQ(sockets().size(), 1) << "the socket is in the runtime folder";
        widget.process.terminate(); // SIGTERM
        // The folder is looked at again only after the process has ended, since the socket is
        // removed while it shuts down.
        ASSERT_TRUE(widget.process.waitForFinished(10000));
        EXPECT_EQ(sockets(), QStringList()) << "SIGTERM left the socket behind";
    }
    RunningWidget again({});
    ASSERT_TRUE(again.started());
    // run() reads the environment afresh, so close looks for the widget in the same runtime folder
    // that the widget was started with.
    EXPECT_TRUE(run({QStringLiteral("close")}).exitCode == 0);
    EXPECT_TRUE(again.process.waitForFinished(10000)) << "the new widget did not hear close";
    EXPECT_EQ(sockets(), QStringList());
    if (had)
        qputenv("XDG_RUNTIME_DIR", saved);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}

// The environment without any display, and `set` on top ("NAME=value" each).
QProcessEnvironment displayEnvironment(const QStringList &set)
{
    QProcessEnvironment env = environment();
    // Removing QT_QPA_PLATFORM undoes the offscreen choice made by environment(), so the platform
    // depends on what `set` brings.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        env.remove(QLatin1String(name));
    // Splits at the first equals sign, and the value runs to the end of the text even if it holds
    // more of them. "QT_QPA_PLATFORM=wayland;offscreen" gives the value "wayland;offscreen".
    for (const QString &pair : set)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    return env;
}

// An X display number no server of this machine listens on.
QString deadXDisplay()
{
    // Counts up from 90 to the first number without a socket file: where X90 and X91 exist, the
    // answer is ":92".
    int n = 90;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
        ++n;
    return QStringLiteral(":%1").arg(n);
}

// A display that does not work ends each program with one line and exit code 1, never in
// Qt's abort() and its screenful.
TEST_F(WidgetCliTest, WithoutAWorkingDisplayEachProgramSaysSoInOneLine)
{
    const QString runtime = sandbox.path(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    // Owner-only access is what Qt expects of a runtime folder. With wider permissions it prints a
    // warning, which would upset the count of error lines below.
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString xdg = QStringLiteral("XDG_RUNTIME_DIR=") + runtime;
    // The same surroundings can give the two programs different reasons. With a dead Wayland
    // display and no DISPLAY, the widget reports the Wayland display it could not reach, while the
    // editor turns to X11 and reports that DISPLAY is missing.
    const struct {
        const char *what;
        QStringList env;
        const char *widgetSays;
        const char *editorSays; // the editor keeps Qt's own choice of platform: X11 first
    } cases[] = {
        {"an X display with no server", {QStringLiteral("DISPLAY=") + deadXDisplay(), xdg},
         "cannot connect to the X display", "cannot connect to the X display"},
        {"a dead Wayland display and no X",
         {QStringLiteral("WAYLAND_DISPLAY=gone-0"), QStringLiteral("XDG_SESSION_TYPE=wayland"), xdg},
         "cannot connect to the Wayland display \"gone-0\"", "DISPLAY is not set"},
        {"an unknown Qt platform", {QStringLiteral("QT_QPA_PLATFORM=bogus"), xdg},
         "Qt has no platform plugin \"bogus\"", "Qt has no platform plugin \"bogus\""},
    };
    QStringList programs{QStringLiteral(LUMAROO_WIDGET_PATH)};
#ifdef LUMAROO_EDITOR_PATH
    // The editor is checked only in a build that defines its path; otherwise the list holds just
    // the widget.
    programs << QStringLiteral(LUMAROO_EDITOR_PATH);
#endif
    for (const QString &program : programs) {
        for (const auto &c : cases) {
            QProcess process;
            process.setProcessEnvironment(displayEnvironment(c.env));
            process.start(program, {});
            // A program that did find a display would keep running, so running out of time is a
            // failure here too.
            ASSERT_TRUE(process.waitForFinished(30000)) << c.what;
            const QByteArray errors = process.readAllStandardError();
            const std::string where = program.toStdString() + ", " + c.what + ": " + errors.toStdString();
            // abort() ends a process by a signal, which QProcess reports as a crash, so this check
            // tells a deliberate exit from Qt's own way out.
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << where;
            EXPECT_EQ(process.exitCode(), 1) << where;
            EXPECT_EQ(errors.count('\n'), 1) << where;
            EXPECT_TRUE(errors.contains("no working display")) << where;
            const bool widget = program == QStringLiteral(LUMAROO_WIDGET_PATH);
            EXPECT_TRUE(errors.contains(widget ? c.widgetSays : c.editorSays)) << where;
        }
    }
    // Drawing needs no screen, only a platform that starts.
    QProcess render;
    render.setProcessEnvironment(displayEnvironment({QStringLiteral("QT_QPA_PLATFORM=bogus")}));
    render.start(QStringLiteral(LUMAROO_WIDGET_PATH),
                 {QStringLiteral("render"), QStringLiteral("--family"), QStringLiteral("small"),
                  QStringLiteral("--out"), sandbox.path(QStringLiteral("w.png"))});
    ASSERT_TRUE(render.waitForFinished(30000));
    const QByteArray errors = render.readAllStandardError();
    EXPECT_EQ(render.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(render.exitCode(), 1) << errors.toStdString();
    // Compared as a whole, which also fixes the prefix with the command's name and the single
    // newline at the end.
    EXPECT_EQ(errors, "lumaroo-widget render: no working display (Qt has no platform plugin \"bogus\")\n");
}

// QT_QPA_PLATFORM="wayland;offscreen" with a dead Wayland display: Qt goes on with the next
// platform, and the widget says that, not that it runs as a Wayland window.
TEST_F(WidgetCliTest, AFallbackFromADeadWaylandDisplayIsToldAsItHappened)
{
    const QString runtime = sandbox.path(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // A Wayland display name is looked up as a socket in the runtime folder. The folder was just
    // made and holds no gone-0, so the first platform in the list has to fail and the second is
    // tried.
    RunningWidget widget({}, displayEnvironment({QStringLiteral("QT_QPA_PLATFORM=wayland;offscreen"),
                                                 QStringLiteral("WAYLAND_DISPLAY=gone-0"),
                                                 QStringLiteral("XDG_RUNTIME_DIR=") + runtime}));
    ASSERT_TRUE(widget.started()) << widget.process.readAllStandardError().toStdString();
    // Read after the first timeline is out, so the words about the platform have to be written by
    // then.
    const QByteArray errors = widget.process.readAllStandardError();
    EXPECT_TRUE(errors.contains("wayland could not be used (cannot connect to the Wayland display \"gone-0\")"))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains("runs on \"offscreen\"")) << errors.toStdString();
    EXPECT_FALSE(errors.contains("ordinary window")) << errors.toStdString();
    EXPECT_FALSE(errors.contains("wl_display")) << "the failed platform's own text" << errors.toStdString();
}

// `draw` takes a request of the size its widget sends at most, and stops reading there:
// 200 MB on its standard input are refused after the first 40 MB (the writer then meets a
// closed pipe), not read into memory whole.
TEST_F(WidgetCliTest, DrawStopsReadingAtTheLargestRequest)
{
    QProcess shell;
    shell.setProcessEnvironment(environment());
    // bash is named because PIPESTATUS is its own feature. The program's path is handed over as
    // $0, which spares quoting it inside the script, and the echo prints the exit codes of both
    // ends of the pipe in their order.
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("head -c 200M /dev/zero | \"$0\" draw; echo \"${PIPESTATUS[*]}\""),
                 QStringLiteral(LUMAROO_WIDGET_PATH)});
    ASSERT_TRUE(shell.waitForFinished(60000));
    const QString statuses = QString::fromLatin1(shell.readAllStandardOutput()).trimmed();
    const QByteArray errors = shell.readAllStandardError();
    // A shell reports death by a signal as 128 plus its number, and SIGPIPE is 13, hence 141. Had
    // draw read all its input, head would have ended with 0.
    EXPECT_EQ(statuses, QStringLiteral("141 1")) << "head's status (141: the pipe was closed), draw's: "
                                                 << statuses.toStdString() << " " << errors.toStdString();
    EXPECT_TRUE(errors.contains("the request is larger than 40 MB")) << errors.toStdString();
}

// A caption of millions of characters from another writer of the store: the timeline
// carries only its beginning, as much as any widget could show and more.
TEST_F(WidgetCliTest, ATimelineCarriesOnlyTheBeginningOfAHugeCaption)
{
    QString huge = QStringLiteral("caption ");
    huge += QString(5'000'000, QLatin1Char('x'));
    storeSlot(0, 40, huge);
    const Outcome outcome = run({QStringLiteral("timeline"), QStringLiteral("--json")});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    // Allows about 10,000 bytes for each of the six entries, 60,000 in all. Six whole captions
    // would come to some 30 MB.
    EXPECT_LT(outcome.out.size(), 6 * 10'000) << "every entry carried the whole caption";
    const QJsonArray entries = QJsonDocument::fromJson(outcome.out).array();
    ASSERT_EQ(entries.size(), 6);
    const QString text = entries[0].toObject()[QStringLiteral("text")].toString();
    // The cut has to leave at least 1000 characters, and the next check wants them unchanged from
    // the start of the caption, so an ellipsis added at the end would fail it.
    EXPECT_GE(text.size(), 1000);
    EXPECT_TRUE(huge.startsWith(text));
    EXPECT_EQ(readSlotText(0), huge) << "the stored caption stays whole";
}

QByteArray fileText(const QString &path)
{
    // A file that cannot be opened reads as empty, so the checks on its content fail in the
    // caller.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Run from its build folder, the widget is placed on the desktop: its login entry names this
// very program, `close` (as at logout) keeps the entry, and the entry started as a desktop
// starts it at login (GLib's `gio launch`) brings the widget back. Each instance has its own
// entry; --no-autostart writes none.
TEST_F(WidgetCliTest, StartedOnADesktopTheWidgetWritesALoginEntryByItsOwnPath)
{
    // The entry is compared with the resolved path, without symbolic links or relative parts, in
    // case the build's path contains them.
    const QString program = QFileInfo(QStringLiteral(LUMAROO_WIDGET_PATH)).canonicalFilePath();
    const QString folder = sandbox.path(QStringLiteral("config/autostart"));
    const QString mainEntry = folder + QStringLiteral("/org.lumaroo.LumarooWidget.desktop");
    {
        RunningWidget widget({});
        ASSERT_TRUE(widget.started());
        ASSERT_TRUE(QFileInfo::exists(mainEntry)) << "no login entry in " << folder.toStdString();
        const QByteArray entry = fileText(mainEntry);
        // The newlines on both sides pin the complete line. Without the first, "Exec=" would also
        // be found inside "TryExec=", and without the last, arguments after the path would go
        // unnoticed.
        EXPECT_TRUE(entry.contains("\nExec=" + program.toUtf8() + "\n")) << entry.constData();
        EXPECT_TRUE(entry.contains("\nTryExec=" + program.toUtf8() + "\n")) << entry.constData();
        EXPECT_EQ(run({QStringLiteral("close")}).exitCode, 0);
        ASSERT_TRUE(widget.process.waitForFinished(10000));
    }
    EXPECT_TRUE(QFileInfo::exists(mainEntry)) << "stopping the widget took its login entry";

    {
        RunningWidget quiet({QStringLiteral("--instance"), QStringLiteral("quiet"),
                             QStringLiteral("--no-autostart")});
        RunningWidget third({QStringLiteral("--instance"), QStringLiteral("third one")});
        ASSERT_TRUE(quiet.started());
        ASSERT_TRUE(third.started());
        // The list shows three things at once: the stopped main widget still has its entry,
        // "quiet" has none, and the space in "third one" is written as _20, its hexadecimal code.
        // A hyphen sorts before a dot, so the longer name comes first.
        const QStringList entries = QDir(folder).entryList(QDir::Files, QDir::Name);
        EXPECT_EQ(entries, (QStringList{QStringLiteral("org.lumaroo.LumarooWidget-third_20one.desktop"),
                                        QStringLiteral("org.lumaroo.LumarooWidget.desktop")}));
        const QByteArray entry = fileText(folder + QStringLiteral("/org.lumaroo.LumarooWidget-third_20one.desktop"));
        // The name contains a space, so the entry has to quote it for the widget to receive it as
        // one argument.
        EXPECT_TRUE(entry.contains("\nExec=" + program.toUtf8() + " --instance \"third one\"\n")) << entry.constData();
    }
}

TEST_F(WidgetCliTest, CloseEndsTheWidgetsProcess)
{
    RunningWidget widget({});
    ASSERT_TRUE(widget.started());
    // The same Close as the widget's menu, asked for from outside.
    const Outcome close = run({QStringLiteral("close")});
    EXPECT_EQ(close.exitCode, 0) << close.err.toStdString();
    ASSERT_TRUE(widget.process.waitForFinished(10000)) << "closed, the process keeps running";
    // Close has to lead to an ordinary exit with code 0. A widget ended by an unhandled signal
    // would be reported as a crash.
    EXPECT_EQ(widget.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(widget.process.exitCode(), 0);
    // Nothing runs now: close says so and a new start is not refused.
    EXPECT_TRUE(run({QStringLiteral("close")}).out.contains("is not running"));
}

} // namespace
