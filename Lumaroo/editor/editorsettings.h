#pragma once

#include <QtGlobal>

// The editor's three settings in the app's standard store. Each is read once per process,
// the first time it is needed; every change stores it, synchronizes and updates the copy.
// Main thread only.

// "PageCountKey": dots of the page indicator; only ever grows, also when another process
// (an import) has raised it meanwhile. Absent: 0.
qint64 pageCount();
void setPageCount(qint64 value);
// Raises the page count to at least `pages` (and to what another process stored); returns it.
qint64 raisePageCount(qint64 pages);

// "PositionTypeKey": the previewed widget size, 0 small, 1 medium, 2 large. Absent: 0.
qint64 widgetSizeSetting();
void setWidgetSizeSetting(qint64 value);

// "PositionValueKey": the last position button pressed, 0 bottom-left, 1 top-left,
// 2 top-right, 3 bottom-right, 4 random. Absent: 0.
qint64 positionButtonSetting();
void setPositionButtonSetting(qint64 value);
