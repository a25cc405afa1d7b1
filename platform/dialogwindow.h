#pragma once

#include <Qt>

class QWidget;

namespace platform {

// The window flags of every dialog of the app: a title bar with a title and a close button
// only (no minimise, no maximise: a dialog goes with its window).
Qt::WindowFlags dialogWindowFlags();

// Makes `dialog` (before it is shown) a dialog of the window of `over` (null: the key
// window, else the active one): transient for it, so that window managers keep it over
// that window, attach it where they attach dialogs and leave it out of the task bar;
// window-modal (an application-modal one stays so); with dialogWindowFlags(). A QDialog is
// centred on that window when shown. Main thread only.
void attachDialog(QWidget *dialog, QWidget *over);

} // namespace platform
