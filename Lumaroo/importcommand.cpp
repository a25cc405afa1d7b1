#include "Lumaroo/importcommand.h"

#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Lumaroo/commands.h"
#include "Lumaroo/importpipeline.h"
#include "platform/defaults.h"
#include "platform/sqlitefile.h"
#include "shared/eposition.h"
#include "shared/photoimport.h"
#include "shared/photostore.h"
#include "shared/terminaltext.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

QTextStream &err()
{
    return commandErrors();
}

struct ImportOptions {
    std::vector<QByteArray> names; // files and folders, as bytes
    std::optional<QString> caption;
    std::optional<ePosition> position;
    bool dryRun = false;
};

// import's arguments, or the exit code of a usage error (already printed).
std::optional<ImportOptions> parseImportOptions(const QList<QByteArray> &args, int *exitCode)
{
    ImportOptions options;
    const auto fail = [exitCode](const QString &message) {
        *exitCode = usageError(message);
        return std::nullopt;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QByteArray &arg = args[i];
        if (arg == "--caption" || arg == "--position") {
            if (i + 1 >= args.size())
                return fail(QString::fromLatin1(arg) + QStringLiteral(" needs a value"));
            const QString value = QString::fromLocal8Bit(args[++i]);
            if (arg == "--caption") {
                options.caption = value;
            } else {
                options.position = parsePositionCode(value);
                if (!options.position)
                    return fail(QStringLiteral("unknown position '%1'; use LL, LR, UL, UR or RP").arg(value));
            }
        } else if (arg == "--dry-run") {
            options.dryRun = true;
        } else if (arg.startsWith("--")) {
            return fail(QStringLiteral("unknown option '%1' for import").arg(QString::fromLocal8Bit(arg)));
        } else {
            options.names.push_back(arg);
        }
    }
    if (options.names.empty())
        return fail(QStringLiteral("import needs at least one photo file or folder"));
    return options;
}

// What one import run did, for the summary.
struct ImportTally {
    int added = 0;
    int notPhotos = 0;
    int alreadyStored = 0;
    int linksToFolders = 0;
    int brokenLinks = 0;
    int failed = 0;

