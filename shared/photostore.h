#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "shared/eposition.h"

namespace platform {
class Defaults;
}

// The photo slots that the editor writes and the widget reads, in the app group's suite.
// Every operation opens its own handle and closes it before returning. When the suite
// cannot be opened, writes do nothing and reads are absent (false, 0). Any thread, but the
// app calls them on its main thread.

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
bool slotHasImage(qint64 n);

std::optional<QByteArray> readSlotImage(qint64 n);
std::optional<QString> readSlotText(qint64 n);
std::optional<QString> readSlotPosition(qint64 n);

void writeSlotImage(qint64 n, const QByteArray &bytes);
// No text object (nullopt) removes the key; the empty string is stored as a text.
void writeSlotText(qint64 n, const std::optional<QString> &text);
void writeSlotPosition(qint64 n, ePosition position);

void removeSlotImage(qint64 n);
void removeSlotText(qint64 n);
void removeSlotPosition(qint64 n);

// Asks the widget host of kind "LumarooGroup" for a new timeline.
void reloadWidget();
