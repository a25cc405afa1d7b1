/*
 * Maps each widget family to its size in points and to two spellings, of which the short one can
 * be read back for three of the four families. The switches have no default case, so a new family
 * needs a case in each of them.
 */
#include "platform/widgetkit/widgetfamily.h"

namespace platform {

QSizeF widgetFamilySize(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::systemSmall:
        return {170, 170};
    case WidgetFamily::systemMedium:
        return {364, 170};
    case WidgetFamily::systemLarge:
        return {364, 382};
    case WidgetFamily::systemExtraLarge:
        return {715, 382};
    }
    // Reached only by a value that is none of the enumerators, which then counts as small.
    return {170, 170};
}

QString widgetFamilyName(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::systemSmall:
        return QStringLiteral("systemSmall");
    case WidgetFamily::systemMedium:
        return QStringLiteral("systemMedium");
    case WidgetFamily::systemLarge:
        return QStringLiteral("systemLarge");
    case WidgetFamily::systemExtraLarge:
        return QStringLiteral("systemExtraLarge");
    }
    return {};
}

QString widgetFamilyShortName(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::systemSmall:
        return QStringLiteral("small");
    case WidgetFamily::systemMedium:
        return QStringLiteral("medium");
    case WidgetFamily::systemLarge:
        return QStringLiteral("large");
    case WidgetFamily::systemExtraLarge:
        return QStringLiteral("extraLarge");
    }
    return {};
}

// The match is exact and case-sensitive: "small" gives systemSmall, "Small" gives none. Extra
// large is not tried, so "extraLarge" gives none although widgetFamilyShortName() returns it.
std::optional<WidgetFamily> widgetFamilyFromShortName(const QString &name)
{
    for (WidgetFamily f : {WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                           WidgetFamily::systemLarge}) {
        if (name == widgetFamilyShortName(f))
            return f;
    }
    return std::nullopt;
}

} // namespace platform
