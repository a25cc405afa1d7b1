#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

namespace platform {

// Watches the reload requests of one widget kind (WidgetCenter's request files) and emits
// reloadRequested each time that kind's request value changes. Requests for other kinds are
// ignored. The request folder (and the store root) may not exist yet: the watcher follows
// the nearest existing parent until it appears. Main thread; the store root is read once,
// at construction.
class ReloadWatcher : public QObject {
    Q_OBJECT
public:
    explicit ReloadWatcher(QString kind, QObject *parent = nullptr);

    // The value of the last request seen (empty: none).
    QByteArray lastRequest() const { return m_last; }

signals:
    void reloadRequested();

private:
    void rewatch();
    void check();

    QString m_kind;
    QString m_folder;
    QString m_file;
    QFileSystemWatcher m_watcher;
    QByteArray m_last;
};

} // namespace platform
