// The decoder's entries (every format) given any bytes: as stored bytes, and as a file
// (whose readers differ: a HEIC's header from its start, JPEG's end marker, libvips by
// path). A decode returns a picture of the asked size or refuses with a reason.
#include <QImage>

#include <sys/mman.h>
#include <unistd.h>

#include "imaging/imagedecoder.h"
#include "tests/fuzz/fuzzsupport.h"

using platform::ImageDecoder;

namespace {

// A file in memory, rewritten for each input.
const QString &memoryFile()
{
    static const QString path = [] {
        const int fd = ::memfd_create("lumaroo-fuzz-photo", 0);
        return fd < 0 ? QString() : QStringLiteral("/proc/self/fd/%1").arg(fd);
    }();
    return path;
}

bool writeMemoryFile(const QByteArray &bytes)
{
    const QString &path = memoryFile();
    if (path.isEmpty())
        return false;
    const int fd = path.section(QLatin1Char('/'), -1).toInt();
    return ::ftruncate(fd, 0) == 0 &&
           ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) == bytes.size();
}

QSize fitting(QSize upright)
{
    return upright.scaled(QSize(64, 64), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::ensureApplication<QCoreApplication>();
    const QByteArray bytes = fuzz::bytesOf(data, size);
    ImageDecoder::Info info;
    const QImage image = ImageDecoder::decodeData(bytes, fitting, &info);
    if (!image.isNull() && (!info.ok() || image.size() != fitting(info.uprightSize)))
        fuzz::broken("decodeData: a picture of another size than asked, or with an error");
    if (image.isNull() && info.ok() && !info.uprightSize.isEmpty())
        fuzz::broken("decodeData: no picture and no reason");

    if (!writeMemoryFile(bytes))
        return 0;
    const ImageDecoder::Info probed = ImageDecoder::probe(memoryFile());
    QString error;
    const QImage region = ImageDecoder::decodeRegion(memoryFile(), QRect(0, 0, 48, 32), QSize(24, 16), &error);
    if (!region.isNull() && region.size() != QSize(24, 16))
        fuzz::broken("decodeRegion: a picture of another size than asked");
    if (region.isNull() && error.isEmpty())
        fuzz::broken("decodeRegion: no picture and no reason");
    if (!region.isNull() && !probed.ok())
        fuzz::broken("decodeRegion decoded what probe refused");
    return 0;
}
