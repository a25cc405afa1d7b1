#include "imaging/decodeprocess.h"

#include <QColorSpace>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imaging/decodelimits.h"

extern char **environ;

namespace platform {
namespace {

constexpr quint32 kReplyMagic = 0x4c4d4452; // "LMDR"
constexpr quint32 kReplyVersion = 1;
// A reply is a header, a message and a colour profile: far below this.
constexpr qsizetype kMaxReplyBytes = 256 * 1024;
constexpr int kMaxMessageChars = 2000;
// A reader that neither finishes nor spends CPU (blocked on something) is ended after this.
constexpr int kHangMs = 2 * 60 * 1000;
// Descriptors of the decode program: the file and the memory file for the pixels.
constexpr int kFileFd = 3;
constexpr int kPixelsFd = 4;
// The largest side of a fitted or square picture.
constexpr int kMaxFittedSide = 8192;
// The widest pixel the program may hand back (RGBA64).
constexpr int kMaxBytesPerPixel = 8;

// What one run asks: the operation and its numbers, and the largest picture it may give.
struct Ask {
    QByteArrayList arguments;
    QSize maxOut; // empty for a probe
    bool exactSize = false;
};

// Holds a descriptor and closes it.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

QString failureMessage(DecodeProcess::Failure failure)
{
    switch (failure) {
    case DecodeProcess::Failure::OutOfMemory:
        return QObject::tr("it needs more memory than a photo may take");
    case DecodeProcess::Failure::TooSlow:
        return QObject::tr("it takes longer to read than a photo may take");
    case DecodeProcess::Failure::ReaderFailed:
        return QObject::tr("it made the reader fail");
    case DecodeProcess::Failure::NotStarted:
        return QObject::tr("the photo reader (lumaroo-decode) could not be started");
    case DecodeProcess::Failure::None:
    case DecodeProcess::Failure::Refused:
        break;
    }
    return {};
}

DecodeProcess::Result failed(DecodeProcess::Failure failure)
{
    DecodeProcess::Result result;
    result.failure = failure;
    result.info.error = failureMessage(failure);
    result.info.tooLarge = failure == DecodeProcess::Failure::OutOfMemory;
    return result;
}

// Everything but the pixels, as the program writes it.
QByteArray encodeReply(const ImageDecoder::Info &info, const QImage &image)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kReplyMagic << kReplyVersion << info.storedSize << info.uprightSize << info.toUpright
        << info.tooLarge << info.error.left(kMaxMessageChars) << qint32(image.width())
        << qint32(image.height()) << qint32(image.format()) << qint32(image.bytesPerLine())
        << (image.colorSpace().isValid() ? image.colorSpace().iccProfile() : QByteArray());
    return bytes;
}

struct Reply {
    ImageDecoder::Info info;
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
    qsizetype bytesPerLine = 0;
    QByteArray icc;
};

bool soundSize(QSize size)
{
    // A file refused as too large reports its declared size, far past what we decode; a
    // region read alone reports none (-1 x -1).
    return size.width() >= -1 && size.height() >= -1 && size.width() <= (1 << 30) &&
           size.height() <= (1 << 30);
}

// Nothing unless the bytes are one whole reply that fits what was asked.
std::optional<Reply> decodeReply(const QByteArray &bytes, const Ask &ask, qint64 pixelBytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 version = 0;
    qint32 width = 0;
    qint32 height = 0;
    qint32 format = 0;
    qint32 bytesPerLine = 0;
    Reply r;
    in >> magic >> version >> r.info.storedSize >> r.info.uprightSize >> r.info.toUpright >>
        r.info.tooLarge >> r.info.error >> width >> height >> format >> bytesPerLine >> r.icc;
    if (in.status() != QDataStream::Ok || !in.atEnd() || magic != kReplyMagic ||
        version != kReplyVersion || r.info.error.size() > kMaxMessageChars ||
        !soundSize(r.info.storedSize) || !soundSize(r.info.uprightSize) || width < 0 ||
        height < 0)
        return std::nullopt;
    r.size = QSize(width, height);
    if (r.size.isEmpty())
        return (width == 0 && height == 0) ? std::optional(r) : std::nullopt;
    // A picture: only when the file was read, of the size asked, in a format we know.
    if (!r.info.ok() || ask.maxOut.isEmpty() || format <= QImage::Format_Invalid ||
        format >= QImage::NImageFormats)
        return std::nullopt;
    if (ask.exactSize ? r.size != ask.maxOut
                      : (width > ask.maxOut.width() || height > ask.maxOut.height()))
        return std::nullopt;
    r.format = QImage::Format(format);
    const int bits = QImage::toPixelFormat(r.format).bitsPerPixel();
    const qint64 minLine = (qint64(width) * bits + 31) / 32 * 4;
    if (bits <= 0 || bits > kMaxBytesPerPixel * 8 || bytesPerLine < minLine ||
        bytesPerLine > minLine + 64 || bytesPerLine % 4 != 0 ||
        qint64(bytesPerLine) * height > pixelBytes)
        return std::nullopt;
    r.bytesPerLine = bytesPerLine;
    return r;
}

// The reply (up to kMaxReplyBytes + 1 bytes) until the program closes its output, or
// nothing when it has not by `deadline`.
std::optional<QByteArray> readReply(int fd, std::chrono::steady_clock::time_point deadline)
{
    QByteArray bytes;
    char chunk[16 * 1024];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ready == 0 ? std::nullopt : std::optional(bytes);
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return bytes;
        if (bytes.size() <= kMaxReplyBytes)
            bytes.append(chunk, qsizetype(got));
    }
}

