#pragma once

#include <QString>

class QPalette;

// The app's one shape for text buttons, in the desktop's palette: the main action in the
// highlight colour, deletions in red text, the rest plain.
enum class ButtonRole { Plain, Main, Destructive };

QString buttonStyleSheet(ButtonRole role, const QPalette &palette, bool compact = false);
