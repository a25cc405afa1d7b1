/*
 * Works out the app's data folder from the environment and creates folders on demand, parents
 * first, open to their owner alone.
 */
#include "platform/storeroot.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace platform {

QString storeRoot()
{
    const QString home = qEnvironmentVariable("LUMAROO_HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(home);
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome + QStringLiteral("/lumaroo"));
}

bool ensurePrivateFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).path();
    if (parent != clean && !ensurePrivateFolder(parent))
        return false;
    const QByteArray native = QFile::encodeName(clean);
    // EEXIST is no failure: another process may create the folder after the check above. The last
    // isDir() then tells a folder from a plain file of that name.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return QFileInfo(clean).isDir();
}

} // namespace platform
