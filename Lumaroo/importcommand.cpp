#include "Lumaroo/importcommand.h"

#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "Lumaroo/commands.h"
#include "Lumaroo/importpipeline.h"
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

    void setTotal(int total) { m_total = total; }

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

// A file the person named that is no photo stops the import before anything is stored:
// they asked for that file. What a folder holds besides photos is skipped. A lone file
// needs no early look: nothing would be stored before it, and its decode says the same.
bool namedFilesArePhotos(const std::vector<ImportCandidate> &candidates)
{
    ImportRequest check;
    check.step = ImportStep::Check;
    for (const ImportCandidate &candidate : candidates) {
        if (!candidate.named || candidates.size() == 1)
            continue;
        const ImportOutcome checked = outcomeOfPrepared(candidate, prepareCandidate(candidate, check));
        if (checked.kind != ImportOutcome::Kind::Checked) {
            err() << importMessage(checked, ImportVoice::Terminal) << '\n';
            err().flush();
            return false;
        }
    }
    return true;
}

// The terminal side of a run: the progress bar, each outcome on its stream, the store-wait
// notice, the reload and the summary.
class TerminalImport {
public:
    explicit TerminalImport(const ImportOptions &options)
        : m_dryRun(options.dryRun), m_terminal(::isatty(STDOUT_FILENO) == 1),
          m_import(requestFor(options), [this](const ImportOutcome &outcome) { say(outcome); })
    {
        // Another program holding the store (an editor saving, a second import) makes a
        // photo wait, never fail; a wait long enough to notice is explained.
        platform::setStoreWaitNotice([this] {
            m_progress.say(err(), QStringLiteral("lumaroo: waiting for another program that is "
                                                 "using your photos…"));
        });
    }
    ~TerminalImport() { platform::setStoreWaitNotice({}); }
    TerminalImport(const TerminalImport &) = delete;
    TerminalImport &operator=(const TerminalImport &) = delete;

    PhotoImport &importing() { return m_import; }

    // Shows the bar at the candidate about to be waited for.
    void showNext(int done, int total, const ImportCandidate &candidate)
    {
        m_progress.setTotal(total);
        m_progress.show(done, quotedFileName(candidate.path));
    }

    // Ends the bar, asks the widget to reload once and prints the summary; the exit code.
    int finish()
    {
        m_progress.finish();
        // One reload for the whole run: the widget draws its new timeline once (after a
        // store failure too: what was stored is shown).
        if (m_import.stored())
            reloadWidget();
        if (m_import.storeFailed())
            return 1;
        if (m_terminal) {
            Progress::out() << summaryLine(m_import.tally(), m_dryRun) << '\n';
            Progress::out().flush();
        }
        return m_import.tally().failed > 0 ? 1 : 0;
    }

private:
    static ImportRequest requestFor(const ImportOptions &options)
    {
        ImportRequest request;
        request.step = options.dryRun ? ImportStep::DryRun : ImportStep::Store;
        request.caption = options.caption;
        request.position = options.position;
        return request;
    }

    void say(const ImportOutcome &outcome)
    {
        const QString line = importMessage(outcome, ImportVoice::Terminal);
        switch (outcome.kind) {
        case ImportOutcome::Kind::Added:
            // A terminal sees the bar and the summary; a pipe gets each slot.
            if (!m_terminal)
                m_progress.say(Progress::out(), line);
            return;
        case ImportOutcome::Kind::WouldAdd:
            m_progress.say(Progress::out(), line);
            return;
        case ImportOutcome::Kind::Checked:
            return;
        default:
            m_progress.say(err(), line);
            return;
        }
    }

    const bool m_dryRun;
    const bool m_terminal;
    Progress m_progress{m_terminal, 0};
    PhotoImport m_import;
};

} // namespace

int importPhotos(const QList<QByteArray> &args)
{
    int exitCode = 0;
    const std::optional<ImportOptions> options = parseImportOptions(args, &exitCode);
    if (!options)
        return exitCode;
    TerminalImport terminal(*options);
    PhotoImport &importing = terminal.importing();
    const std::vector<ImportCandidate> candidates = importing.find(options->names);
    if (!namedFilesArePhotos(candidates))
        return 1;
    // The next photos are decoded on the other cores while this thread stores, in order.
    ImportPipeline pipeline(candidates, ImportPipeline::workersFor(candidates.size()));
    importing.run(candidates, [&](std::size_t i) {
        terminal.showNext(int(i), int(candidates.size()), candidates[i]);
        return pipeline.next();
    });
    return terminal.finish();
}
