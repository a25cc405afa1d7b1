#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QObject;
class QWidget;
class QScreen;

namespace platform {

// `frame` moved (and shrunk where it is larger) so that all of it lies inside `area`.
QRect fitInside(const QRect &frame, const QRect &area);

// The screen holding most of `frame`, else the nearest one, else the primary one.
QScreen *screenFor(const QRect &frame);

// The available area of the screen `widget` is on (or would be on), less room for a window
// manager's frame: what a top-level window's contents can use.
QRect usableArea(const QWidget *widget);

// Calls `changed` whenever a screen is added or removed, the primary screen changes, or a
// screen's geometry, available area or density changes, for as long as `context` lives.
// Queued: the screens' new geometry is in place when it runs.
void whenScreensChange(QObject *context, const std::function<void()> &changed);

// A top-level window that opens at its designed size, no larger than its screen; restores
// the size and place remembered under `key` in the standard store; remembers them when it
// is hidden; and is moved back inside the screens when they change.
void manageWindowPlacement(QWidget *window, QSize designed, const QString &key);

// A window that opened at its designed size (nothing was remembered) takes `height` instead
// where that is smaller, its middle kept where it was: the height its content wants, known
// only once the content is laid out. Only the first call after it opened counts.
void fitOpeningHeight(QWidget *window, int height);

} // namespace platform
