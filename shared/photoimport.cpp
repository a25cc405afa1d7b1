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
        platform::DecodeProcess::decodeCentredSquare(file.path(), kStoredPhotoSide);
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

namespace {

// A symlink found in a folder whose target cannot be reached: its reason, else nothing.
std::optional<QString> brokenLink(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return std::nullopt;
    if (::stat(path.constData(), &st) == 0)
        return std::nullopt;
    if (errno == ELOOP)
        return QStringLiteral("a link that loops");
    if (errno == ENOENT || errno == ENOTDIR)
        return QStringLiteral("a link to nothing (its target is missing)");
    return std::nullopt; // unreadable for another reason: opening it will say which
}

} // namespace

PreparedCandidate prepareCandidate(const ImportCandidate &candidate, const ImportRequest &request)
{
    PreparedCandidate result;
    if (candidate.linkToFolder) {
        result.kind = PreparedCandidate::Kind::LinkToFolder;
        return result;
    }
    // A link the person named is what they asked for: it fails as a missing file would.
    if (!candidate.named && request.skipsBrokenLinks) {
        if (const auto reason = brokenLink(candidate.path)) {
            result.kind = PreparedCandidate::Kind::BrokenLink;
            result.problem.message = *reason;
            return result;
        }
    }
    const PhotoFile file(candidate.path);
    if (request.step == ImportStep::Check) {
        const std::optional<PhotoProblem> problem = probePhoto(file);
        if (problem)
            result.problem = *problem;
        result.kind = problem ? PreparedCandidate::Kind::Problem : PreparedCandidate::Kind::Photo;
        return result;
    }
    result.photo = preparePhoto(file, &result.problem);
    result.kind = result.photo ? PreparedCandidate::Kind::Photo : PreparedCandidate::Kind::Problem;
    return result;
}

ImportOutcome outcomeOfPrepared(const ImportCandidate &candidate,
                                const PreparedCandidate &prepared)
{
    using Kind = ImportOutcome::Kind;
    ImportOutcome outcome;
    outcome.path = candidate.path;
    outcome.message = prepared.problem.message;
    switch (prepared.kind) {
    case PreparedCandidate::Kind::Photo:
        outcome.kind = Kind::Checked;
        break;
    case PreparedCandidate::Kind::LinkToFolder:
        outcome.kind = Kind::LinkToFolder;
        break;
    case PreparedCandidate::Kind::BrokenLink:
        outcome.kind = Kind::BrokenLink;
        break;
    case PreparedCandidate::Kind::Problem:
        // Named or found in a folder, a file that took its reader down is named, and the
        // import goes on with the next. What a folder holds besides photos is skipped; a
        // file the person named is one they asked for.
        if (prepared.problem.readerFailed)
            outcome.kind = Kind::ReaderFailed;
        else if (prepared.problem.notAPhoto && !candidate.named)
            outcome.kind = Kind::NotAPhoto;
        else
            outcome.kind = Kind::CannotImport;
        break;
    }
    return outcome;
}

namespace {

QString terminalLine(const ImportOutcome &outcome)
{
    using Kind = ImportOutcome::Kind;
    // Names are quoted and escaped, and so is what a reader said of a file: no byte of
    // either can act on the terminal.
    const QString name = quotedFileName(outcome.path);
    const QString why = terminalSafeText(outcome.message);
    switch (outcome.kind) {
    case Kind::Added:
        return QStringLiteral("slot %1").arg(outcome.slot);
    case Kind::WouldAdd:
        return QStringLiteral("would add %1").arg(name);
    case Kind::Checked:
        return {};
    case Kind::AlreadyStored:
        return outcome.slot < 0
                   ? QStringLiteral("lumaroo: skipped %1: already stored").arg(name)
                   : QStringLiteral("lumaroo: skipped %1: already stored as photo %2")
                         .arg(name, QString::number(outcome.slot + 1));
    case Kind::LinkToFolder:
        return QStringLiteral("lumaroo: skipped %1: a link to a folder, not followed").arg(name);
    case Kind::BrokenLink:
        return QStringLiteral("lumaroo: skipped %1: %2").arg(name, why);
    case Kind::NotAPhoto:
        return QStringLiteral("lumaroo: skipped %1: not a photo (%2)").arg(name, why);
    case Kind::ReaderFailed:
        return QStringLiteral("lumaroo: %1 could not be read: %2").arg(name, why);
    case Kind::CannotImport:
        return QStringLiteral("lumaroo: cannot import %1: %2").arg(name, why);
    case Kind::UnreadableFolder:
        return QStringLiteral("lumaroo: ") + why;
    case Kind::StoreFailed:
        // Another program's file (or a damaged one) at the store's path is named, with
        // where it is; otherwise the store was busy or not writable this time.
        return outcome.message.isEmpty()
                   ? QStringLiteral("lumaroo: the photo store cannot be written (it is busy, "
                                    "damaged or not writable); nothing more was stored")
                   : QStringLiteral("lumaroo: %1 Nothing more was stored.").arg(outcome.message);
    }
    return {};
}

QString dropLine(const ImportOutcome &outcome, ImportVoice voice)
{
    using Kind = ImportOutcome::Kind;
    // The editor names a file as it queues it for its crop step (QFile's decoding), the
    // widget in the locale's.
    const QString name = voice == ImportVoice::EditorDrop ? QFile::decodeName(outcome.path)
                                                          : QString::fromLocal8Bit(outcome.path);
    switch (outcome.kind) {
    case Kind::Added:
    case Kind::WouldAdd:
    case Kind::Checked:
    case Kind::LinkToFolder: // as the import: linked folders are not followed
        return {};
    case Kind::AlreadyStored:
        // The copy is named with the photo that holds it, not skipped without a word.
        return QStringLiteral("%1: already stored as photo %2").arg(name).arg(outcome.slot + 1);
    case Kind::ReaderFailed:
        if (voice == ImportVoice::WidgetDrop)
            return QStringLiteral("%1 could not be read: %2").arg(name, outcome.message);
        [[fallthrough]];
    case Kind::BrokenLink:
    case Kind::NotAPhoto:
    case Kind::CannotImport:
        return QStringLiteral("%1: %2").arg(name, outcome.message);
    case Kind::UnreadableFolder:
        return outcome.message;
    case Kind::StoreFailed:
        return outcome.message.isEmpty()
                   ? QStringLiteral("The photo store is busy, damaged or not writable: the rest "
                                    "was not added.")
                   : outcome.message;
    }
    return {};
}

} // namespace

QString importMessage(const ImportOutcome &outcome, ImportVoice voice)
{
    return voice == ImportVoice::Terminal ? terminalLine(outcome) : dropLine(outcome, voice);
}