    int skipped() const { return notPhotos + alreadyStored + linksToFolders + brokenLinks; }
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
        if (tally.brokenLinks)
            reasons << plural(tally.brokenLinks, "broken link", "broken links");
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
        out() << "\r\033[K" << progressLine(done, m_total, name, columns);
        out().flush();
        m_drawn = true;
    }
    // Prints a whole line on `stream`, keeping the bar below it.
    void say(QTextStream &stream, const QString &text)
    {
        finish();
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

// Walks the names given; each folder that cannot be read is printed and counted as failed.
std::vector<ImportCandidate> findCandidates(const ImportOptions &options, ImportTally &tally)
{
    QStringList failures;
    std::vector<ImportCandidate> candidates = listImportCandidates(options.names, &failures);
    for (const QString &failure : failures)
        err() << "lumaroo: " << terminalSafeText(failure) << '\n';
    err().flush();
    tally.failed += int(failures.size());
    return candidates;
}

// A file the person named that is no photo stops the import before anything is stored:
// they asked for that file. What a folder holds besides photos is skipped. A lone file
// needs no early look: nothing would be stored before it, and its decode says the same.
bool namedFilesArePhotos(const std::vector<ImportCandidate> &candidates)
{
    for (const ImportCandidate &candidate : candidates) {
        if (!candidate.named || candidates.size() == 1)
            continue;
        const PhotoFile file(candidate.path);
        if (const auto problem = probePhoto(file)) {
            if (problem->readerFailed)
                err() << "lumaroo: " << quotedFileName(candidate.path) << " could not be read: "
                      << terminalSafeText(problem->message) << '\n';
            else
                err() << "lumaroo: cannot import " << quotedFileName(candidate.path) << ": "
                      << terminalSafeText(problem->message) << '\n';
            err().flush();
            return false;
        }
    }
    return true;
}

// One pass over the candidates, in order: each is skipped, listed (dry run) or stored.
class ImportRun {
public:
    ImportRun(const ImportOptions &options, ImportTally &tally, int total)
        : m_options(options), m_tally(tally), m_terminal(::isatty(STDOUT_FILENO) == 1),
          m_progress(m_terminal, total)
    {
        // Another program holding the store (an editor saving, a second import) makes a
        // photo wait, never fail; a wait long enough to notice is explained.
        platform::setStoreWaitNotice([this] {
            m_progress.say(err(), QStringLiteral("lumaroo: waiting for another program that is "
                                                 "using your photos…"));
        });
    }
    ~ImportRun() { platform::setStoreWaitNotice({}); }
    ImportRun(const ImportRun &) = delete;
    ImportRun &operator=(const ImportRun &) = delete;

    // Shows the bar at the candidate about to be waited for.
    void showNext(const ImportCandidate &candidate)
    {
        m_progress.show(m_done++, quotedFileName(candidate.path));
    }

    // False when the store could not be written: the run stops there.
    bool importOne(const ImportCandidate &candidate, const PreparedCandidate &prepared)
    {
        // Names are quoted and escaped: no byte of one can act on the terminal.
        const QString name = quotedFileName(candidate.path);
        switch (prepared.kind) {
        case PreparedCandidate::Kind::LinkToFolder:
            ++m_tally.linksToFolders;
            m_progress.say(err(), QStringLiteral("lumaroo: skipped %1: a link to a folder, not followed").arg(name));
            return true;
        case PreparedCandidate::Kind::BrokenLink:
            ++m_tally.brokenLinks;
            m_progress.say(err(), QStringLiteral("lumaroo: skipped %1: %2").arg(name, prepared.problem.message));
            return true;
        case PreparedCandidate::Kind::Problem:
            reportUnprepared(candidate, name, prepared.problem);
            return true;
        case PreparedCandidate::Kind::Photo:
            break;
        }
        if (m_options.dryRun) {
            listOne(name, *prepared.photo);
            return true;
        }
        return storeOne(name, *prepared.photo);
    }

    // Between two photos of a run, once the last one is reported: a log grown large is
    // moved into the store here rather than in the middle of a photo's write.
    void tidyStore()
    {
        if (m_suite)
            m_suite->checkpointIfLarge();
    }

    // Ends the bar, asks the widget to reload once and prints the summary; the exit code.
    // The store is closed after that (its log moved in if large).
    int finish()
    {
        m_progress.finish();
        // One reload for the whole run: the widget draws its new timeline once.
        if (m_stored)
            reloadWidget();
        if (m_terminal) {
            Progress::out() << summaryLine(m_tally, m_options.dryRun) << '\n';
            Progress::out().flush();
        }
        return m_tally.failed > 0 ? 1 : 0;
    }

    // After a store failure: what was stored is shown, the rest is not tried.
    int abandon()
    {
        m_progress.finish();
        // Another program's file (or a damaged one) at the store's path is named, with
        // where it is; otherwise the store was busy or not writable this time.
        if (const std::optional<QString> problem = sharedStoreProblem())
            err() << "lumaroo: " << *problem << " Nothing more was stored.\n";
        else
            err() << "lumaroo: the photo store cannot be written (it is busy, damaged or not "
                     "writable); nothing more was stored\n";
        err().flush();
        if (m_stored)
            reloadWidget();
        return 1;
    }

private:
    void reportUnprepared(const ImportCandidate &candidate, const QString &name,
                          const PhotoProblem &problem)
    {
        if (problem.readerFailed) {
            // Named or found in a folder: a file that took its reader down is named, and
            // the import goes on with the next.
            ++m_tally.failed;
            m_progress.say(err(), QStringLiteral("lumaroo: %1 could not be read: %2").arg(name, terminalSafeText(problem.message)));
        } else if (problem.notAPhoto && !candidate.named) {
            ++m_tally.notPhotos;
            m_progress.say(err(), QStringLiteral("lumaroo: skipped %1: not a photo (%2)").arg(name, terminalSafeText(problem.message)));
        } else {
            ++m_tally.failed;
            m_progress.say(err(), QStringLiteral("lumaroo: cannot import %1: %2").arg(name, terminalSafeText(problem.message)));
        }
    }

    // A dry run stores nothing, so it remembers what it would add.
    void listOne(const QString &name, const PreparedPhoto &photo)
    {
        const bool stored = m_seen.count(photo.pixelHash) || slotWithPixelHash(photo.pixelHash);
        if (stored) {
            ++m_tally.alreadyStored;
            m_progress.say(err(), QStringLiteral("lumaroo: skipped %1: already stored").arg(name));
        } else {
            m_seen.insert(photo.pixelHash);
            ++m_tally.added;
            m_progress.say(Progress::out(), QStringLiteral("would add %1").arg(name));
        }
    }

    bool storeOne(const QString &name, const PreparedPhoto &photo)
    {
        // One handle for the run: the store is opened (and checked) once.
        if (!m_suite)
            m_suite = openSharedStore();
        if (!m_suite)
            return false;
        // The check for the same photo and the slot claim are one step: another import or
        // the open editor cannot take the slot meanwhile, and a crash leaves no half slot.
        // Its commit syncs the store's log: the photo survives a power cut from here on,
        // before it is reported.
        const SlotAdd result = addSlotUnlessStored(*m_suite, photo.png, photo.pixelHash,
                                                   m_options.caption, m_options.position);
        switch (result.outcome) {
        case SlotAdd::Outcome::Added:
            ++m_tally.added;
            m_stored = true;
            if (!m_terminal)
                m_progress.say(Progress::out(), QStringLiteral("slot %1").arg(result.slot));
            return true;
        case SlotAdd::Outcome::AlreadyStored:
            ++m_tally.alreadyStored;
            m_progress.say(err(), QStringLiteral("lumaroo: skipped %1: already stored as photo %2")
                                      .arg(name, QString::number(result.slot + 1)));
            return true;
        case SlotAdd::Outcome::Failed:
            return false;
        }
        return false;
    }

    const ImportOptions &m_options;
    ImportTally &m_tally;
    const bool m_terminal;
    Progress m_progress;
    std::set<QByteArray> m_seen;
    std::unique_ptr<platform::Defaults> m_suite;
    bool m_stored = false;
    int m_done = 0;
};

} // namespace

int importPhotos(const QList<QByteArray> &args)
{
    int exitCode = 0;
    const std::optional<ImportOptions> options = parseImportOptions(args, &exitCode);
    if (!options)
        return exitCode;
    ImportTally tally;
    const std::vector<ImportCandidate> candidates = findCandidates(*options, tally);
    if (!namedFilesArePhotos(candidates))
        return 1;
    ImportRun run(*options, tally, int(candidates.size()));
    // The next photos are decoded on the other cores while this thread stores, in order.
    ImportPipeline pipeline(candidates, ImportPipeline::workersFor(candidates.size()));
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        run.showNext(candidates[i]);
        if (!run.importOne(candidates[i], pipeline.next()))
            return run.abandon();
        if (i + 1 < candidates.size())
            run.tidyStore();
    }
    return run.finish();
}
