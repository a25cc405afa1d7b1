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

std::unique_ptr<Defaults> openSharedSuiteToRead()
{
    return Defaults::openSuite(appGroupIdentifier(), platform::StoreAccess::Read);
}

QString imageKey(qint64 n) { return slotKey(QLatin1String(kImageKeyPrefix), n); }
QString textKey(qint64 n) { return slotKey(QLatin1String(kTextKeyPrefix), n); }
QString positionKey(qint64 n) { return slotKey(QLatin1String(kPositionKeyPrefix), n); }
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
    const auto suite = openSharedSuiteToRead();
    return suite ? countSlotsIn(*suite) : 0;
}

qint64 countSlotsIn(const Defaults &suite)
{
    return tryCountSlotsIn(suite).value_or(0);
}

std::optional<qint64> tryCountSlotsIn(const Defaults &suite)
{
    // One query for every image key instead of one probe per slot.
    const QString prefix = QLatin1String(kImageKeyPrefix);
    bool listed = false;
    const QStringList keys = suite.keysWithPrefix(prefix, Defaults::Kind::Data, &listed);
    if (!listed)
        return std::nullopt;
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
    const auto suite = openSharedSuiteToRead();
    return suite && suite->holds(imageKey(n), Defaults::Kind::Data);
}

std::optional<QByteArray> readSlotImage(qint64 n)
{
    const auto suite = openSharedSuiteToRead();
    return suite ? suite->data(imageKey(n)) : std::nullopt;
}

std::optional<QString> readSlotText(qint64 n)
{
    const auto suite = openSharedSuiteToRead();
    return suite ? suite->string(textKey(n)) : std::nullopt;
}

std::optional<QString> readSlotPosition(qint64 n)
{
    const auto suite = openSharedSuiteToRead();
    return suite ? suite->string(positionKey(n)) : std::nullopt;
}

bool writeSlotImage(qint64 n, const QByteArray &bytes)
{
    const auto suite = openSharedSuite();
    return suite && suite->setData(imageKey(n), bytes);
}

bool writeSlotText(qint64 n, const std::optional<QString> &text)
{
    const auto suite = openSharedSuite();
    return suite && suite->setString(textKey(n), text);
}

bool writeSlotPosition(qint64 n, ePosition position)
{
    const auto suite = openSharedSuite();
    return suite && suite->setString(positionKey(n), positionCode(position));
}

bool removeSlotImage(qint64 n)
{
    const auto suite = openSharedSuite();
    return suite && suite->remove(imageKey(n));
}

bool removeSlotText(qint64 n)
{
    const auto suite = openSharedSuite();
    return suite && suite->remove(textKey(n));
}

bool removeSlotPosition(qint64 n)
{
    const auto suite = openSharedSuite();
    return suite && suite->remove(positionKey(n));
}

std::optional<qint64> addSlot(const QByteArray &png, const std::optional<QString> &text,
                              std::optional<ePosition> position)
{
    const auto suite = openSharedSuite();
    if (!suite)
        return std::nullopt;
    std::optional<qint64> slot;
    const bool committed = suite->transaction([&] {
        slot = tryCountSlotsIn(*suite);
        if (!slot)
            return false;
        const qint64 n = *slot;
        return suite->setData(imageKey(n), png) && suite->setString(textKey(n), text) &&
               (position ? suite->setString(positionKey(n), positionCode(*position))
                         : suite->remove(positionKey(n)));
    });
    return committed ? slot : std::nullopt;
}

SlotWrite storeSlotImage(qint64 n, const QByteArray &png, bool onlyIfEmpty)
{
    const auto suite = openSharedSuite();
    if (!suite)
        return SlotWrite::Failed;
    bool taken = false;
    const bool committed = suite->transaction([&] {
        if (onlyIfEmpty && suite->holds(imageKey(n), Defaults::Kind::Data)) {
            taken = true;
            return false;
        }
        return suite->setData(imageKey(n), png);
    });
    if (taken)
        return SlotWrite::Taken;
    return committed ? SlotWrite::Stored : SlotWrite::Failed;
}

void reloadWidget()
{
    platform::WidgetCenter::shared().reloadTimelines(QString::fromLatin1(kWidgetKind));
}
