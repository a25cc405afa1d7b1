/*
 * Finds out whether the desktop wants dark or light and, for dark, restyles the application to
 * match. An environment variable is asked first, then the desktop portal over D-Bus. No answer
 * from either leaves the application's look untouched. The palette's window colour serves as the
 * test for darkness, both before restyling and when choosing a readable red.
 */
#include "platform/colorscheme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPalette>
#include <QStyleFactory>

namespace platform {

namespace {
// The portal answers with a variant inside a variant.
std::optional<uint> portalColorScheme()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // No autostart of a portal that is not running: the window must not wait for one.
    call.setAutoStartService(false);
    // Blocks the caller for at most 300 ms. A timeout arrives as an error message, which the type
    // check turns into no answer.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    QVariant value = reply.arguments().constFirst();
    // Unwraps as many layers as there are, so a single or a double variant both work.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    // ok turns false when the value is not a number, which keeps such a reply apart from a real 0.
    const uint scheme = value.toUInt(&ok);
    return ok ? std::optional<uint>(scheme) : std::nullopt;
}

QPalette darkPalette()
{
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 32), text(236, 236, 236);
    const QColor button(58, 58, 62), highlight(53, 132, 228), disabled(128, 128, 128);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 156));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(75, 75, 80));
    p.setColor(QPalette::Midlight, QColor(66, 66, 70));
    p.setColor(QPalette::Mid, QColor(90, 90, 96));
    p.setColor(QPalette::Dark, QColor(25, 25, 27));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(120, 170, 240));
    // Without a group, setColor() writes to all groups, so the disabled greys must come after the
    // general colours or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}
} // namespace

std::optional<ColorScheme> desktopColorScheme()
{
    // Wins over the portal and also works offscreen. Case does not matter, and another value is
    // ignored.
    const QByteArray forced = qgetenv("LUMAROO_COLOR_SCHEME").toLower();
    if (forced == "dark")
        return ColorScheme::Dark;
    if (forced == "light")
        return ColorScheme::Light;
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return std::nullopt; // tests and headless runs: no desktop to follow
    // 1: prefer dark, 2: prefer light, 0: no preference.
    if (const std::optional<uint> scheme = portalColorScheme()) {
        if (*scheme == 1)
            return ColorScheme::Dark;
        if (*scheme == 2)
            return ColorScheme::Light;
    }
    // Reached for 0, for an unknown number and when the portal gave no answer.
    return std::nullopt;
}

void applyDesktopColorScheme(QApplication &app)
{
    // An empty optional also differs from Dark, so no known preference returns here.
    if (desktopColorScheme() != ColorScheme::Dark)
        return;
    // Lightness runs from 0 to 255. The window colour of darkPalette(), 45, 45, 48, gives 46, so a
    // second call stops here.
    if (app.palette().color(QPalette::Window).lightness() < 128)
        return; // the platform's palette is dark already
    // The style goes first because changing it can reset the palette. Fusion draws from the
    // palette, while a platform style may ignore parts of it. If Fusion cannot be created, the
    // palette is still set.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(darkPalette());
}

QColor destructiveTextColor(const QPalette &palette)
{
    // The background decides, not the desktop's setting, so the red fits the palette in use: a
    // pale red on dark, a deep red on light.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    return dark ? QColor(0xff, 0x7b, 0x72) : QColor(0xc0, 0x1c, 0x28);
}

} // namespace platform
