/*
 * Keeps a widget instance's family and position as three separate entries, opening the store
 * afresh for each load or save and building the keys in one place so that both sides agree.
 */
#include "platform/widgetkit/hoststate.h"

#include "platform/defaults.h"
#include "platform/storeroot.h"

namespace platform {
namespace {

std::unique_ptr<Defaults> openHostStore()
{
    return Defaults::openFile(storeRoot() + QStringLiteral("/widgethosts.sqlite"));
}

// For kind "clock", instance "1" and field "x" the key is "clock/1/x".
QString keyOf(const QString &kind, const QString &instance, const char *field)
{
    return kind + QLatin1Char('/') + instance + QLatin1Char('/') + QLatin1String(field);
}

} // namespace

HostPlacement loadHostPlacement(const QString &kind, const QString &instance)
{
    HostPlacement placement;
    const auto store = openHostStore();
    if (!store)
        return placement;
    if (const auto family = store->string(keyOf(kind, instance, "family")))
        placement.family = widgetFamilyFromShortName(*family);
    const auto x = store->integerValue(keyOf(kind, instance, "x"));
    const auto y = store->integerValue(keyOf(kind, instance, "y"));
    // Both coordinates are needed: a lone one, or one of 1000000 or more, leaves the position
    // empty, while a family read above is still returned.
    if (x && y && qAbs(*x) < 1000000 && qAbs(*y) < 1000000)
        placement.position = QPoint(int(*x), int(*y));
    return placement;
}

void saveHostPlacement(const QString &kind, const QString &instance, WidgetFamily family,
                       QPoint position)
{
    const auto store = openHostStore();
    if (!store)
        return;
    store->setString(keyOf(kind, instance, "family"), widgetFamilyShortName(family));
    store->setInteger(keyOf(kind, instance, "x"), position.x());
    store->setInteger(keyOf(kind, instance, "y"), position.y());
}

} // namespace platform
