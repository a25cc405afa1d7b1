#include "Lumaroo/commands.h"

#include <QTextStream>

#include <algorithm>
#include <set>
#include <vector>

#include "lumaroo_config.h"
#include "shared/photoimport.h"
#include "shared/photostore.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int usageError(const QString &message)
{
    err() << "lumaroo: " << message << " (see lumaroo --help)\n";
    err().flush();
    return 2;
}

QString helpText()
{
    return QStringLiteral(
        "Usage: lumaroo [--page N] [COMMAND]\n"
        "Without a command, opens the editor (or brings the open one to the front).\n"
        "  --page N     Turns the editor to photo N's page (from 1), as a double-click on\n"
        "               the widget's photo does.\n\n"
        "Commands:\n"
        "  import FILE|FOLDER... [--caption TEXT] [--position LL|LR|UL|UR|RP] [--dry-run]\n"
        "      Adds each photo after the last one the widget shows: a centred square crop,\n"
        "      stored 500 pixels high, with the caption and caption corner if given\n"
        "      (LL lower left, LR lower right, UL upper left, UR upper right, RP random).\n"
        "      Folders are read recursively in name order, without following linked\n"
        "      folders; files in them that are not photos are skipped. A photo already\n"
        "      stored (the same pixels) is skipped. --dry-run lists what would be added.\n"
        "      Exit status 0 when every photo was added or skipped for a stated reason,\n"
        "      1 when anything failed, 2 for a usage error.\n"
        "  --help       Shows this text.\n"
        "  --version    Shows the version.\n\n"
        "Photos live in $LUMAROO_HOME, else $XDG_DATA_HOME/lumaroo (~/.local/share/lumaroo).\n");
}

// What one import run did, for the summary.
struct ImportTally {
    int added = 0;
    int notPhotos = 0;
    int alreadyStored = 0;
    int linksToFolders = 0;
    int failed = 0;

    int skipped() const { return notPhotos + alreadyStored + linksToFolders; }
};

QString plural(int n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// "12 added, 3 skipped: 2 not photos, 1 already stored"
QString summaryLine(const ImportTally &tally, bool dryRun)
{
    QString line = QStringLiteral("%1 %2").arg(tally.added).arg(
        dryRun ? QStringLiteral("would be added") : QStringLiteral("added"));
    if (tally.skipped() > 0) {
        QStringList reasons;
        if (tally.notPhotos)
            reasons << plural(tally.notPhotos, "not a photo", "not photos");
        if (tally.alreadyStored)
            reasons << QStringLiteral("%1 already stored").arg(tally.alreadyStored);
        if (tally.linksToFolders)
            reasons << plural(tally.linksToFolders, "link to a folder", "links to folders");
        line += QStringLiteral(", %1 skipped: %2").arg(tally.skipped()).arg(reasons.join(QStringLiteral(", ")));
    }
    if (tally.failed > 0)
        line += QStringLiteral(", %1 failed").arg(tally.failed);
    return line;
}

// Progress on a terminal: one line redrawn in place; messages are printed above it.
class Progress {
public:
    Progress(bool terminal, int total) : m_terminal(terminal), m_total(total) {}

    void show(int done, const QString &name)
    {
        if (!m_terminal)
            return;
        int columns = 80;
        struct winsize size {};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20)
            columns = size.ws_col;
        const int barWidth = std::min(30, columns / 3);
        const int filled = m_total > 0 ? int(qint64(barWidth) * done / m_total) : barWidth;
        QString line = QStringLiteral("[%1%2] %3/%4 ")
                           .arg(QString(filled, QLatin1Char('#')), QString(barWidth - filled, QLatin1Char('-')))
                           .arg(done)
                           .arg(m_total);
        line += name.right(std::max(0, columns - int(line.size()) - 1));
        out() << "\r\033[K" << line;
        out().flush();
        m_drawn = true;
    }
    // Prints a whole line on `stream`, keeping the bar below it.
    void say(QTextStream &stream, const QString &text)
    {
        if (m_drawn) {
            out() << "\r\033[K";
            out().flush();
            m_drawn = false;
        }
        stream << text << '\n';
        stream.flush();
    }
    void finish()
    {
        if (m_drawn) {
            out() << "\r\033[K";
            out().flush();
            m_drawn = false;
        }
    }
    static QTextStream &out()
    {
        static QTextStream stream(stdout);
        return stream;
    }

private:
    bool m_terminal;
    int m_total;
    bool m_drawn = false;
};

QString quoted(const QString &name)
{
    return QLatin1Char('\'') + name + QLatin1Char('\'');
}

