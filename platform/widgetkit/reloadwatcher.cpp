#include "platform/widgetkit/reloadwatcher.h"

#include <QDir>
#include <QFileInfo>

#include "platform/widgetcenter.h"

namespace platform {

ReloadWatcher::ReloadWatcher(QString kind, QObject *parent)
    : QObject(parent), m_kind(std::move(kind)), m_folder(WidgetCenter::requestFolder()),
      m_file(WidgetCenter::requestFile(m_kind))
{
    m_last = WidgetCenter::readRequest(m_kind);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { check(); });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { check(); });
    rewatch();
}

void ReloadWatcher::rewatch()
{
    // The request file is replaced by rename, which drops a watch on it: watch the folder
    // (or, until it exists, the nearest parent) and the current file again after each change.
    QString target = m_folder;
    while (!target.isEmpty() && !QFileInfo(target).isDir()) {
        const QString parentPath = QFileInfo(target).path();
        if (parentPath == target)
            break;
        target = parentPath;
    }
    QStringList wanted;
    if (!target.isEmpty() && QFileInfo(target).isDir())
        wanted << target;
    // Only a regular file is watched: anything else there is not a request.
    if (!m_file.isEmpty() && QFileInfo(m_file).isFile() && !QFileInfo(m_file).isSymLink())
        wanted << m_file;
    QStringList current = m_watcher.directories() + m_watcher.files();
    for (const QString &path : current) {
        if (!wanted.contains(path))
            m_watcher.removePath(path);
    }
    for (const QString &path : wanted) {
        if (!current.contains(path))
            m_watcher.addPath(path);
    }
}

void ReloadWatcher::check()
{
    rewatch();
    if (m_file.isEmpty())
        return;
    const QByteArray request = WidgetCenter::readRequest(m_kind);
    if (request.isEmpty() || request == m_last)
        return;
    m_last = request;
    emit reloadRequested();
}

} // namespace platform
