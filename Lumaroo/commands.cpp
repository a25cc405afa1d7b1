#include "Lumaroo/commands.h"

#include <QApplication>
#include <QTextStream>
#include <QVariantMap>

#include "Lumaroo/editor/pageindex.h"
#include "Lumaroo/editor/viewcontroller.h"
#include "lumaroo_config.h"
#include "platform/picker/imagedecoder.h"
#include "platform/picker/imagepickercontroller.h"
#include "shared/photostore.h"

namespace {

constexpr int kCropSide = 500; // the stored height: the decoder resamples once, straight to it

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
        "Usage: lumaroo [COMMAND]\n"
        "Without a command, opens the editor.\n\n"
        "Commands:\n"
        "  import FILE... [--caption TEXT] [--position LL|LR|UL|UR|RP]\n"
        "      Adds each photo after the last one the widget shows: a centred square crop,\n"
        "      stored 500 pixels high, with the caption and caption corner if given\n"
        "      (LL lower left, LR lower right, UL upper left, UR upper right, RP random).\n"
        "  --help       Shows this text.\n"
        "  --version    Shows the version.\n\n"
        "Photos live in $LUMAROO_HOME, else $XDG_DATA_HOME/lumaroo (~/.local/share/lumaroo).\n");
}

// The crop step's default frame: the largest centred square.
QImage centreSquare(const QString &path, QString *error)
{
    const platform::ImageDecoder::Info info = platform::ImageDecoder::probe(path);
    if (!info.ok()) {
        *error = info.error;
        return {};
    }
    const QSize size = info.uprightSize;
    const int side = std::min(size.width(), size.height());
    const QRect square((size.width() - side) / 2, (size.height() - side) / 2, side, side);
    const int out = std::min(side, kCropSide);
    return platform::ImageDecoder::decodeRegion(path, square, QSize(out, out), error);
}

int importPhotos(const QStringList &args)
{
    QStringList files;
    std::optional<QString> caption;
    std::optional<ePosition> position;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--caption") || arg == QLatin1String("--position")) {
            if (i + 1 >= args.size())
                return usageError(arg + QStringLiteral(" needs a value"));
            const QString value = args[++i];
            if (arg == QLatin1String("--caption")) {
                caption = value;
            } else {
                position = parsePositionCode(value);
                if (!position)
                    return usageError(QStringLiteral("unknown position '%1'; use LL, LR, UL, UR or RP").arg(value));
            }
        } else if (arg.startsWith(QLatin1String("--"))) {
            return usageError(QStringLiteral("unknown option '%1' for import").arg(arg));
        } else {
            files << arg;
        }
    }
    if (files.isEmpty())
        return usageError(QStringLiteral("import needs at least one photo file"));

    // Every photo is read before anything is stored: a bad file leaves the store as it was.
    std::vector<QImage> crops;
    for (const QString &file : files) {
        QString error;
        QImage crop = centreSquare(file, &error);
        if (crop.isNull()) {
            err() << "lumaroo: cannot import '" << file << "': " << error << '\n';
            err().flush();
            return 1;
        }
        crops.push_back(std::move(crop));
    }

    QTextStream out(stdout);
    for (const QImage &crop : crops) {
        const qint64 slot = countSlots();
        setCurrentPageIndex(slot);
        // The page for the slot, saving through the same delegate call the picker makes.
        ViewController page;
        page.loadViewIfNeeded();
        page.imagePickerControllerDidFinishPickingMediaWithInfo(
            nullptr, {{QLatin1String(platform::UIImagePickerControllerEditedImage), crop}});
        if (!slotHasImage(slot)) {
            err() << "lumaroo: the photo store cannot be written\n";
            err().flush();
            return 1;
        }
        if (caption)
            writeSlotText(slot, *caption);
        if (position)
            writeSlotPosition(slot, *position);
        if (caption || position)
            reloadWidget();
        out << "slot " << slot << '\n';
    }
    return 0;
}

} // namespace

int runCommand(const QStringList &args)
{
    if (args.isEmpty())
        return -1;
    const QString &command = args.first();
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
    if (command.startsWith(QLatin1Char('-')) && !command.startsWith(QLatin1String("-platform")) &&
        !command.startsWith(QLatin1String("-style")))
        return usageError(QStringLiteral("unknown option '%1'").arg(command));
    if (!command.startsWith(QLatin1Char('-')))
        return usageError(QStringLiteral("unknown command '%1'").arg(command));
    return -1;
}
