// `lumaroo import` as scripts and people run it: two at once, killed half-way, on damaged
// stores and on files that are not photos.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <sqlite3.h>

#include "Lumaroo/importpipeline.h"
#include "shared/photoimport.h"
#include "shared/photostore.h"
#include "tests/support/sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

using testing_support::Sandbox;

namespace {

class ImportTest : public ::testing::Test {
protected:
    // A small photo in one colour, named after its index.
    QString photo(const QString &name, QColor colour)
    {
        QImage image(48, 32, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = sandbox.path(name + QStringLiteral(".png"));
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    QStringList photos(const QString &prefix, int count, int red)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << photo(QStringLiteral("%1-%2").arg(prefix).arg(i), QColor(red, 4 * i, 90));
        return paths;
    }

    static void startImport(QProcess &process, const QStringList &args)
    {
        process.setProgram(QStringLiteral(LUMAROO_EDITOR_PATH));
        process.setArguments(QStringList{QStringLiteral("import")} + args);
        process.start();
    }

    static int runImport(const QStringList &args, QString *errors = nullptr, QString *output = nullptr)
    {
        QProcess process;
        startImport(process, args);
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return -1; // a hang
        }
        if (errors)
            *errors = QString::fromLocal8Bit(process.readAllStandardError());
        if (output)
            *output = QString::fromLocal8Bit(process.readAllStandardOutput());
        return process.exitCode();
    }

    static QString integrity(const QString &path)
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *stmt = nullptr;
        QString result = QStringLiteral("cannot check");
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return result;
    }

    Sandbox sandbox;
};

