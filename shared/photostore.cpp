#include "shared/photostore.h"

#include "lumaroo_config.h"
#include "platform/defaults.h"
#include "platform/widgetcenter.h"

using platform::Defaults;

namespace {
std::unique_ptr<Defaults> openSharedSuite()
{
    return Defaults::openSuite(appGroupIdentifier());
}
} // namespace

QString appGroupIdentifier()
{
    return QString::fromLatin1(lumaroo::config::appGroupId);
}

QString slotKey(const QString &prefix, qint64 n)
{
    return prefix + QString::number(n);
}

qint64 countSlots()
{
    const auto suite = openSharedSuite();
    if (!suite)
        return 0;
    qint64 i = 0;
    while (suite->holds(slotKey(QLatin1String(kImageKeyPrefix), i), Defaults::Kind::Data))
        ++i;
    return i;
}

bool slotHasImage(qint64 n)
{
    const auto suite = openSharedSuite();
    return suite && suite->holds(slotKey(QLatin1String(kImageKeyPrefix), n), Defaults::Kind::Data);
}

std::optional<QByteArray> readSlotImage(qint64 n)
{
    const auto suite = openSharedSuite();
    return suite ? suite->data(slotKey(QLatin1String(kImageKeyPrefix), n)) : std::nullopt;
}

std::optional<QString> readSlotText(qint64 n)
{
    const auto suite = openSharedSuite();
    return suite ? suite->string(slotKey(QLatin1String(kTextKeyPrefix), n)) : std::nullopt;
}

std::optional<QString> readSlotPosition(qint64 n)
{
    const auto suite = openSharedSuite();
    return suite ? suite->string(slotKey(QLatin1String(kPositionKeyPrefix), n)) : std::nullopt;
}

void writeSlotImage(qint64 n, const QByteArray &bytes)
{
    if (const auto suite = openSharedSuite())
        suite->setData(slotKey(QLatin1String(kImageKeyPrefix), n), bytes);
}

void writeSlotText(qint64 n, const std::optional<QString> &text)
{
    if (const auto suite = openSharedSuite())
        suite->setString(slotKey(QLatin1String(kTextKeyPrefix), n), text);
}

void writeSlotPosition(qint64 n, ePosition position)
{
    if (const auto suite = openSharedSuite())
        suite->setString(slotKey(QLatin1String(kPositionKeyPrefix), n), positionCode(position));
}

void removeSlotImage(qint64 n)
{
    if (const auto suite = openSharedSuite())
        suite->remove(slotKey(QLatin1String(kImageKeyPrefix), n));
}

void removeSlotText(qint64 n)
{
    if (const auto suite = openSharedSuite())
        suite->remove(slotKey(QLatin1String(kTextKeyPrefix), n));
}

void removeSlotPosition(qint64 n)
{
    if (const auto suite = openSharedSuite())
        suite->remove(slotKey(QLatin1String(kPositionKeyPrefix), n));
}

void reloadWidget()
{
    platform::WidgetCenter::shared().reloadTimelines(QString::fromLatin1(kWidgetKind));
}
