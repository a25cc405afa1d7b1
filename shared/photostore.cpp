/*
 * Keeps photos as numbered slots in a key-value store: a slot is an image key plus optional text,
 * position and pixel hash keys ending in the same number. No count is stored; it is worked out as
 * the unbroken run of image keys from 0, and a new photo takes the number after that run.
 * Functions handed a suite work on the caller's handle, so their reads and writes can join its
 * transaction; the others open a handle for the one call. Whatever writes or removes an image also
 * sets or removes its pixel hash key in the same transaction.
 */
#include "shared/photostore.h"

#include <QCryptographicHash>
#include <QImage>

#include <vector>

#include "lumaroo_config.h"
#include "platform/defaults.h"
#include "platform/widgetcenter.h"
#include "shared/photoimport.h"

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

// What is kept under a slot's pixel hash key: the pixels' hash and, after a space, the
// SHA-256 of the image bytes it was computed for (both hex). Another program may replace
// the image without knowing of the key, so the hash speaks for the slot only while the
// bytes are still those.
QString pixelRecord(const QByteArray &pixelHash, const QByteArray &png)
{
    // Hex holds no space, so the first space always parts the two hashes when the record is read
    // back.
    return QString::fromLatin1(pixelHash + ' ' +
                               QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex());
}

// Whether slot n's record says `hash` and still describes the image stored there. A record
// of an older version (the hash alone) is checked by hashing the stored pixels again.
bool holdsPixels(const Defaults &suite, qint64 n, const QString &record, const QString &hash)
{
    // With no space indexOf gives -1, and left(-1) is the whole view, so a record that is only a
    // hash compares in full.
    const QStringView recorded = QStringView(record).left(record.indexOf(QLatin1Char(' ')));
    // Comparing the text first means image bytes are loaded only for a slot whose record already
    // claims this hash.
    if (recorded != hash)
        return false;
    const std::optional<QByteArray> png = suite.data(imageKey(n));
    if (!png)
        return false;
    // Rebuilding the record from the bytes stored now makes a replaced image fail the comparison,
    // even though its old pixel hash still matches.
    if (record.size() > recorded.size())
        return record == pixelRecord(hash.toLatin1(), *png);
    // Without a hash of the bytes, only decoding can confirm the match; an image that no longer
    // decodes counts as different.
    const QImage stored = QImage::fromData(*png);
    return !stored.isNull() && pixelHash(stored) == hash.toLatin1();
}

// The lowest stored slot whose photo has the pixel hash `hash`, behind a gap too.
std::optional<qint64> findPixelHash(const Defaults &suite, const QString &hash, bool *ok)
{
    const QString prefix = QLatin1String(kPixelHashKeyPrefix);
    const QStringList keys = suite.keysWithPrefix(prefix, Defaults::Kind::String, ok);
    std::optional<qint64> found;
    for (const QString &key : keys) {
        const QStringView digits = QStringView(key).mid(prefix.size());
        bool isNumber = false;
        const qint64 n = digits.toLongLong(&isNumber);
        // The keys may come in any order, so a slot above the best match is passed over before its
        // image is read: with 5 found, 9 is skipped and 2 is still tried. Comparing the digits
        // with the number printed again drops forms such as "07".
        if (!isNumber || n < 0 || digits != QString::number(n) || (found && n > *found))
            continue;
        const std::optional<QString> record = suite.string(key);
        if (record && holdsPixels(suite, n, *record, hash))
            found = n;
    }
    return found;
}
} // namespace

QString appGroupIdentifier()
{
    return QString::fromLatin1(lumaroo::config::appGroupId);
}

QString slotKey(const QString &prefix, qint64 n)
{
    // Plain decimal without padding. The key scans accept a number only in this form, so changing
    // it here would hide the stored slots from them.
    return prefix + QString::number(n);
}

qint64 countSlots()
{
    const auto suite = openSharedSuiteToRead();
    return suite ? countSlotsIn(*suite) : 0;
}

qint64 countSlotsIn(const Defaults &suite)
{
    // A failed listing also reads as 0 here. Code that picks a slot to write needs
    // tryCountSlotsIn, or it would take a full store for an empty one and write over slot 0.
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
    // A run from 0 cannot be longer than the number of keys, so larger numbers can be ignored.
    // Keys 0, 1 and 3 give three entries; 3 falls outside, entry 2 stays false, and the count is
    // 2.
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
    return suite ? readSlotPositionIn(*suite, n) : std::nullopt;
}

StoredSlot readSlotIn(const Defaults &suite, qint64 n)
{
    return {suite.data(imageKey(n)), suite.string(textKey(n)), readSlotPositionIn(suite, n)};
}

std::optional<QString> readSlotPositionIn(const Defaults &suite, qint64 n)
{
    return suite.string(positionKey(n));
}