// A descriptor at or above 10, so that placing the three at 1, 3 and 4 in the program
// cannot overwrite one with another.
int highFd(int fd)
{
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
}

DecodeProcess::Result run(const QString &path, const Ask &ask)
{
    const QString program = DecodeProcess::programPath();
    if (program.isEmpty())
        return failed(DecodeProcess::Failure::NotStarted);
    // Opened here, as ImageDecoder opens it: the program reads this very file.
    Fd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        DecodeProcess::Result result;
        result.failure = DecodeProcess::Failure::Refused;
        result.info.error = errno == ENOENT ? QObject::tr("The file could not be found.")
                                            : QObject::tr("This file could not be read.");
        return result;
    }
    // Sized before the program starts and sealed: it can neither grow the file nor shrink it
    // under the mapping made here afterwards. Unwritten pages cost nothing.
    const qint64 pixelBytes = qint64(ask.maxOut.width()) * ask.maxOut.height() * kMaxBytesPerPixel;
    Fd pixels(::memfd_create("lumaroo-decode", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    int ends[2];
    if (pixels.get() < 0 || ::ftruncate(pixels.get(), off_t(std::max<qint64>(pixelBytes, 1))) != 0 ||
        ::fcntl(pixels.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0 ||
        ::pipe2(ends, O_CLOEXEC) != 0)
        return failed(DecodeProcess::Failure::NotStarted);
    Fd replyIn(ends[0]);
    Fd replyOut(ends[1]);
    Fd fileHigh(highFd(file.get()));
    Fd pixelsHigh(highFd(pixels.get()));
    Fd replyHigh(highFd(replyOut.get()));
    if (fileHigh.get() < 0 || pixelsHigh.get() < 0 || replyHigh.get() < 0)
        return failed(DecodeProcess::Failure::NotStarted);

    const QByteArray programName = QFile::encodeName(program);
    std::vector<char *> argv{const_cast<char *>(programName.constData())};
    for (const QByteArray &argument : ask.arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, replyHigh.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, fileHigh.get(), kFileFd);
    posix_spawn_file_actions_adddup2(&actions, pixelsHigh.get(), kPixelsFd);
    // The program starts with default signal handling whatever this process changed.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, programName.constData(), &actions, &attributes,
                                      argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return failed(DecodeProcess::Failure::NotStarted);
    // The program's end of the pipe is its own now: EOF when it ends.
    replyOut.reset();
    replyHigh.reset();
    fileHigh.reset();
    file.reset();

    const std::optional<QByteArray> reply =
        readReply(replyIn.get(), std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs));
    const bool hung = !reply;
    if (hung)
        ::kill(pid, SIGKILL); // the process started above, by its id
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (hung || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU))
        return failed(DecodeProcess::Failure::TooSlow);
    if ((WIFEXITED(status) && WEXITSTATUS(status) == kExitOutOfMemory) ||
        (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) // the kernel's OOM killer
        return failed(DecodeProcess::Failure::OutOfMemory);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return failed(DecodeProcess::Failure::ReaderFailed);
    const std::optional<Reply> r = decodeReply(*reply, ask, pixelBytes);
    if (!r)
        return failed(DecodeProcess::Failure::ReaderFailed);

    DecodeProcess::Result result;
    result.info = r->info;
    if (r->size.isEmpty()) {
        result.failure = result.info.ok() ? DecodeProcess::Failure::None
                                          : DecodeProcess::Failure::Refused;
        if (!ask.maxOut.isEmpty() && result.info.ok()) // a picture was asked and none came
            return failed(DecodeProcess::Failure::ReaderFailed);
        return result;
    }
    // The program has ended: the pages it wrote are read in place (a private mapping: this
    // side may change its picture without touching the file).
    const size_t length = size_t(r->bytesPerLine) * size_t(r->size.height());
    void *mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, pixels.get(), 0);
    if (mapped == MAP_FAILED)
        return failed(DecodeProcess::Failure::ReaderFailed);
    struct Mapping {
        void *address;
        size_t length;
    };
    auto *mapping = new Mapping{mapped, length};
    QImage image(
        static_cast<uchar *>(mapped), r->size.width(), r->size.height(), r->bytesPerLine,
        r->format,
        [](void *m) {
            auto *held = static_cast<Mapping *>(m);
            ::munmap(held->address, held->length);
            delete held;
        },
        mapping);
    if (image.isNull()) {
        ::munmap(mapped, length);
        delete mapping;
        return failed(DecodeProcess::Failure::ReaderFailed);
    }
    if (!r->icc.isEmpty())
        image.setColorSpace(QColorSpace::fromIccProfile(r->icc));
    result.image = std::move(image);
    return result;
}

