#pragma once

#include <QByteArray>
#include <QString>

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

// Writes return whether the value was committed.
bool writeSlotImage(qint64 n, const QByteArray &bytes);
// No text object (nullopt) removes the key; the empty string is stored as a text.
bool writeSlotText(qint64 n, const std::optional<QString> &text);
bool writeSlotPosition(qint64 n, ePosition position);

bool removeSlotImage(qint64 n);
bool removeSlotText(qint64 n);
bool removeSlotPosition(qint64 n);

// Adds a photo after the last counted one: in one transaction, claims slot countSlots()
// and writes its image, its caption (removed when none) and its corner (removed when
// none), so two writers never take the same slot and no reader sees part of a slot.
// The slot, or absent when nothing was stored (store cannot be opened, busy, damaged, or
// the count failed). Asks for no reload.
std::optional<qint64> addSlot(const QByteArray &png, const std::optional<QString> &text,
                              std::optional<ePosition> position);

enum class SlotWrite { Stored, Taken, Failed };
// Stores the image of slot n. With `onlyIfEmpty`, checks in the same transaction that the
// slot holds no image yet, so a photo another writer added meanwhile is never overwritten
// (Taken, nothing written).
SlotWrite storeSlotImage(qint64 n, const QByteArray &png, bool onlyIfEmpty);

// Asks the widget host of kind "LumarooGroup" for a new timeline.
void reloadWidget();
