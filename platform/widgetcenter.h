#pragma once

#include <QString>

namespace platform {

// Asks the widget host of a kind to rebuild its timeline. The request is a file,
// <root>/widgetkit/<kind>.reload, holding a counter that grows with every request; it is
// replaced atomically so a watcher never reads half of it. Programs never talk directly.
class WidgetCenter {
public:
    static WidgetCenter &shared();

    // Fire and forget: an unwritable folder or a bad kind name does nothing.
    void reloadTimelines(const QString &kind);

    // The folder of the request files and the file of one kind (empty for a bad kind).
    static QString requestFolder();
    static QString requestFile(const QString &kind);
    // The counter in a kind's request file; 0 when there is none.
    static quint64 readRequestCounter(const QString &kind);
};

} // namespace platform
