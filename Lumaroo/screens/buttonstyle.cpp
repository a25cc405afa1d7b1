/*
 * Builds a button's style sheet from one shared template, then adds what the role needs. It relies
 * on style sheet precedence: between equally specific rules the later one wins, and a rule with a
 * state such as :hover beats one without.
 */
#include "Lumaroo/screens/buttonstyle.h"

#include <QPalette>

#include "platform/colorscheme.h"

QString buttonStyleSheet(ButtonRole role, const QPalette &palette, bool compact)
{
    // Only the padding is filled in here; %1 is put back as itself, leaving a slot for the role's
    // own colour rule.
    const QString shape = QStringLiteral(
        "QPushButton { border: 1px solid palette(mid); border-radius: 8px; padding: %2;"
        " background: palette(button); color: palette(button-text); %1 }"
        "QPushButton:hover { background: palette(light); }"
        "QPushButton:focus { border: 2px solid palette(highlight); }"
        "QPushButton:pressed { background: palette(midlight); }"
        "QPushButton:disabled { color: palette(mid); }")
        .arg(QStringLiteral("%1"), compact ? QStringLiteral("2px 10px") : QStringLiteral("6px 14px"));
    switch (role) {
    case ButtonRole::Main:
        // The hover and focus rules are repeated because the template's versions would otherwise
        // beat the plain highlight rule and turn the button light under the pointer.
        return shape.arg(QString()) +
               QStringLiteral("QPushButton { background: palette(highlight); color: palette(highlighted-text);"
                              " border-color: palette(highlight); font-weight: 600; }"
                              "QPushButton:hover { background: palette(highlight); }"
                              "QPushButton:focus { border: 2px solid %1; }")
                                  .arg(palette.color(QPalette::Highlight).darker(170).name());
    case ButtonRole::Destructive:
        // Lands after the template's text colour in the same block, so it wins, while the
        // :disabled rule still greys the text.
        return shape.arg(QStringLiteral("color: %1;").arg(platform::destructiveTextColor(palette).name()));
    case ButtonRole::Plain:
        break;
    }
    return shape.arg(QString());
}