int importPhotos(const QList<QByteArray> &args)
{
    std::vector<QByteArray> names;
    std::optional<QString> caption;
    std::optional<ePosition> position;
    bool dryRun = false;
    for (int i = 0; i < args.size(); ++i) {
        const QByteArray &arg = args[i];
        if (arg == "--caption" || arg == "--position") {
            if (i + 1 >= args.size())
                return usageError(QString::fromLatin1(arg) + QStringLiteral(" needs a value"));
            const QString value = QString::fromLocal8Bit(args[++i]);
            if (arg == "--caption") {
                caption = value;
            } else {
                position = parsePositionCode(value);
                if (!position)
                    return usageError(QStringLiteral("unknown position '%1'; use LL, LR, UL, UR or RP").arg(value));
            }
        } else if (arg == "--dry-run") {
            dryRun = true;
        } else if (arg.startsWith("--")) {
            return usageError(QStringLiteral("unknown option '%1' for import").arg(QString::fromLocal8Bit(arg)));
        } else {
            names.push_back(arg);
        }
    }
    if (names.empty())
        return usageError(QStringLiteral("import needs at least one photo file or folder"));

    QStringList failures;
    const std::vector<ImportCandidate> candidates = listImportCandidates(names, &failures);
    for (const QString &failure : failures)
        err() << "lumaroo: " << failure << '\n';
    err().flush();

    // A file the person named that is no photo stops the import before anything is stored:
    // they asked for that file. What a folder holds besides photos is skipped. A lone file
    // needs no early look: nothing would be stored before it, and its decode says the same.
    for (const ImportCandidate &candidate : candidates) {
        if (!candidate.named || candidates.size() == 1)
            continue;
        const PhotoFile file(candidate.path);
        if (const auto problem = probePhoto(file)) {
            err() << "lumaroo: cannot import " << quoted(file.displayName()) << ": "
                  << problem->message << '\n';
            err().flush();
            return 1;
        }
    }

    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    QTextStream &out = Progress::out();
    ImportTally tally;
    tally.failed = int(failures.size());
    Progress progress(terminal, int(candidates.size()));
    std::set<QByteArray> seen; // a dry run stores nothing, so it remembers what it would add
    bool stored = false;
    int done = 0;
    for (const ImportCandidate &candidate : candidates) {
        const QString name = QString::fromLocal8Bit(candidate.path);
        progress.show(done++, name);
        if (candidate.linkToFolder) {
            ++tally.linksToFolders;
            progress.say(err(), QStringLiteral("lumaroo: skipped %1: a link to a folder, not followed").arg(quoted(name)));
            continue;
        }
        // One file open and decoded at a time: memory stays flat however many there are.
        const PhotoFile file(candidate.path);
        PhotoProblem problem;
        const std::optional<PreparedPhoto> photo = preparePhoto(file, &problem);
        if (!photo) {
            if (problem.notAPhoto && !candidate.named) {
                ++tally.notPhotos;
                progress.say(err(), QStringLiteral("lumaroo: skipped %1: not a photo (%2)").arg(quoted(name), problem.message));
            } else {
                ++tally.failed;
                progress.say(err(), QStringLiteral("lumaroo: cannot import %1: %2").arg(quoted(name), problem.message));
            }
            continue;
        }
        if (dryRun) {
            const std::optional<qint64> slot = seen.count(photo->pixelHash)
                                                   ? std::optional<qint64>(-1)
                                                   : slotWithPixelHash(photo->pixelHash);
            if (slot) {
                ++tally.alreadyStored;
                progress.say(err(), QStringLiteral("lumaroo: skipped %1: already stored").arg(quoted(name)));
            } else {
                seen.insert(photo->pixelHash);
                ++tally.added;
                progress.say(out, QStringLiteral("would add %1").arg(quoted(name)));
            }
            continue;
        }
        // The check for the same photo and the slot claim are one step: another import or
        // the open editor cannot take the slot meanwhile, and a crash leaves no half slot.
        const SlotAdd result = addSlotUnlessStored(photo->png, photo->pixelHash, caption, position);
        switch (result.outcome) {
        case SlotAdd::Outcome::Added:
            ++tally.added;
            stored = true;
            if (!terminal)
                progress.say(out, QStringLiteral("slot %1").arg(result.slot));
            break;
        case SlotAdd::Outcome::AlreadyStored:
            ++tally.alreadyStored;
            progress.say(err(), QStringLiteral("lumaroo: skipped %1: already stored as photo %2")
                                    .arg(quoted(name))
                                    .arg(result.slot + 1));
            break;
        case SlotAdd::Outcome::Failed:
            progress.finish();
            err() << "lumaroo: the photo store cannot be written (it is busy, damaged or not "
                     "writable); nothing more was stored\n";
            err().flush();
            if (stored)
                reloadWidget();
            return 1;
        }
    }
    progress.finish();
    // One reload for the whole run: the widget draws its new timeline once.
    if (stored)
        reloadWidget();
    if (terminal) {
        out << summaryLine(tally, dryRun) << '\n';
        out.flush();
    }
    return tally.failed > 0 ? 1 : 0;
}

} // namespace

bool isCommand(const QList<QByteArray> &args)
{
    return !args.isEmpty() && !args.first().startsWith("-platform") &&
           !args.first().startsWith("-style");
}

int runCommand(const QList<QByteArray> &args)
{
    if (!isCommand(args))
        return -1;
    const QString command = QString::fromLocal8Bit(args.first());
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        QTextStream(stdout) << helpText();
        return 0;
    }
    if (command == QLatin1String("--version")) {
        QTextStream(stdout) << "lumaroo " << lumaroo::config::appVersion << '\n';
        return 0;
    }
    if (command == QLatin1String("import"))
        return importPhotos(args.mid(1));
    if (command.startsWith(QLatin1Char('-')))
        return usageError(QStringLiteral("unknown option '%1'").arg(command));
    return usageError(QStringLiteral("unknown command '%1'").arg(command));
}