QByteArray number(qint64 n)
{
    return QByteArray::number(n);
}

// The program's side: the numbers of an operation, all of them within 0..limit.
std::optional<std::vector<int>> numbers(int argc, char **argv, int count, int limit)
{
    if (argc != count + 2)
        return std::nullopt;
    std::vector<int> out;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        const int n = QByteArray(argv[i + 2]).toInt(&ok);
        if (!ok || n < 0 || n > limit)
            return std::nullopt;
        out.push_back(n);
    }
    return out;
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        data += wrote;
        size -= size_t(wrote);
    }
    return true;
}

// The picture's rows into the memory file the caller sized; false when it does not fit.
bool writePixels(const QImage &image)
{
    if (image.isNull())
        return true;
    struct stat st {};
    const size_t length = size_t(image.bytesPerLine()) * size_t(image.height());
    if (::fstat(kPixelsFd, &st) != 0 || size_t(st.st_size) < length)
        return false;
    void *mapped = ::mmap(nullptr, length, PROT_WRITE, MAP_SHARED, kPixelsFd, 0);
    if (mapped == MAP_FAILED)
        return false;
    std::memcpy(mapped, image.constBits(), length);
    ::munmap(mapped, length);
    return true;
}

} // namespace

DecodeProcess::Result DecodeProcess::probe(const QString &path)
{
    return run(path, {{"probe"}, QSize(), false});
}

