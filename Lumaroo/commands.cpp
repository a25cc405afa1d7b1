/*
 * Turns the program's arguments into one command and its exit code. runCommand asks isCommand
 * whether there is a command at all, answers help and version itself on stdout, hands import to
 * importPhotos and sends anything else to usageError. Error text goes through the one stream that
 * commandErrors returns.
 */
#include "Lumaroo/commands.h"

#include <QTextStream>

#include "lumaroo_config.h"
#include "Lumaroo/importcommand.h"
#include "shared/terminaltext.h"

QTextStream &commandErrors()
{
    static QTextStream stream(stderr);
    return stream;
}

int usageError(const QString &message)
{
    // Arguments may be pasted file names: none of their bytes reaches the terminal raw.
    commandErrors() << "lumaroo: " << terminalSafeText(message) << " (see lumaroo --help)\n";
    // The stream is static and buffered: without the flush the message could stay unseen until the
    // buffer fills or the process ends.
    commandErrors().flush();
    return 2;
}

namespace {

QString helpText()
{
    return QStringLiteral(
        "Usage: lumaroo [--page N] [COMMAND]\n"
        "Without a command, opens the editor (or brings the open one to the front).\n"
        "  --page N     Turns the editor to photo N's page (from 1), as a double-click on\n"
        "               the widget's photo does. Not with a command.\n\n"
        "Commands:\n"
        "  import FILE|FOLDER... [--caption TEXT] [--position LL|LR|UL|UR|RP] [--dry-run]\n"
        "      Adds each photo after the last one the widget shows: a centred square crop,\n"
        "      stored 500 pixels high, with the caption and caption corner if given\n"
        "      (LL lower left, LR lower right, UL upper left, UR upper right, RP random).\n"
        "      Folders are read recursively in name order, without following linked\n"
        "      folders; files in them that are not photos, and links to nothing, are\n"
        "      skipped. Photos are decoded on every core and stored in order. A photo already\n"
        "      stored (the same pixels) is skipped. --dry-run lists what would be added.\n"
        "      Exit status 0 when every photo was added or skipped for a stated reason,\n"
        "      1 when anything failed, 2 for a usage error.\n"
        "  --help       Shows this text.\n"
        "  --version    Shows the version.\n\n"
        "Photos live in $LUMAROO_HOME, else $XDG_DATA_HOME/lumaroo (~/.local/share/lumaroo).\n");
}

} // namespace

bool isCommand(const QList<QByteArray> &args)
{
    // The empty test comes first because first() needs an element. The prefix tests also match
    // longer forms, such as -stylesheet.
    return !args.isEmpty() && !args.first().startsWith("-platform") &&
           !args.first().startsWith("-style");
}

int runCommand(const QList<QByteArray> &args)
{
    if (!isCommand(args))
        return -1;
    // Decoded only for the comparisons and the error text; importPhotos gets the raw bytes, so a
    // file name that does not decode is not damaged here.
    const QString command = QString::fromLocal8Bit(args.first());
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        // The temporary stream writes out its buffer when it is destroyed at the end of the
        // statement.
        QTextStream(stdout) << helpText();
        return 0;
    }
    if (command == QLatin1String("--version")) {
        QTextStream(stdout) << "lumaroo " << lumaroo::config::appVersion << '\n';
        return 0;
    }
    if (command == QLatin1String("import"))
        return importPhotos(args.mid(1));
    // Known options have returned by now; both errors exit with 2 and differ only in wording.
    if (command.startsWith(QLatin1Char('-')))
        return usageError(QStringLiteral("unknown option '%1'").arg(command));
    return usageError(QStringLiteral("unknown command '%1'").arg(command));
}
