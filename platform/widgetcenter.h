#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Asks the widget host of a kind to rebuild its timeline. The request is a file,
// <root>/widgetkit/<kind>.reload, replaced atomically with a value no other writer can
// produce at the same time (time, process id and a random part), so two requests never
// collapse into one and a watcher never reads half of one. Programs never talk directly.
class WidgetCenter {
public:
    static WidgetCenter &shared();

    // Returns the value written, empty when nothing was (an unwritable folder, a bad kind
    // name). Never reads or blocks on what is at the request path.
    QByteArray reloadTimelines(const QString &kind);

    // The folder of the request files and the file of one kind (empty for a bad kind).
    static QString requestFolder();
    static QString requestFile(const QString &kind);
    // The value of a kind's last request; empty when there is none, or when the path holds
    // anything but a regular file (never blocks).
    static QByteArray readRequest(const QString &kind);
    // How many requests this process has written (for tests).
    static quint64 requestsWritten();
};

} // namespace platform
