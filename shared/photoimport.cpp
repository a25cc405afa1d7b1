#include "shared/photoimport.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "imaging/decodeprocess.h"
#include "imaging/lanczos.h"
#include "imaging/imageencoding.h"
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

PhotoProblem problemOf(const platform::DecodeProcess::Result &result)
{
    using Failure = platform::DecodeProcess::Failure;
    switch (result.failure) {
    case Failure::OutOfMemory:
    case Failure::TooSlow:
    case Failure::ReaderFailed:
        return {result.info.error, true, true};
    case Failure::NotStarted:
        return {result.info.error, false, false};
    case Failure::None:
    case Failure::Refused:
        break;
    }
    return {result.info.error.isEmpty() ? QStringLiteral("the photo could not be decoded")
                                        : result.info.error,
            true, false};
}

} // namespace

std::optional<PhotoProblem> probePhoto(const PhotoFile &file)
{
    if (auto problem = fileProblem(file))
        return problem;
    const platform::DecodeProcess::Result probed = platform::DecodeProcess::probe(file.path());
    if (!probed.info.ok())
        return problemOf(probed);
    return std::nullopt;
}

std::optional<PreparedPhoto> preparePhoto(const PhotoFile &file, PhotoProblem *problem)
{
    if (auto found = fileProblem(file)) {
        *problem = *found;
        return std::nullopt;
    }
    // Read in the decode program: a file made to crash or exhaust a reader costs that
    // process and this photo, never the import or the widget.
    platform::DecodeProcess::Result decoded =
        platform::DecodeProcess::decodeCentredSquare(file.path(), kImportedSide);
    if (!decoded.ok()) {
        *problem = problemOf(decoded);
        return std::nullopt;
    }
    QImage crop = std::move(decoded.image);
    // Stored as the editor stores a picked photo: premultiplied when it has alpha.
    if (crop.hasAlphaChannel())
        crop.convertTo(QImage::Format_ARGB32_Premultiplied);
    crop.setDevicePixelRatio(1);
    // The hash on a second core while the PNG is made on this one; if that core has not
    // got to it by then (a busy machine), this thread makes it rather than wait.
    std::atomic<bool> hashTaken{false};
    QByteArray hash;
    std::optional<std::thread> helper;
    if (platform::ResamplerFeed::helperWorthStarting()) {
        try {
            helper.emplace([&] {
                if (!hashTaken.exchange(true))
                    hash = pixelHash(crop);
            });
        } catch (const std::system_error &) {
        }
    }
    QByteArray png = encodePng(crop);
    if (!hashTaken.exchange(true))
        hash = pixelHash(crop);
    if (helper)
        helper->join();
    PreparedPhoto prepared{std::move(png), std::move(hash)};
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
