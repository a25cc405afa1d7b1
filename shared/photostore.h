#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include "shared/eposition.h"

namespace platform {
class Defaults;
}

// The photo slots that the editor writes and the widget reads, in the app group's suite.
// Every operation opens its own handle and closes it before returning. Reads never create
// the store. When the suite cannot be opened, writes do nothing (and return false) and
// reads are absent (false, 0). Any thread, but the app calls them on its main thread.

inline constexpr const char *kImageKeyPrefix = "IMG_DATA";
inline constexpr const char *kTextKeyPrefix = "TEXT_DATA";
inline constexpr const char *kPositionKeyPrefix = "POS_DATA";
// Our own key beside an imported slot: the SHA-256 of the stored photo's pixels and, after
// a space, that of the image bytes it was computed for (hex), so an import can tell a photo
// that is already stored. Our other writes of the slot's image remove it; one of another
// program that does not know of it makes the bytes differ, and the hash is no longer
// trusted. The widget never reads it.
inline constexpr const char *kPixelHashKeyPrefix = "LUMAROO_PIXELS";
// The side of a stored photo in pixels: every writer stores a slot's image this high (an
// import, a drop or the widget's crop a square of this side), and the editor lays its
// previews out for it.
inline constexpr int kStoredPhotoSide = 500;
// The widget kind the editor asks to reload.
inline constexpr const char *kWidgetKind = "LumarooGroup";

// The app group shared by both programs (a build-time setting).
QString appGroupIdentifier();

// prefix followed by n in plain decimal: IMG_DATA0, TEXT_DATA12.
QString slotKey(const QString &prefix, qint64 n);

// The length of the unbroken run of slots 0, 1, 2, ... whose image key holds data.
// One query over the image keys; the images are never copied out.
qint64 countSlots();
// The same count on a suite the caller already holds open.
qint64 countSlotsIn(const platform::Defaults &suite);
// The same, but a count that could not be made is absent, never 0: writers must not take a
// busy or damaged store for an empty one.
std::optional<qint64> tryCountSlotsIn(const platform::Defaults &suite);
bool slotHasImage(qint64 n);

std::optional<QByteArray> readSlotImage(qint64 n);
std::optional<QString> readSlotText(qint64 n);
std::optional<QString> readSlotPosition(qint64 n);

// What slot n holds; each part absent when it is not stored (or cannot be read).
struct StoredSlot {
    std::optional<QByteArray> image;
    std::optional<QString> text;
    std::optional<QString> position;
};
// Slot n through a suite the caller holds open (its reads see one state of the store when
// made inside Defaults::readTogether).
StoredSlot readSlotIn(const platform::Defaults &suite, qint64 n);
// Slot n's corner code alone, through a suite the caller holds open.
std::optional<QString> readSlotPositionIn(const platform::Defaults &suite, qint64 n);

// Writes return whether the value was committed.
// Image writes and removals also drop the slot's pixel hash: it no longer describes it.
bool writeSlotImage(qint64 n, const QByteArray &bytes);
// No text object (nullopt) removes the key; the empty string is stored as a text.
bool writeSlotText(qint64 n, const std::optional<QString> &text);
bool writeSlotPosition(qint64 n, ePosition position);

bool removeSlotImage(qint64 n);
bool removeSlotText(qint64 n);
bool removeSlotPosition(qint64 n);

// Adds a photo after the last counted one: in one transaction, claims slot countSlots()
// and writes its image, and its caption and corner when given (a caption or corner already
// stored for that slot, typed before it had a photo, stays when none is given), so two
// writers never take the same slot and no reader sees part of a slot.
// The slot, or absent when nothing was stored (store cannot be opened, busy, damaged, or
// the count failed). Asks for no reload.
std::optional<qint64> addSlot(const QByteArray &png, const std::optional<QString> &text,
                              std::optional<ePosition> position);

struct SlotAdd {
    enum class Outcome { Added, AlreadyStored, Failed };
    Outcome outcome = Outcome::Failed;
    qint64 slot = -1; // the slot added, or the one already holding the same pixels
};
// addSlot, unless a stored slot (behind a gap too) already holds a photo with the same
// pixel hash; the check and the add are one transaction, so two imports of one photo store
// it once. The hash is kept under kPixelHashKeyPrefix.
SlotAdd addSlotUnlessStored(const QByteArray &png, const QByteArray &pixelHash,
                            const std::optional<QString> &text,
                            std::optional<ePosition> position);
// The same on the shared suite the caller holds open for writing (see openSharedStore):
// a run of imports opens it once.
SlotAdd addSlotUnlessStored(platform::Defaults &suite, const QByteArray &png,
                            const QByteArray &pixelHash, const std::optional<QString> &text,
                            std::optional<ePosition> position);
// The shared suite opened for writing (created when missing); null when it cannot be.
std::unique_ptr<platform::Defaults> openSharedStore();
// The lowest stored slot whose photo has this pixel hash (read-only; absent: none, or no
// store).
std::optional<qint64> slotWithPixelHash(const QByteArray &pixelHash);

enum class SlotWrite { Stored, Taken, Failed };
// Stores the image of slot n. With `onlyIfEmpty`, checks in the same transaction that the
// slot holds no image yet, so a photo another writer added meanwhile is never overwritten
// (Taken, nothing written).
SlotWrite storeSlotImage(qint64 n, const QByteArray &png, bool onlyIfEmpty);

// What to tell the person at start when the shared store cannot take their photos: it is
// damaged, or the file at its place is not Lumaroo's (both name the file, which is left as
// it is). Nothing when it is sound, missing (a first start) or only busy.
std::optional<QString> sharedStoreProblem();

// The address of slot n's page in the editor, lumaroo://photo/N with N = n + 1, which the
// widget hands on when its photo is double-clicked; and back (absent: not such an address).
QUrl photoPageURL(qint64 n);
std::optional<qint64> slotOfPhotoPageURL(const QUrl &url);

// Asks the widget host of kind "LumarooGroup" for a new timeline.
void reloadWidget();
