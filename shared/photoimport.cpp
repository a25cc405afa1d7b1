#include "shared/photoimport.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>

#include "platform/picker/imagedecoder.h"
#include "shared/imageencoding.h"
#include "shared/terminaltext.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PhotoFile::PhotoFile(QByteArray name) : m_name(std::move(name))
{
    m_fd = ::open(m_name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno == ENOENT ? QStringLiteral("The file could not be found.")
                                  : QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_error = QStringLiteral("not a photo file");
        m_notAPhoto = true;
    }
}

PhotoFile::~PhotoFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString PhotoFile::path() const
{
    return QStringLiteral("/proc/self/fd/%1").arg(m_fd);
}

namespace {

std::optional<PhotoProblem> fileProblem(const PhotoFile &file)
{
    if (file.error().isEmpty())
        return std::nullopt;
    return PhotoProblem{file.error(), file.notAPhoto()};
}

} // namespace

std::optional<PhotoProblem> probePhoto(const PhotoFile &file)
{
    if (auto problem = fileProblem(file))
        return problem;
    const platform::ImageDecoder::Info info = platform::ImageDecoder::probe(file.path());
    if (!info.ok())
        return PhotoProblem{info.error, true};
    return std::nullopt;
}

std::optional<PreparedPhoto> preparePhoto(const PhotoFile &file, PhotoProblem *problem)
{
    if (auto found = fileProblem(file)) {
        *problem = *found;
        return std::nullopt;
    }
    const QString path = file.path();
    const platform::ImageDecoder::Info info = platform::ImageDecoder::probe(path);
    if (!info.ok()) {
        *problem = {info.error, true};
        return std::nullopt;
    }
    const QSize size = info.uprightSize;
    const int side = std::min(size.width(), size.height());
    const QRect square((size.width() - side) / 2, (size.height() - side) / 2, side, side);
    QString error;
    QImage crop = platform::ImageDecoder::decodeRegion(path, square,
                                                       QSize(kImportedSide, kImportedSide), &error);
    if (crop.isNull()) {
        *problem = {error.isEmpty() ? QStringLiteral("the photo could not be decoded") : error,
                    true};
        return std::nullopt;
    }
    // Stored as the editor stores a picked photo: premultiplied when it has alpha.
    if (crop.hasAlphaChannel())
        crop.convertTo(QImage::Format_ARGB32_Premultiplied);
    crop.setDevicePixelRatio(1);
    // The hash on a second core while the PNG is made on this one.
    std::future<QByteArray> hash = std::async(std::launch::async, [&crop] { return pixelHash(crop); });
    QByteArray png = encodePng(crop);
    PreparedPhoto prepared{std::move(png), hash.get()};
    if (prepared.png.isEmpty()) {
        *problem = {QStringLiteral("the photo could not be encoded"), false};
        return std::nullopt;
    }
    return prepared;
}

QByteArray pixelHash(const QImage &image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QByteArray size = QByteArray::number(rgba.width()) + 'x' + QByteArray::number(rgba.height());
    hash.addData(size);
    const qsizetype row = qsizetype(rgba.width()) * 4;
    for (int y = 0; y < rgba.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(rgba.constScanLine(y)), row));
    return hash.result().toHex();
}

namespace {

void walkFolder(const QByteArray &folder, std::vector<ImportCandidate> &out, QStringList *failures)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir) {
        failures->append(QStringLiteral("cannot read the folder %1: %2")
                             .arg(quotedFileName(folder),
                                  QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    std::vector<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    const QByteArray base = folder.endsWith('/') ? folder : folder + '/';
    for (const QByteArray &name : names) {
        const QByteArray path = base + name;
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) {
            out.push_back({path, false, false}); // gone meanwhile: opening it will say so
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            walkFolder(path, out, failures);
            continue;
        }
        struct stat target {};
        const bool linkToFolder = S_ISLNK(st.st_mode) && ::stat(path.constData(), &target) == 0 &&
                                  S_ISDIR(target.st_mode);
        out.push_back({path, false, linkToFolder});
    }
}

} // namespace

std::vector<ImportCandidate> listImportCandidates(const std::vector<QByteArray> &names,
                                                  QStringList *failures)
{
    std::vector<ImportCandidate> out;
    for (const QByteArray &name : names) {
        struct stat st {};
        if (::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            walkFolder(name, out, failures);
        else
            out.push_back({name, true, false});
    }
    return out;
}

std::vector<QByteArray> localFileNames(const QList<QUrl> &urls, QStringList *problems)
{
    std::vector<QByteArray> names;
    for (const QUrl &url : urls) {
        const QByteArray name = url.isLocalFile() ? QFile::encodeName(url.toLocalFile()) : QByteArray();
        // %00 in a URL would name another file: the system reads a name up to its first NUL.
        if (url.isLocalFile() && (name.isEmpty() || name.contains('\0')))
            problems->append(QStringLiteral("%1: not a file name").arg(url.toDisplayString()));
        else if (url.isLocalFile())
            names.push_back(name);
        else
            problems->append(QStringLiteral("%1: only files on this computer can be added")
                                 .arg(url.toDisplayString()));
    }
    return names;
}
