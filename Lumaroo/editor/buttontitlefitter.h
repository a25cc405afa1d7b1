#pragma once

class QPushButton;

// Keeps the button's title on one line, shrinking its font down to `minimumScale` of the
// original size before the title would be cut. Follows the button's resizes and title
// changes. Main thread only.
void fitButtonTitle(QPushButton *button, double minimumScale);
