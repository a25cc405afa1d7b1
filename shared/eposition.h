#pragma once

#include <QString>

#include <optional>

// Where the overlay text sits. Stored by its code; the order of the cases is fixed.
enum class ePosition { lower_left, lower_right, upper_left, upper_right, random_pos };

// "LL", "LR", "UL", "UR", "RP".
QString positionCode(ePosition position);

// Exact, case-sensitive match against the five codes in order; none otherwise.
std::optional<ePosition> parsePositionCode(const QString &code);
