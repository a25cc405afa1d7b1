/*
 * Keeps the editor's three integer settings, each in a function-local static made on first use,
 * behind plain getters and setters.
 */
#include "Lumaroo/editor/editorsettings.h"

#include "platform/processsetting.h"

namespace {
platform::ProcessIntegerSetting &pageCountSetting()
{
    static platform::ProcessIntegerSetting setting(QStringLiteral("PageCountKey"));
    return setting;
}
// The key's name differs from its use: the widget size is stored under "PositionTypeKey", the
// corner button under "PositionValueKey".
platform::ProcessIntegerSetting &widgetSize()
{
    static platform::ProcessIntegerSetting setting(QStringLiteral("PositionTypeKey"));
    return setting;
}
platform::ProcessIntegerSetting &positionButton()
{
    static platform::ProcessIntegerSetting setting(QStringLiteral("PositionValueKey"));
    return setting;
}
} // namespace

qint64 pageCount() { return pageCountSetting().value(); }
// Goes through raiseTo, not set as the other setters do, so a smaller value does not lower the
// count.
void setPageCount(qint64 value) { pageCountSetting().raiseTo(value); }
qint64 raisePageCount(qint64 pages) { return pageCountSetting().raiseTo(pages); }
qint64 widgetSizeSetting() { return widgetSize().value(); }
void setWidgetSizeSetting(qint64 value) { widgetSize().set(value); }
qint64 positionButtonSetting() { return positionButton().value(); }
void setPositionButtonSetting(qint64 value) { positionButton().set(value); }
