/*
 * Builds the widget's configuration: a fresh Provider supplies the entries and a lambda wraps each
 * one in a LumarooGroupEntryView for drawing.
 */
#include "LumarooGroupExtension/lumaroogroup.h"

#include "LumarooGroupExtension/entryview.h"
#include "LumarooGroupExtension/provider.h"

platform::WidgetConfiguration LumarooGroup::body() const
{
    using platform::WidgetFamily;
    return platform::StaticConfiguration(kind, Provider(),
                                         [](const SimpleEntry &entry) {
                                             // The view's second member is left value-initialised
                                             // here, whereas the render command passes the
                                             // requested family in that place.
                                             return LumarooGroupEntryView{entry, {}};
                                         })
        .configurationDisplayName(QStringLiteral("Lumaroo"))
        .withDescription(QStringLiteral("See your favourite images on your home screen."))
        .supportedFamilies({WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                            WidgetFamily::systemLarge});
}
