/*
 * Keeps a local event log as JSON lines: writing appends one compact object per event, and reading
 * parses the file back line by line. Both sides go through the same path under the store root and
 * share no state in memory. A failure to prepare or open the log is not reported; the event is
 * dropped, or the list comes back empty.
 */
#include "platform/analytics/analytics.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/storeroot.h"

namespace platform {

namespace {
QString logFolder()
{
    return storeRoot() + QStringLiteral("/analytics");
}
} // namespace

void Analytics::configure()
{
    // The result is not needed, as logEvent prepares the folder again before each write.
    ensurePrivateFolder(logFolder());
}

QString Analytics::logPath()
{
    return logFolder() + QStringLiteral("/events.jsonl");
}

void Analytics::logEvent(const QString &name, const Parameters &parameters)
{
    if (!ensurePrivateFolder(logFolder()))
        return;
    QJsonObject params;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        params.insert(it.key(), it.value());
    QJsonObject event;
    event.insert(QStringLiteral("time"),
                 QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    event.insert(QStringLiteral("name"), name);
    event.insert(QStringLiteral("parameters"), params);
    // Compact output has no line breaks and escapes those inside values, so an event stays on one
    // line.
    QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact);
    line.append('\n');

    QFile file(logPath());
    // Asked before open(), which creates the file. Permissions are set only on creation, so later
    // changes to them are kept.
    const bool existed = file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    if (!existed)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // One write per line so concurrent appenders do not interleave within an event.
    file.write(line);
}

std::vector<Analytics::Event> Analytics::readEvents()
{
    std::vector<Event> events;
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return events;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        // Blank and half-written lines end here, as they do not parse to an object.
        if (!doc.isObject())
            continue;
        const QJsonObject object = doc.object();
        Event event;
        // A missing or malformed time gives an invalid QDateTime, and the event is still returned.
        event.time = QDateTime::fromString(object.value(QStringLiteral("time")).toString(),
                                           Qt::ISODateWithMs);
        event.name = object.value(QStringLiteral("name")).toString();
        const QJsonObject params = object.value(QStringLiteral("parameters")).toObject();
        for (auto it = params.begin(); it != params.end(); ++it)
            event.parameters.insert(it.key(), it.value().toString());
        events.push_back(std::move(event));
    }
    return events;
}

} // namespace platform
