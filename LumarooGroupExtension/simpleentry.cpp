#include "LumarooGroupExtension/simpleentry.h"

QString alignmentName(Alignment alignment)
{
    switch (alignment) {
    case Alignment::bottomLeading:
        return QStringLiteral("bottomLeading");
    case Alignment::bottomTrailing:
        return QStringLiteral("bottomTrailing");
    case Alignment::topLeading:
        return QStringLiteral("topLeading");
    case Alignment::topTrailing:
        return QStringLiteral("topTrailing");
    case Alignment::center:
        return QStringLiteral("center");
    }
    return {};
}

QString isoDateWithOffset(const QDateTime &date)
{
    const int offset = date.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return date.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject describeTimelineEntry(const SimpleEntry &entry)
{
    return {
        {QStringLiteral("date"), isoDateWithOffset(entry.date)},
        {QStringLiteral("text"), entry.text},
        {QStringLiteral("alignment"), alignmentName(entry.alignment)},
        {QStringLiteral("image"),
         QJsonObject{{QStringLiteral("width"), entry.image.width()},
                     {QStringLiteral("height"), entry.image.height()}}},
    };
}