bool writeSlotImage(qint64 n, const QByteArray &bytes)
{
    const auto suite = openSharedSuite();
    return suite && suite->transaction([&] {
        // The hash of the new bytes is not known here, so the old record goes with the old image
        // rather than describing a photo that is no longer there.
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
        // Later slots are not renumbered, and the caption and position stay. Removing 1 from slots
        // 0 to 3 leaves a count of 1, so the next photo added goes into slot 1.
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

namespace {

// Slot n's photo, and its caption and corner where given: a caption or corner a person
// typed on a page before it had a photo stays unless the photo comes with its own.
bool writeSlot(Defaults &suite, qint64 n, const QByteArray &png, const std::optional<QString> &text,
               std::optional<ePosition> position)
{
    // Stops at the first write that fails and returns false, so it must run inside a transaction
    // for the earlier writes not to remain alone.
    return suite.setData(imageKey(n), png) && (!text || suite.setString(textKey(n), *text)) &&
           (!position || suite.setString(positionKey(n), positionCode(*position)));
}

} // namespace

std::optional<qint64> addSlot(const QByteArray &png, const std::optional<QString> &text,
                              std::optional<ePosition> position)
{
    const auto suite = openSharedSuite();
    if (!suite)
        return std::nullopt;
    std::optional<qint64> slot;
    const bool committed = suite->transaction([&] {
        // Counted inside the transaction, so that no other writer can claim the same number
        // between the count and the write.
        slot = tryCountSlotsIn(*suite);
        if (!slot)
            return false;
        const qint64 n = *slot;
        // A record may be left at this number from an earlier photo, and this call has no pixel
        // hash to put in its place.
        return writeSlot(*suite, n, png, text, position) && suite->remove(pixelHashKey(n));
    });
    // The slot is set before anything is written, so it is handed out only once the commit has
    // succeeded.
    return committed ? slot : std::nullopt;
}

std::unique_ptr<Defaults> openSharedStore()
{
    // Lets a caller keep one writable handle over many adds, as PhotoImport does for a run.
    return openSharedSuite();
}

SlotAdd addSlotUnlessStored(const QByteArray &png, const QByteArray &pixelHash,
                            const std::optional<QString> &text, std::optional<ePosition> position)
{
    const auto suite = openSharedSuite();
    return suite ? addSlotUnlessStored(*suite, png, pixelHash, text, position) : SlotAdd{};
}

SlotAdd addSlotUnlessStored(Defaults &suite, const QByteArray &png, const QByteArray &pixelHash,
                            const std::optional<QString> &text, std::optional<ePosition> position)
{
    SlotAdd result;
    const QString hash = QString::fromLatin1(pixelHash);
    std::optional<qint64> stored;
    qint64 n = -1;
    const bool committed = suite.transaction([&] {
        const std::optional<qint64> count = tryCountSlotsIn(suite);
        bool listed = false;
        stored = findPixelHash(suite, hash, &listed);
        // An unreadable list of hashes stops the add just as a failed count does: a copy already
        // stored could otherwise go unnoticed.
        if (!count || !listed || stored)
            return false; // nothing to write
        n = *count;
        return writeSlot(suite, n, png, text, position) &&
               suite.setString(pixelHashKey(n), pixelRecord(pixelHash, png));
    });
    // Tested before the commit, because finding a copy also ends the transaction with false. A
    // photo matching slot 1 of three gives AlreadyStored with 1, not a failure.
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
    std::optional<qint64> found;
    // Keys, records and image bytes are read as one group, since a match depends on a record and
    // its image agreeing. No listing status is asked for, so an empty result can mean no match or
    // a failed listing.
    suite->readTogether([&] { found = findPixelHash(*suite, QString::fromLatin1(pixelHash), nullptr); });
    return found;
}

SlotWrite storeSlotImage(qint64 n, const QByteArray &png, bool onlyIfEmpty)
{
    const auto suite = openSharedSuite();
    if (!suite)
        return SlotWrite::Failed;
    // An occupied slot and a failed write both leave the transaction uncommitted; this flag tells
    // them apart.
    bool taken = false;
    const bool committed = suite->transaction([&] {
        // Checked within the transaction, so the slot cannot be filled between the look and the
        // write.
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

std::optional<QString> sharedStoreProblem()
{
    const QString path = Defaults::suitePath(appGroupIdentifier());
    switch (Defaults::checkSuite(appGroupIdentifier())) {
    case platform::StoreHealth::Damaged:
        return QStringLiteral("The file that keeps your photos is damaged, so Lumaroo will not "
                              "change it: %1. Keep a copy of it; to start afresh, move it away.")
            .arg(path);
    case platform::StoreHealth::Foreign:
        return QStringLiteral("The file where Lumaroo keeps your photos is not one of Lumaroo's, "
                              "so Lumaroo will not change it: %1. Move it away to start afresh.")
            .arg(path);
    // These give no text of their own; PhotoImport then reports a StoreFailed with an empty
    // message, which importMessage words in general terms.
    case platform::StoreHealth::Missing:
    case platform::StoreHealth::Sound:
    case platform::StoreHealth::Busy:
        break;
    }
    return std::nullopt;
}

QUrl photoPageURL(qint64 n)
{
    QUrl url;
    url.setScheme(QStringLiteral("lumaroo"));
    url.setHost(QStringLiteral("photo"));
    // Pages count from 1 and slots from 0: slot 0 has the path "/1".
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
    // Accepts only what photoPageURL writes: "/3" is slot 2, while "/0", "/03", "/+3" and an empty
    // path are refused.
    if (!ok || number < 1 || digits != QString::number(number))
        return std::nullopt;
    return number - 1;
}

void reloadWidget()
{
    // None of the writes above call this, so a caller storing many photos can ask for one reload
    // at the end.
    platform::WidgetCenter::shared().reloadTimelines(QString::fromLatin1(kWidgetKind));
}
