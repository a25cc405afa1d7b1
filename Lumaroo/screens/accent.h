#pragma once

#include <QColor>

class QApplication;

// The app's one accent, for every chosen or main control: the pink of the chosen size, which
// the corner buttons' chosen icons and the page dots share. Text on it is dark: white on this
// pink is too faint to read.
inline QColor accentColor() { return QColor(255, 124, 161); }
inline QColor onAccentColor() { return QColor(36, 31, 49); }

// Makes the accent `app`'s highlight (the main button, focus rings, selections) rather than
// a second colour from the desktop. After the desktop's colour scheme is applied.
void applyAccent(QApplication &app);
