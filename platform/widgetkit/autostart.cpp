/*
 * Turns a program path and an instance name into a login entry on disk, and deletes it again.
 * Writing and removing derive the file path from the instance through the same function, so a
 * change to that mapping would leave entries already written out of removal's reach. The command
 * line passes through two escaping layers in a fixed order: first argument quoting, then the
 * string escaping of the file format.
 */
#include "platform/widgetkit/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/atomicfile.h"

namespace platform {

namespace {

constexpr const char *kEntryName = "org.lumaroo.LumarooWidget";
constexpr const char *kMainInstance = "main";

// A value of type string: backslashes and control characters escaped.
QString escapedValue(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        // This also doubles the backslashes that execArgument added: the argument a$b becomes
        // "a\$b" there and "a\\$b" in the file.
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

// One argument of an Exec line, before the value's own escaping: in double quotes when it
// holds a reserved character, with ", `, $ and \ escaped inside them; % doubled, as it
// starts a field code.
QString execArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument needs quotes too, or it would vanish from the command line.
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    QString out;
    if (quote)
        out += QLatin1Char('"');
    for (const QChar c : argument) {
        if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                      c == QLatin1Char('\\')))
            out += QLatin1Char('\\');
        out += c;
        // Applies with or without quotes, since % is not in the reserved list: 50% becomes 50%%
        // and stays unquoted.
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
    }
    if (quote)
        out += QLatin1Char('"');
    return out;
}

} // namespace

QString autostartFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString autostartEntryPath(const QString &instance)
{
    QString name = QLatin1String(kEntryName);
    if (instance != QLatin1String(kMainInstance)) {
        name += QLatin1Char('-');
        for (const char byte : instance.toUtf8()) {
            // Plain char may be signed; without the cast a byte such as 0xC3 would widen to
            // FFFFFFC3 in the hex below.
            const auto c = static_cast<unsigned char>(byte);
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                name += QLatin1Char(char(c));
            else
                name += QStringLiteral("_%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return autostartFolder() + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

QByteArray autostartEntry(const QString &program, const QString &instance)
{
    QString exec = execArgument(program);
    QString name = QStringLiteral("Lumaroo Widget");
    if (instance != QLatin1String(kMainInstance)) {
        exec += QStringLiteral(" --instance ") + execArgument(instance);
        name += QStringLiteral(" (%1)").arg(instance);
    }
    // One arg call with three values fills the text in a single pass, so a %2 inside an instance
    // name is not replaced in turn. TryExec takes a bare path, hence no argument quoting there.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Comment=See your favourite images on your desktop\n"
                                        "TryExec=%2\n"
                                        "Exec=%3\n"
                                        "Icon=lumaroo\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(escapedValue(name), escapedValue(program), escapedValue(exec));
    return text.toUtf8();
}

bool writeAutostartEntry(const QString &program, const QString &instance, QString *error)
{
    const QString folder = autostartFolder();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot make the folder %1").arg(folder);
        return false;
    }
    return writeFileAtomically(autostartEntryPath(instance), autostartEntry(program, instance),
                               0644, error);
}

bool removeAutostartEntry(const QString &instance, QString *error)
{
    const QString path = autostartEntryPath(instance);
    QFile file(path);
    // exists() follows links and is false for a dangling one; the second test lets such a link be
    // removed as well.
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return true;
    if (file.remove())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

} // namespace platform