DecodeProcess::Result DecodeProcess::decodeFitting(const QString &path, int maxSide)
{
    maxSide = std::clamp(maxSide, 1, kMaxFittedSide);
    return run(path, {{"fit", number(maxSide)}, QSize(maxSide, maxSide), false});
}

DecodeProcess::Result DecodeProcess::decodeRegion(const QString &path, const QRect &uprightRect,
                                                  const QSize &outSize)
{
    if (outSize.isEmpty() || outSize.width() > kMaxOutputSide || outSize.height() > kMaxOutputSide ||
        qint64(outSize.width()) * outSize.height() > kMaxOutputPixels || uprightRect.isEmpty() ||
        uprightRect.x() < 0 || uprightRect.y() < 0) {
        Result result;
        result.failure = Failure::Refused;
        result.info.error = QObject::tr("Nothing of the photo is inside the frame.");
        return result;
    }
    return run(path, {{"region", number(uprightRect.x()), number(uprightRect.y()),
                       number(uprightRect.width()), number(uprightRect.height()),
                       number(outSize.width()), number(outSize.height())},
                      outSize,
                      true});
}

DecodeProcess::Result DecodeProcess::decodeCentredSquare(const QString &path, int side)
{
    side = std::clamp(side, 1, kMaxFittedSide);
    return run(path, {{"square", number(side)}, QSize(side, side), true});
}

QString DecodeProcess::programPath()
{
    const QString given = qEnvironmentVariable("LUMAROO_DECODE_PROGRAM");
    if (!given.isEmpty())
        return given;
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString dir = QFileInfo(self).absolutePath();
    for (const QString &candidate : {dir + QStringLiteral("/lumaroo-decode"),
                                     dir + QStringLiteral("/../libexec/lumaroo/lumaroo-decode")}) {
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    return {};
}

int runDecodeProgram(int argc, char **argv, const std::function<void(int)> &beforeReading)
{
    // Nothing of the file is read before the limits hold.
    if (argc < 2 || !enterDecodeLimits())
        return 2;
    if (beforeReading)
        beforeReading(kFileFd);
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(kFileFd);
    const QByteArray operation(argv[1]);
    ImageDecoder::Info info;
    QImage image;
    QString error;
    if (operation == "probe" && argc == 2) {
        info = ImageDecoder::probe(path);
    } else if (operation == "fit" || operation == "square") {
        const auto n = numbers(argc, argv, 1, kMaxFittedSide);
        if (!n || n->at(0) == 0)
            return 2;
        const int side = n->at(0);
        info = ImageDecoder::probe(path);
        if (info.ok() && operation == "fit") {
            image = ImageDecoder::decodeFitting(path, side, &error);
        } else if (info.ok()) {
            const QSize size = info.uprightSize;
            const int shorter = std::min(size.width(), size.height());
            const QRect square((size.width() - shorter) / 2, (size.height() - shorter) / 2,
                               shorter, shorter);
            image = ImageDecoder::decodeRegion(path, square, QSize(side, side), &error);
        }
    } else if (operation == "region") {
        const auto n = numbers(argc, argv, 6, 1 << 29);
        if (!n || n->at(4) > DecodeProcess::kMaxOutputSide || n->at(5) > DecodeProcess::kMaxOutputSide ||
            qint64(n->at(4)) * n->at(5) > DecodeProcess::kMaxOutputPixels)
            return 2;
        const QRect region(n->at(0), n->at(1), n->at(2), n->at(3));
        image = ImageDecoder::decodeRegion(path, region, QSize(n->at(4), n->at(5)), &error);
    } else {
        return 2;
    }
    if (info.ok() && image.isNull() && operation != "probe")
        info.error = error.isEmpty() ? QObject::tr("This photo could not be opened.") : error;
    if (!writePixels(image))
        return 2;
    const QByteArray reply = encodeReply(info, info.ok() ? image : QImage());
    return writeAll(STDOUT_FILENO, reply.constData(), size_t(reply.size())) ? 0 : 2;
}

} // namespace platform
