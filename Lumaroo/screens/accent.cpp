/*
 * Writes the accent pair into the active and inactive colour groups only, so disabled controls
 * keep the palette's own highlight.
 */
#include "Lumaroo/screens/accent.h"

#include <QApplication>
#include <QPalette>

void applyAccent(QApplication &app)
{
    QPalette palette = app.palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, accentColor());
        palette.setColor(group, QPalette::HighlightedText, onAccentColor());
    }
    app.setPalette(palette);
}
