#include "shared/photostore.h"

#include <vector>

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
    return suite ? countSlotsIn(*suite) : 0;
}

qint64 countSlotsIn(const Defaults &suite)
{
    // One query for every image key instead of one probe per slot: the widget recounts for
    // each entry it makes.
    const QString prefix = QLatin1String(kImageKeyPrefix);
    const QStringList keys = suite.keysWithPrefix(prefix, Defaults::Kind::Data);
    std::vector<bool> present(size_t(keys.size()), false);
    for (const QString &key : keys) {
        const QStringView digits = QStringView(key).mid(prefix.size());
        bool ok = false;
        const qint64 n = digits.toLongLong(&ok);
        // Only the key slotKey makes for n counts ("IMG_DATA01" or "IMG_DATA+1" are not slot 1).
        if (ok && n >= 0 && n < qint64(present.size()) && digits == QString::number(n))
            present[size_t(n)] = true;
    }
    qint64 count = 0;
    while (count < qint64(present.size()) && present[size_t(count)])
        ++count;
    return count;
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
