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
QString pixelHashKey(qint64 n) { return slotKey(QLatin1String(kPixelHashKeyPrefix), n); }

// The first of slots 0..count-1 whose pixel hash is `hash`.
std::optional<qint64> findPixelHash(const Defaults &suite, qint64 count, const QString &hash)
{
    for (qint64 n = 0; n < count; ++n) {
        if (suite.string(pixelHashKey(n)) == hash)
            return n;
    }
    return std::nullopt;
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
    return suite && suite->transaction([&] {
        return suite->setData(imageKey(n), bytes) && suite->remove(pixelHashKey(n));
    });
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
    return suite && suite->transaction([&] {
        return suite->remove(imageKey(n)) && suite->remove(pixelHashKey(n));
    });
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
                         : suite->remove(positionKey(n))) &&
               suite->remove(pixelHashKey(n));
    });
    return committed ? slot : std::nullopt;
}

SlotAdd addSlotUnlessStored(const QByteArray &png, const QByteArray &pixelHash,
                            const std::optional<QString> &text, std::optional<ePosition> position)
{
    SlotAdd result;
    const auto suite = openSharedSuite();
    if (!suite)
        return result;
    const QString hash = QString::fromLatin1(pixelHash);
    std::optional<qint64> stored;
    qint64 n = -1;
    const bool committed = suite->transaction([&] {
        const std::optional<qint64> count = tryCountSlotsIn(*suite);
        if (!count)
            return false;
        stored = findPixelHash(*suite, *count, hash);
        if (stored)
            return false; // nothing to write
        n = *count;
        return suite->setData(imageKey(n), png) && suite->setString(textKey(n), text) &&
               (position ? suite->setString(positionKey(n), positionCode(*position))
                         : suite->remove(positionKey(n))) &&
               suite->setString(pixelHashKey(n), hash);
    });
    if (stored)
        return {SlotAdd::Outcome::AlreadyStored, *stored};
    if (committed)
        return {SlotAdd::Outcome::Added, n};
    return result;
}

std::optional<qint64> slotWithPixelHash(const QByteArray &pixelHash)
{
    const auto suite = openSharedSuiteToRead();
    if (!suite)
        return std::nullopt;
    const std::optional<qint64> count = tryCountSlotsIn(*suite);
    return count ? findPixelHash(*suite, *count, QString::fromLatin1(pixelHash)) : std::nullopt;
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
        return suite->setData(imageKey(n), png) && suite->remove(pixelHashKey(n));
    });
    if (taken)
        return SlotWrite::Taken;
    return committed ? SlotWrite::Stored : SlotWrite::Failed;
}

QUrl photoPageURL(qint64 n)
{
    QUrl url;
    url.setScheme(QStringLiteral("lumaroo"));
    url.setHost(QStringLiteral("photo"));
    url.setPath(QLatin1Char('/') + QString::number(n + 1));
    return url;
}

std::optional<qint64> slotOfPhotoPageURL(const QUrl &url)
{
    if (url.scheme() != QLatin1String("lumaroo") || url.host() != QLatin1String("photo"))
        return std::nullopt;
    const QString digits = url.path().mid(1);
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok);
    if (!ok || number < 1 || digits != QString::number(number))
        return std::nullopt;
    return number - 1;
}

void reloadWidget()
{
    platform::WidgetCenter::shared().reloadTimelines(QString::fromLatin1(kWidgetKind));
}
