/*
 * Replaces a file in one step by filling a temporary file beside it and renaming that over the
 * target. Until the rename, each failure removes the temporary file and leaves the target alone.
 */
#include "platform/atomicfile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Returns false so that callers can report and leave in one statement.
bool fail(QString *error, int code)
{
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(code));
    return false;
}

} // namespace

bool writeFileAtomically(const QString &path, const QByteArray &bytes, int mode, QString *error,
                         Durability durability)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // In the same folder, because rename() cannot cross file systems. For notes.txt the template
    // is .notes.txt.XXXXXX, and mkostemp fills in the X's in place.
    QByteArray temp = QFile::encodeName(info.absolutePath()) + "/." +
                      QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error, errno);
    // The code arrives by value, since close() and unlink() may change errno.
    const auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(temp.constData());
        return fail(error, code);
    };
    // lstat() does not follow a link, so a link's target does not lend its mode.
    struct stat old {};
    if (::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode))
        mode = int(old.st_mode & 07777); // a file replaced keeps its mode
    if (::fchmod(fd, mode_t(mode)) != 0)
        return abandon(errno);
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        // write() may take fewer bytes than asked: 3000 of 8000 leaves 5000 for the next round.
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return abandon(errno);
        }
        data += written;
        left -= written;
    }
    const bool durable = durability == Durability::SurvivesPowerCut;
    // Synced before the rename, or a power cut could leave the new name on incomplete data.
    if (durable && ::fsync(fd) != 0)
        return abandon(errno);
    // The descriptor is not to be closed again after this, so the failures below do not use
    // abandon().
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return fail(error, code);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return fail(error, code);
    }
    if (!durable)
        return true;
    // The rename itself survives a power cut only once the folder is on disk too.
    const int dir = ::open(QFile::encodeName(info.absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The file is already replaced, so a folder that cannot be opened does not change the result.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace platform
