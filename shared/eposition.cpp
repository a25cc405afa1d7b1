/*
 * Converts overlay positions to their two-letter codes and back by searching one shared table, so
 * both directions always agree.
 */
#include "shared/eposition.h"

#include <array>
#include <utility>

namespace {
constexpr std::array<std::pair<ePosition, const char *>, 5> kCodes{{
    {ePosition::lower_left, "LL"},
    {ePosition::lower_right, "LR"},
    {ePosition::upper_left, "UL"},
    {ePosition::upper_right, "UR"},
    {ePosition::random_pos, "RP"},
}};
} // namespace

QString positionCode(ePosition position)
{
    for (const auto &[value, code] : kCodes)
        if (value == position)
            return QString::fromLatin1(code);
    // A value outside the table gives a null string, which parsePositionCode turns into none.
    return {};
}

std::optional<ePosition> parsePositionCode(const QString &code)
{
    for (const auto &[value, text] : kCodes)
        if (code == QLatin1String(text))
            return value;
    return std::nullopt;
}