TEST_F(ImportTest, TwoImportsAtOnceKeepEveryPhotoWithItsOwnCaption)
{
    const QStringList first = photos(QStringLiteral("first"), 50, 250);
    const QStringList second = photos(QStringLiteral("second"), 50, 10);
    QProcess a;
    QProcess b;
    startImport(a, first + QStringList{QStringLiteral("--caption"), QStringLiteral("first")});
    startImport(b, second + QStringList{QStringLiteral("--caption"), QStringLiteral("second")});
    for (QProcess *p : {&a, &b}) {
        ASSERT_TRUE(p->waitForFinished(180000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }

    ASSERT_EQ(countSlots(), 100);
    int firsts = 0;
    for (qint64 n = 0; n < 100; ++n) {
        const QImage image = QImage::fromData(readSlotImage(n).value_or(QByteArray()));
        ASSERT_FALSE(image.isNull()) << "slot " << n;
        const QString caption = readSlotText(n).value_or(QString());
        // Each slot's photo and caption come from the same import.
        const bool redPhoto = image.pixelColor(250, 250).red() > 128;
        EXPECT_EQ(caption, redPhoto ? QStringLiteral("first") : QStringLiteral("second"))
            << "slot " << n;
        firsts += redPhoto;
    }
    EXPECT_EQ(firsts, 50);
}

TEST_F(ImportTest, AnImportKilledAtAnyPointLeavesOnlyWholeSlots)
{
    const QStringList files = photos(QStringLiteral("kill"), 30, 120);
    const QStringList args = files + QStringList{QStringLiteral("--caption"), QStringLiteral("whole"),
                                                 QStringLiteral("--position"), QStringLiteral("UR")};
    // One whole run tells how long an import takes on this machine (and build): the kills
    // below land anywhere in such a run, while it reads the photos and while it stores them.
    QElapsedTimer clock;
    clock.start();
    QProcess whole;
    startImport(whole, args);
    ASSERT_TRUE(whole.waitForFinished(180000));
    ASSERT_EQ(whole.exitCode(), 0) << whole.readAllStandardError().toStdString();
    const qint64 runMs = std::max<qint64>(clock.elapsed(), 50);
    ASSERT_EQ(countSlots(), 30);

    QRandomGenerator random(20261213);
    for (int round = 0; round < 8; ++round) {
        QProcess process;
        startImport(process, args);
        ASSERT_TRUE(process.waitForStarted());
        QThread::msleep(quint64(random.bounded(runMs)));
        process.kill(); // SIGKILL: no chance to clean up
        process.waitForFinished();
    }
    const qint64 count = countSlots();
    EXPECT_GE(count, 30);
    for (qint64 n = 0; n < count; ++n) {
        EXPECT_TRUE(readSlotImage(n)) << "slot " << n;
        EXPECT_EQ(readSlotText(n), QStringLiteral("whole")) << "slot " << n;
        EXPECT_EQ(readSlotPosition(n), QStringLiteral("UR")) << "slot " << n;
    }
    EXPECT_FALSE(readSlotText(count)) << "a caption without its photo";
    EXPECT_EQ(integrity(sandbox.sharedSuitePath()), QStringLiteral("ok"));
}

TEST_F(ImportTest, WhatIsNotARegularFileIsRefusedAtOnce)
{
    const QString fifo = sandbox.path(QStringLiteral("some.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString errors;
    EXPECT_EQ(runImport({fifo}, &errors), 1); // -1: it hung
    EXPECT_TRUE(errors.contains(QLatin1String("not a photo file"))) << errors.toStdString();
    // Inside a folder it is skipped with the same reason, and nothing hangs either.
    const QString folder = sandbox.path(QStringLiteral("a-folder.jpg"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/inner.fifo")).constData(), 0600), 0);
    EXPECT_EQ(runImport({folder}, &errors), 0);
    EXPECT_TRUE(errors.contains(QLatin1String("skipped"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QLatin1String("not a photo file"))) << errors.toStdString();
    EXPECT_EQ(countSlots(), 0);
}

TEST_F(ImportTest, AFifoAtTheReloadRequestPathDoesNotHangTheImport)
{
    ASSERT_TRUE(QDir().mkpath(sandbox.path(QStringLiteral("widgetkit"))));
    const QString fifo = sandbox.path(QStringLiteral("widgetkit/LumarooGroup.reload"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(runImport({photo(QStringLiteral("one"), Qt::red), QStringLiteral("--caption"),
                         QStringLiteral("after the photo")}),
              0);
    EXPECT_EQ(readSlotText(0), QStringLiteral("after the photo"));
}

TEST_F(ImportTest, AFileNameThatIsNotUtf8Imports)
{
    const QByteArray name = QFile::encodeName(sandbox.root()) + "/bad\xff\xfename.png";
    ASSERT_TRUE(QFile::copy(photo(QStringLiteral("plain"), Qt::green),
                            sandbox.path(QStringLiteral("plain-copy.png"))));
    ASSERT_EQ(::rename(QFile::encodeName(sandbox.path(QStringLiteral("plain-copy.png"))).constData(),
                       name.constData()),
              0);
    // Through a shell, since QProcess arguments are text: the name reaches import as bytes.
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("exec \"$0\" import \"$1\"/\"$(printf 'bad\\377\\376name.png')\""),
                 QStringLiteral(LUMAROO_EDITOR_PATH), sandbox.root()});
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_EQ(countSlots(), 1);
}

// The colour at the centre of stored slot n.
QColor storedColour(qint64 n)
{
    const auto bytes = readSlotImage(n);
    if (!bytes)
        return {};
    const QImage image = QImage::fromData(*bytes);
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Runs import on a terminal (a pseudo-terminal through script(1)): stdout and stderr mixed.
int runImportOnTerminal(const QStringList &args, QString *screen)
{
    QStringList quoted{QStringLiteral(LUMAROO_EDITOR_PATH), QStringLiteral("import")};
    quoted += args;
    for (QString &arg : quoted)
        arg = QLatin1Char('\'') + arg + QLatin1Char('\'');
    QProcess script;
    script.start(QStringLiteral("script"), {QStringLiteral("-qec"), quoted.join(QLatin1Char(' ')),
                                            QStringLiteral("/dev/null")});
    if (!script.waitForFinished(60000))
        return -1;
    *screen = QString::fromLocal8Bit(script.readAllStandardOutput());
    return script.exitCode();
}

TEST_F(ImportTest, AFolderIsImportedInNameOrderSkippingWhatIsNotANewPhoto)
{
    // top/1.png, top/b/2.png, top/c.txt, top/link -> b, top/z-dup.png (the pixels of 1.png)
    const QString top = sandbox.path(QStringLiteral("top"));
    ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/b")));
    ASSERT_TRUE(QFile::rename(photo(QStringLiteral("red"), QColor(200, 0, 0)), top + QStringLiteral("/1.png")));
    ASSERT_TRUE(QFile::rename(photo(QStringLiteral("blue"), QColor(0, 0, 200)), top + QStringLiteral("/b/2.png")));
    ASSERT_TRUE(QFile::copy(top + QStringLiteral("/1.png"), top + QStringLiteral("/z-dup.png")));
    QFile text(top + QStringLiteral("/c.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("shopping list\n");
    text.close();
    ASSERT_TRUE(QFile::link(top + QStringLiteral("/b"), top + QStringLiteral("/link")));

    QString screen;
    ASSERT_EQ(runImportOnTerminal({top}, &screen), 0) << screen.toStdString();
    EXPECT_TRUE(screen.contains(QLatin1String(
        "2 added, 3 skipped: 1 not a photo, 1 already stored, 1 link to a folder")))
        << screen.toStdString();
    EXPECT_TRUE(screen.contains(QLatin1String("[##"))) << "no progress bar: " << screen.toStdString();
    ASSERT_EQ(countSlots(), 2);
    EXPECT_EQ(storedColour(0), QColor(200, 0, 0));
    EXPECT_EQ(storedColour(1), QColor(0, 0, 200)) << "the linked folder was followed";

    // Again without a terminal: one line per photo, nothing new, still a success.
    QString errors, output;
    EXPECT_EQ(runImport({top}, &errors, &output), 0);
    EXPECT_EQ(output, QString()) << "nothing was added, so no slot lines";
    EXPECT_EQ(errors.count(QLatin1String("already stored")), 3) << errors.toStdString();
    EXPECT_EQ(errors.count(QLatin1String("not a photo (")), 1) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QLatin1String("added,"))) << "the summary is for terminals";
    EXPECT_EQ(countSlots(), 2);

    // A dry run lists the new photo of a second folder and stores nothing.
    const QString more = sandbox.path(QStringLiteral("more"));
    ASSERT_TRUE(QDir().mkpath(more));
    ASSERT_TRUE(QFile::rename(photo(QStringLiteral("green"), QColor(0, 160, 0)), more + QStringLiteral("/g.png")));
    ASSERT_TRUE(QFile::copy(more + QStringLiteral("/g.png"), more + QStringLiteral("/h.png")));
    EXPECT_EQ(runImport({QStringLiteral("--dry-run"), top, more}, &errors, &output), 0);
    EXPECT_EQ(output.trimmed(), QStringLiteral("would add '%1/g.png'").arg(more));
    EXPECT_EQ(countSlots(), 2);
    ASSERT_EQ(runImportOnTerminal({QStringLiteral("--dry-run"), more}, &screen), 0);
    EXPECT_TRUE(screen.contains(QLatin1String("1 would be added, 1 skipped: 1 already stored")))
        << screen.toStdString();

    // A named file that is missing fails the import before anything is stored.
    EXPECT_EQ(runImport({more, sandbox.path(QStringLiteral("missing.png"))}, &errors), 1);
    EXPECT_TRUE(errors.contains(QLatin1String("could not be found"))) << errors.toStdString();
    EXPECT_EQ(countSlots(), 2) << "a named file that is not there stops the import before it stores";
    EXPECT_EQ(runImport({more}, &errors, &output), 0);
    EXPECT_EQ(output.trimmed(), QStringLiteral("slot 2"));
    EXPECT_EQ(storedColour(2), QColor(0, 160, 0));
}

// What a terminal would act on: any control byte but the line feed, DEL, C1 controls and
// bidi overrides. `ownSequences` (the progress bar's "\r\e[K", the pty's "\r\n") are ours.
QString controlsIn(QByteArray bytes, bool ownSequences)
{
    if (ownSequences) {
        bytes.replace("\r\033[K", "");
        bytes.replace("\r\n", "\n");
    }
    QStringList found;
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b < 0x20 && b != '\n') || b == 0x7f)
            found << QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    for (const QChar c : QString::fromUtf8(bytes)) {
        if ((c.unicode() >= 0x80 && c.unicode() < 0xA0) || c.category() == QChar::Other_Format)
            found << QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return found.join(QLatin1Char(' '));
}

// The bytes bash makes of a shell word.
QByteArray shellWord(const QString &word)
{
    QProcess bash;
    bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("printf '%s' ") + word});
    bash.waitForFinished(10000);
    return bash.readAllStandardOutput();
}

TEST_F(ImportTest, HostileFileNamesCannotSpeakToTheTerminalOrForgeALine)
{
    const QByteArray folder = QFile::encodeName(sandbox.path(QStringLiteral("hostile")));
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(folder)));
    const QByteArray names[] = {
        "clipboard\033]52;c;SGVsbG8=\a.png", // OSC 52 writes the clipboard
        "title\033]0;owned\a.png",           // retitles the window
        "clear\033[2J\033[H.png",            // clears the screen
        "line\nwould add 'FORGED-ENTRY.jpg'.png",
        "carriage\rreturn.png",
        "bad\xff\xfename.png",               // not UTF-8
        "c1-\xc2\x9b" "31m.png",             // a C1 control (CSI) in UTF-8
        "rtl-\xe2\x80\xaegnp.exe.png",       // a right-to-left override
        "it's a \\ photo.png",
        "plain name.png",
    };
    int index = 0;
    std::vector<QByteArray> paths;
    // QTemporaryDir removes by text names: a name that is not UTF-8 goes here, as bytes.
    struct RemoveByBytes {
        std::vector<QByteArray> &paths;
        ~RemoveByBytes()
        {
            for (const QByteArray &path : paths)
                ::unlink(path.constData());
        }
    } removeByBytes{paths};
    for (const QByteArray &name : names) {
        const QString made = photo(QStringLiteral("made-%1").arg(index), QColor(20 * index, 100, 30));
        paths.push_back(folder + '/' + name);
        ASSERT_EQ(::rename(QFile::encodeName(made).constData(), paths.back().constData()), 0);
        ++index;
    }
    QFile text(QString::fromLocal8Bit(folder) + QStringLiteral("/notes\033[31m\n.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a photo\n");
    text.close();

    // Without a terminal: one line per name, and each printed name is the shell word that
    // names that file (so it names it unambiguously).
    QProcess dry;
    startImport(dry, {QStringLiteral("--dry-run"), QString::fromLocal8Bit(folder)});
    ASSERT_TRUE(dry.waitForFinished(60000));
    EXPECT_EQ(dry.exitCode(), 0);
    const QByteArray out = dry.readAllStandardOutput();
    const QByteArray errors = dry.readAllStandardError();
    EXPECT_EQ(controlsIn(out + errors, false), QString()) << out.toStdString() << errors.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), qsizetype(std::size(names))) << out.toStdString();
    std::vector<QByteArray> named;
    for (const QByteArray &line : lines) {
        ASSERT_TRUE(line.startsWith("would add ")) << line.toStdString();
        named.push_back(shellWord(QString::fromUtf8(line.mid(10))));
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(named, paths);
    EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains("skipped $'")) << errors.toStdString();

    // On a terminal: the bar and the skipped line show names with nothing raw in them.
    QString screen;
    ASSERT_EQ(runImportOnTerminal({QString::fromLocal8Bit(folder)}, &screen), 0);
    EXPECT_EQ(controlsIn(screen.toUtf8(), true), QString()) << screen.toStdString();
    EXPECT_TRUE(screen.contains(QLatin1String("10 added, 1 skipped: 1 not a photo"))) << screen.toStdString();
    EXPECT_EQ(countSlots(), 10);
}

// Text from the command line other than file names (a caption corner, an option, a
// command) is quoted back in usage errors: escaped there too, so a pasted line cannot
// retitle the window, clear the screen or write the clipboard.
TEST_F(ImportTest, HostileArgumentsQuotedInAnErrorCannotSpeakToTheTerminal)
{
    const QString file = photo(QStringLiteral("one"), Qt::red);
    const struct {
        QStringList args; // after the program's name
        const char *shown; // how the hostile text is shown
    } rows[] = {
        {{QStringLiteral("import"), file, QStringLiteral("--position"), QStringLiteral("\033]0;owned\a")},
         "unknown position '\\x1b]0;owned\\x07'"},
        {{QStringLiteral("import"), file, QStringLiteral("--\033[2J\033[Hclear")},
         "unknown option '--\\x1b[2J\\x1b[Hclear' for import"},
        {{QStringLiteral("\033]52;c;SGVsbG8=\a")}, "unknown command '\\x1b]52;c;SGVsbG8=\\x07'"},
        {{QStringLiteral("import"), file, QStringLiteral("--position"), QString::fromUtf8("L\u202eRL")},
         "unknown position 'L\\xe2\\x80\\xaeRL'"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.shown);
        QProcess process;
        process.start(QStringLiteral(LUMAROO_EDITOR_PATH), row.args);
        ASSERT_TRUE(process.waitForFinished(60000));
        const QByteArray errors = process.readAllStandardError();
        EXPECT_EQ(process.exitCode(), 2) << errors.toStdString();
        EXPECT_EQ(controlsIn(errors, false), QString()) << errors.toStdString();
        EXPECT_TRUE(errors.contains(row.shown)) << errors.toStdString();
        EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
    }
    EXPECT_EQ(countSlots(), 0);
}

// A folder of photos whose decodes take very different times (large and small in turn),
// each in its own colour; returns the colours in name order.
std::vector<QColor> mixedFolder(const QString &folder, int count)
{
    std::vector<QColor> colours;
    for (int i = 0; i < count; ++i) {
        const QColor colour(10 + 8 * i, 250 - 8 * i, (i * 53) % 256);
        QImage image(i % 2 ? QSize(60, 40) : QSize(1800, 1200), QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(folder + QStringLiteral("/p%1.png").arg(i, 2, 10, QLatin1Char('0'))));
        colours.push_back(colour);
    }
    return colours;
}

TEST_F(ImportTest, AFolderImportOnEveryCoreStoresInNameOrderAroundADamagedPhoto)
{
    const QString folder = sandbox.path(QStringLiteral("mixed"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::vector<QColor> colours = mixedFolder(folder, 16);
    // A damaged photo in the middle (a JPEG cut short) is skipped in its place.
    ASSERT_TRUE(QFile::copy(testing_support::testDataPath(QStringLiteral("truncated.jpg")),
                            folder + QStringLiteral("/p07-damaged.jpg")));
    QString errors, output;
    ASSERT_EQ(runImport({folder}, &errors, &output), 0) << errors.toStdString();
    EXPECT_EQ(errors.count(QLatin1String("skipped")), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QLatin1String("p07-damaged.jpg"))) << errors.toStdString();
    QStringList expected;
    for (int i = 0; i < 16; ++i)
        expected << QStringLiteral("slot %1").arg(i);
    EXPECT_EQ(output.trimmed().split(QLatin1Char('\n')), expected);
    ASSERT_EQ(countSlots(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(storedColour(i), colours[size_t(i)]) << "slot " << i;

}

// Files that take their reader down (the test build's decode program crashes, exhausts its
// memory or answers nonsense for them on purpose): each is named once with what happened,
// and every photo around them is stored in its place, on every core.
TEST_F(ImportTest, AFolderImportNamesEachFileThatTookItsReaderDownAndStoresTheRest)
{
    const QString folder = sandbox.path(QStringLiteral("wall"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::vector<QColor> colours = mixedFolder(folder, 8);
    const struct {
        const char *name;
        const char *fault;
        const char *message;
    } bad[] = {
        {"p02-crash.jpg", "crash", "it made the reader fail"},
        {"p04-bomb.heic", "memory", "it needs more memory than a photo may take"},
        {"p06-nonsense.webp", "nonsense", "it made the reader fail"},
    };
    for (const auto &b : bad) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(b.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("LUMAROO-TEST-FAULT ") + b.fault);
    }
    QString errors, output;
    EXPECT_EQ(runImport({folder}, &errors, &output), 1) << errors.toStdString();
    for (const auto &b : bad)
        EXPECT_EQ(errors.count(QStringLiteral("lumaroo: '%1/%2' could not be read: %3\n")
                                   .arg(folder, QLatin1String(b.name), QLatin1String(b.message))),
                  1)
            << errors.toStdString();
    EXPECT_EQ(errors.count(QLatin1Char('\n')), 3) << errors.toStdString();
    ASSERT_EQ(countSlots(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(storedColour(i), colours[size_t(i)]) << "slot " << i;
}

// The pipeline itself, with more workers than this machine may have cores: results come
// back in candidate order, each the same as preparing that candidate alone, and a pipeline
// left half-way stops without waiting for the rest.
TEST_F(ImportTest, ThePipelineHandsResultsBackInOrderWhateverFinishesFirst)
{
    const QString folder = sandbox.path(QStringLiteral("pipeline"));
    ASSERT_TRUE(QDir().mkpath(folder));
    mixedFolder(folder, 12);
    ASSERT_TRUE(QFile::copy(testing_support::testDataPath(QStringLiteral("truncated.jpg")),
                            folder + QStringLiteral("/p05-damaged.jpg")));
    QStringList failures;
    const std::vector<ImportCandidate> candidates =
        listImportCandidates({QFile::encodeName(folder)}, &failures);
    ASSERT_EQ(candidates.size(), 13u);
    std::vector<PreparedCandidate> alone;
    for (const ImportCandidate &candidate : candidates)
        alone.push_back(prepareCandidate(candidate));
    for (const int workers : {0, 3}) {
        ImportPipeline pipeline(candidates, workers);
        for (size_t i = 0; i < candidates.size(); ++i) {
            const PreparedCandidate got = pipeline.next();
            ASSERT_EQ(got.kind, alone[i].kind) << workers << " workers, candidate " << i;
            if (got.photo) {
                EXPECT_EQ(got.photo->pixelHash, alone[i].photo->pixelHash)
                    << workers << " workers, candidate " << i;
            }
            EXPECT_EQ(got.problem.message, alone[i].problem.message);
        }
    }
    ImportPipeline leftEarly(candidates, 2);
    EXPECT_EQ(leftEarly.next().kind, PreparedCandidate::Kind::Photo);
}

TEST_F(ImportTest, AFolderImportKilledAtAnyPointKeepsWholeSlotsInOrder)
{
    const QString folder = sandbox.path(QStringLiteral("killed"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::vector<QColor> colours = mixedFolder(folder, 20);
    const QStringList args{folder, QStringLiteral("--caption"), QStringLiteral("whole")};
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(runImport(args), 0);
    const qint64 runMs = std::max<qint64>(clock.elapsed(), 50);
    qputenv("LUMAROO_HOME", QFile::encodeName(sandbox.path(QStringLiteral("second-home"))));

    // Each killed run stores a prefix of what is left (photos already stored are skipped):
    // whatever the kills, the slots are whole and follow the folder's order.
    QRandomGenerator random(20261214);
    for (int round = 0; round < 8; ++round) {
        QProcess process;
        startImport(process, args);
        ASSERT_TRUE(process.waitForStarted());
        QThread::msleep(quint64(random.bounded(runMs)));
        process.kill();
        process.waitForFinished();
        const qint64 count = countSlots();
        for (qint64 n = 0; n < count; ++n) {
            EXPECT_EQ(readSlotText(n), QStringLiteral("whole")) << "round " << round << " slot " << n;
            EXPECT_EQ(storedColour(n), colours[size_t(n)]) << "round " << round << " slot " << n;
        }
        EXPECT_FALSE(readSlotText(count)) << "a caption without its photo";
    }
    ASSERT_EQ(runImport(args), 0);
    ASSERT_EQ(countSlots(), 20);
    for (int n = 0; n < 20; ++n)
        EXPECT_EQ(storedColour(n), colours[size_t(n)]) << "slot " << n;
    qputenv("LUMAROO_HOME", QFile::encodeName(sandbox.root()));
}

TEST_F(ImportTest, ABrokenLinkInAFolderIsSkippedWithItsReason)
{
    const QString folder = sandbox.path(QStringLiteral("links"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::rename(photo(QStringLiteral("one"), Qt::red), folder + QStringLiteral("/a.png")));
    ASSERT_EQ(::symlink("gone.png", QFile::encodeName(folder + QStringLiteral("/b-dangling.png")).constData()), 0);
    ASSERT_EQ(::symlink("c-loop.png", QFile::encodeName(folder + QStringLiteral("/c-loop.png")).constData()), 0);
    ASSERT_TRUE(QFile::rename(photo(QStringLiteral("two"), Qt::blue), folder + QStringLiteral("/d.png")));
    QString errors, output;
    EXPECT_EQ(runImport({folder}, &errors, &output), 0) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QLatin1String("skipped '%1/b-dangling.png': a link to nothing").arg(folder)))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains(QLatin1String("skipped '%1/c-loop.png': a link that loops").arg(folder)))
        << errors.toStdString();
    EXPECT_EQ(countSlots(), 2);
    QString screen;
    ASSERT_EQ(runImportOnTerminal({QStringLiteral("--dry-run"), folder}, &screen), 0);
    EXPECT_TRUE(screen.contains(QLatin1String("0 would be added, 4 skipped: 2 already stored, 2 broken links")))
        << screen.toStdString();
    // Named by the person, a dangling link is a missing file: the import fails.
    EXPECT_EQ(runImport({folder + QStringLiteral("/b-dangling.png")}, &errors), 1);
}

// Another program holding the store's write lock for 5 s (a backup, a second import on a
// busy machine) makes the import wait and say so, not give up: the photo is stored.
TEST_F(ImportTest, AnImportHeldOffForSecondsByAnotherWriterWaitsSaysSoAndStores)
{
    ASSERT_EQ(runImport({photo(QStringLiteral("first"), Qt::red)}), 0);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(sandbox.sharedSuitePath()).constData(), &other,
                              SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE defaults SET value = 'x' WHERE key = 'none'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    QProcess import;
    startImport(import, {photo(QStringLiteral("second"), Qt::blue), QStringLiteral("--caption"),
                         QStringLiteral("waited")});
    const bool endedWhileHeld = import.waitForFinished(5000);
    EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_FALSE(endedWhileHeld) << "gave up while another program held the store: "
                                 << import.readAllStandardError().toStdString();
    ASSERT_TRUE(endedWhileHeld || import.waitForFinished(60000));
    const QString errors = QString::fromUtf8(import.readAllStandardError());
    EXPECT_EQ(import.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(errors, QStringLiteral("lumaroo: waiting for another program that is using your photos…\n"));
    ASSERT_EQ(countSlots(), 2);
    EXPECT_EQ(storedColour(1), QColor(Qt::blue));
    EXPECT_EQ(readSlotText(1), QStringLiteral("waited"));
}

TEST_F(ImportTest, PageCannotGoWithACommand)
{
    QProcess process;
    process.start(QStringLiteral(LUMAROO_EDITOR_PATH),
                  {QStringLiteral("--page"), QStringLiteral("3"), QStringLiteral("import"),
                   photo(QStringLiteral("one"), Qt::red)});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray errors = process.readAllStandardError();
    EXPECT_EQ(process.exitCode(), 2) << errors.toStdString();
    EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains("--page")) << errors.toStdString();
    EXPECT_EQ(countSlots(), 0) << "the command ran anyway";
}

TEST_F(ImportTest, AFolderThatCannotBeReadFailsTheImport)
{
    const QString top = sandbox.path(QStringLiteral("top"));
    const QString closed = top + QStringLiteral("/closed");
    ASSERT_TRUE(QDir().mkpath(closed));
    ASSERT_TRUE(QFile::rename(photo(QStringLiteral("red"), QColor(200, 0, 0)), top + QStringLiteral("/a.png")));
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0), 0);
    QProcess process;
    process.setProgram(QStringLiteral(LUMAROO_EDITOR_PATH));
    process.setArguments({QStringLiteral("import"), top});
    if (::geteuid() == 0) {
        // Root reads any folder: the import runs as root without its powers over files
        // (every capability dropped), to which a folder without permissions is closed.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            GTEST_SKIP() << "running as root, and setpriv (util-linux) is missing to drop root's powers";
        process.setArguments(QStringList{QStringLiteral("--bounding-set=-all"), QStringLiteral("--inh-caps=-all"),
                                         QStringLiteral("--"), process.program()} + process.arguments());
        process.setProgram(setpriv);
    }
    process.start();
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    ::chmod(QFile::encodeName(closed).constData(), 0700);
    EXPECT_EQ(process.exitCode(), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QLatin1String("cannot read the folder"))) << errors.toStdString();
    EXPECT_EQ(countSlots(), 1) << "what could be read is still imported";
}

// A named photo found damaged only while it is decoded (its header is sound) fails the
// import, with its name; the photos around it are stored, in order.
TEST_F(ImportTest, APhotoDamagedInsideFailsTheImportAndTheOthersAreStored)
{
    const QString red = photo(QStringLiteral("red"), QColor(200, 0, 0));
    const QString blue = photo(QStringLiteral("blue"), QColor(0, 0, 200));
    // A sound header, then zeros in the middle of the compressed rows.
    QImage noise(300, 300, QImage::Format_RGB32);
    QRandomGenerator gen(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, gen.generate());
    const QString damaged = sandbox.path(QStringLiteral("damaged-inside.png"));
    ASSERT_TRUE(noise.save(damaged, "png"));
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(file.size() / 2));
        file.write(QByteArray(200, '\0'));
    }
    QString errors;
    EXPECT_EQ(runImport({red, damaged, blue}, &errors), 1);
    EXPECT_TRUE(errors.contains(QLatin1String("damaged-inside.png"))) << errors.toStdString();
    ASSERT_EQ(countSlots(), 2);
    EXPECT_EQ(QImage::fromData(*readSlotImage(0)).pixelColor(250, 250), QColor(200, 0, 0));
    EXPECT_EQ(QImage::fromData(*readSlotImage(1)).pixelColor(250, 250), QColor(0, 0, 200));
}

TEST_F(ImportTest, AFailedImportAndTheReadersCreateNothingOnDisk)
{
    const QString root = sandbox.path(QStringLiteral("not-yet"));
    qputenv("LUMAROO_HOME", QFile::encodeName(root));
    const QString text = sandbox.path(QStringLiteral("notes.jpg"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a photo");
    file.close();

    EXPECT_EQ(runImport({text}), 1);
    EXPECT_FALSE(QFileInfo::exists(root)) << "a failed import left files behind";

    QProcess widget;
    widget.start(QStringLiteral(LUMAROO_WIDGET_PATH), {QStringLiteral("timeline"), QStringLiteral("--json")});
    ASSERT_TRUE(widget.waitForFinished(60000));
    EXPECT_EQ(widget.exitCode(), 0);
    QProcess notify;
    notify.start(QStringLiteral(LUMAROO_NOTIFY_PATH), {QStringLiteral("--request"), QStringLiteral("ln_0")});
    ASSERT_TRUE(notify.waitForFinished(60000));
    EXPECT_FALSE(QFileInfo::exists(root)) << "a reader created the root";
    qputenv("LUMAROO_HOME", QFile::encodeName(sandbox.root()));
}

} // namespace

// Another program's SQLite file where the store belongs is left as it is, and the import
// says whose it is and where, not that the store is busy.
TEST_F(ImportTest, AnotherProgramsDatabaseAtTheStorePathIsNamedAsSuch)
{
    const QString path = sandbox.sharedSuitePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine')", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();

    QString errors;
    EXPECT_EQ(runImport({photo(QStringLiteral("red"), QColor(200, 0, 0))}, &errors), 1);
    EXPECT_TRUE(errors.contains(QLatin1String("not one of Lumaroo's"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(path)) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QLatin1String("busy"))) << errors.toStdString();
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
}
