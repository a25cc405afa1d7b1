#include "Lumaroo/commands.h"

#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Lumaroo/editor/imageencoding.h"
#include "Lumaroo/editor/viewcontroller.h"
#include "lumaroo_config.h"
#include "platform/picker/imagedecoder.h"
#include "shared/photostore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A square crop is stored 500 x 500; the decoder resamples once, straight to it.
constexpr int kStoredSide = 500;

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

// A photo file named on the command line, held open so that what is checked is what is
// decoded.
class PhotoFile {
public:
    explicit PhotoFile(QByteArray name) : m_name(std::move(name))
    {
        // Non-blocking: a FIFO must not hang the import before it is refused.
        m_fd = ::open(m_name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            m_error = errno == ENOENT ? QStringLiteral("The file could not be found.")
                                      : QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        struct stat st {};
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
            m_error = QStringLiteral("not a photo file");
    }
    ~PhotoFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PhotoFile(const PhotoFile &) = delete;
    PhotoFile &operator=(const PhotoFile &) = delete;

    // The file as the decoder opens it: through our descriptor, whatever bytes its name is.
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }
    const QString &error() const { return m_error; }
    // The name for messages, shown as best the terminal can.
    QString displayName() const { return QString::fromLocal8Bit(m_name); }

private:
    QByteArray m_name;
    int m_fd = -1;
    QString m_error;
};

// The crop step's default frame: the largest centred square, decoded at the stored size.
QImage centreSquare(const PhotoFile &file, QString *error)
{
    if (!file.error().isEmpty()) {
        *error = file.error();
        return {};
    }
    const QString path = file.path();
    const platform::ImageDecoder::Info info = platform::ImageDecoder::probe(path);
    if (!info.ok()) {
        *error = info.error;
        return {};
    }
    const QSize size = info.uprightSize;
    const int side = std::min(size.width(), size.height());
    const QRect square((size.width() - side) / 2, (size.height() - side) / 2, side, side);
    return platform::ImageDecoder::decodeRegion(path, square, QSize(kStoredSide, kStoredSide),
                                                error);
}

int importPhotos(const QList<QByteArray> &args)
{
    QList<QByteArray> files;
    std::optional<QString> caption;
    std::optional<ePosition> position;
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
        } else if (arg.startsWith("--")) {
            return usageError(QStringLiteral("unknown option '%1' for import").arg(QString::fromLocal8Bit(arg)));
        } else {
            files << arg;
        }
    }
    if (files.isEmpty())
        return usageError(QStringLiteral("import needs at least one photo file"));

    // Every photo is read before anything is stored: a bad file leaves the store as it was.
    std::vector<QByteArray> photos;
    for (const QByteArray &name : files) {
        const PhotoFile file(name); // open only while it is read: folders of photos fit
        QString error;
        const QImage crop = centreSquare(file, &error);
        const QByteArray png =
            crop.isNull() ? QByteArray()
                          : encodePng(ViewController::scaleImageToHeight(crop, kStoredSide));
        if (png.isEmpty()) {
            if (error.isEmpty())
                error = QStringLiteral("the photo could not be encoded");
            err() << "lumaroo: cannot import '" << file.displayName() << "': " << error << '\n';
            err().flush();
            return 1;
        }
        photos.push_back(png);
    }

    QTextStream out(stdout);
    for (const QByteArray &png : photos) {
        // The slot is claimed and written whole in one step: another import or the open
        // editor cannot take it meanwhile, and a crash leaves no half slot.
        const std::optional<qint64> slot = addSlot(png, caption, position);
        if (!slot) {
            err() << "lumaroo: the photo store cannot be written (it is busy, damaged or not "
                     "writable); nothing more was stored\n";
            err().flush();
            return 1;
        }
        reloadWidget();
        out << "slot " << *slot << '\n';
        out.flush();
    }
    return 0;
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
