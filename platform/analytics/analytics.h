#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

#include <vector>

namespace platform {

// The analytics client: events are appended, one JSON object per line
// {"time": ISO-8601 UTC, "name": ..., "parameters": {text: text}}, to
// <root>/analytics/events.jsonl (folder 0700, file 0600). Nothing leaves the machine.
// Fire and forget: an unwritable file drops the event. Main thread only.
class Analytics {
public:
    using Parameters = QMap<QString, QString>;

    // Prepares the log folder. Logging works without it; call it once at start-up.
    static void configure();
    static void logEvent(const QString &name, const Parameters &parameters = {});

    static QString logPath();

    struct Event {
        QDateTime time;
        QString name;
        Parameters parameters;
    };
    // Every readable event of the log, oldest first; unreadable lines are skipped.
    static std::vector<Event> readEvents();
};

} // namespace platform
