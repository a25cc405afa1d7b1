#pragma once

class QApplication;

// The desktop widget program's name, title, icon and light or dark palette: what its
// window, menu and messages show. Once, right after `app` is made.
void setUpWidgetApplication(QApplication &app);
