/*
 * Swaps stderr for a memory file while Qt brings up its platform, then decides what becomes of the
 * captured text. DisplayStartup's constructor makes the swap and installs onMessage(); the first
 * of three events to come ends it through release(): a fatal Qt message, platformStarted() once
 * the platform is up, or the destructor. They share g_state, whose active flag makes every later
 * release() return nothing. displayFailureReason() condenses the captured text for both the fatal
 * line and the recorded fallback.
 */
#include "platform/lifecycle/displaystartup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

// While active is true, both descriptors are open and file descriptor 2 points at held; otherwise
// both are -1.
struct State {
    bool active = false;
    int savedStderr = -1;
    int held = -1; // a memory file that stands in for stderr meanwhile
    QtMessageHandler previous = nullptr;
    QString program;
    QString hint;
    std::optional<DisplayStartup::Fallback> fallback;
};
State g_state;

QString readHeld()
{
    if (g_state.held < 0)
        return {};
    // Descriptor 2 shares its file offset with held, so after writing, the offset stands at the
    // end; reading has to rewind first. The loop stops at 1 MiB, which bounds what a noisy library
    // can make us keep.
    QByteArray bytes;
    char chunk[4096];
    ssize_t got = 0;
    ::lseek(g_state.held, 0, SEEK_SET);
    while ((got = ::read(g_state.held, chunk, sizeof chunk)) > 0 && bytes.size() < (1 << 20))
        bytes.append(chunk, got);
    return QString::fromLocal8Bit(bytes);
}

// Puts stderr back; returns what was held back.
QString release()
{
    if (!g_state.active)
        return {};
    g_state.active = false;
    // Flushed while stderr still points at the memory file, so buffered text is captured rather
    // than slipping out later. The text must also be read before held is closed below.
    std::fflush(stderr);
    const QString held = readHeld();
    ::dup2(g_state.savedStderr, STDERR_FILENO);
    ::close(g_state.savedStderr);
    ::close(g_state.held);
    g_state.savedStderr = g_state.held = -1;
    qInstallMessageHandler(g_state.previous);
    return held;
}

void writeLine(const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    (void)!::write(STDERR_FILENO, bytes.constData(), size_t(bytes.size()));
}

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Ordinary messages go to the earlier handler; what it prints to stderr during startup still
    // lands in the memory file.
    if (type != QtFatalMsg || !g_state.active) {
        if (g_state.previous)
            g_state.previous(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message));
        return;
    }
    // Qt gives up on the platform: one line instead of its text and abort().
    const QString held = release();
    QString line = QStringLiteral("%1: no working display (%2)")
                       .arg(g_state.program, displayFailureReason(held, message));
    if (!g_state.hint.isEmpty())
        line += QStringLiteral("; ") + g_state.hint;
    writeLine(line);
    ::_exit(1);
}

// The first platform QT_QPA_PLATFORM lists ("wayland;xcb" -> "wayland"), else nothing.
QString firstListed()
{
    // Text after a colon is the platform's arguments, so "wayland:x;xcb" also gives "wayland".
    return qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(';'), 0, 0)
        .section(QLatin1Char(':'), 0, 0).trimmed();
}

// Runs inside the QApplication's constructor, once its platform is up.
void platformStarted()
{
    if (!g_state.active)
        return; // a later application object, or one made without a DisplayStartup
    const QString held = release();
    const QString wanted = firstListed();
    const QString running = QGuiApplication::platformName();
    // A prefix is enough: with "wayland;xcb", running as "wayland-egl" is no fallback, while
    // running as "xcb" is, and the held text becomes its reason.
    if (qEnvironmentVariable("QT_QPA_PLATFORM").contains(QLatin1Char(';')) && !wanted.isEmpty() &&
        !running.startsWith(wanted)) {
        g_state.fallback = DisplayStartup::Fallback{wanted, displayFailureReason(held, {})};
        return;
    }
    if (!held.isEmpty()) {
        const QByteArray bytes = held.toLocal8Bit();
        (void)!::write(STDERR_FILENO, bytes.constData(), size_t(bytes.size()));
    }
}

} // namespace

// Tries the most telling patterns first. "could not connect to display :5" gives 'cannot connect
// to the X display ":5"'; with no name after "display", DISPLAY is reported as unset.
QString displayFailureReason(const QString &held, const QString &fatal)
{
    static const QRegularExpression x11(QStringLiteral("could not connect to display ?(\\S*)"));
    static const QRegularExpression missing(QStringLiteral("Could not find the Qt platform plugin \"([^\"]*)\""));
    static const QRegularExpression plugin(QStringLiteral("platform plugin \"([^\"]*)\""));
    if (const auto m = x11.match(held); m.hasMatch())
        return m.captured(1).isEmpty()
                   ? QStringLiteral("DISPLAY is not set, so there is no X display to connect to")
                   : QStringLiteral("cannot connect to the X display \"%1\"").arg(m.captured(1));
    if (held.contains(QLatin1String("Failed to create wl_display")) ||
        held.contains(QLatin1String("wl_display")))
        return QStringLiteral("cannot connect to the Wayland display \"%1\"")
            .arg(qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0")));
    // Tested before the general pattern, which would match this message too and report a missing
    // plugin as one that could not start.
    if (const auto m = missing.match(held); m.hasMatch())
        return QStringLiteral("Qt has no platform plugin \"%1\"").arg(m.captured(1));
    if (const auto m = plugin.match(held); m.hasMatch())
        return QStringLiteral("the Qt platform \"%1\" could not start").arg(m.captured(1));
    // Nothing recognised: the first non-empty held line serves as the reason, so the loop returns
    // on its first pass.
    for (const QString &line : held.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        return line.trimmed();
    // With nothing held, Qt's fatal text is cut at its first full stop.
    const QString first = fatal.section(QLatin1Char('.'), 0, 0).trimmed();
    return first.isEmpty() ? QStringLiteral("the display could not be reached") : first;
}

DisplayStartup::DisplayStartup(QString program, QString hint)
{
    if (g_state.active)
        return;
    g_state.program = std::move(program);
    g_state.hint = std::move(hint);
    g_state.fallback.reset();
    std::fflush(stderr);
    g_state.savedStderr = ::dup(STDERR_FILENO);
    g_state.held = ::memfd_create("display-startup", MFD_CLOEXEC);
    // If any step fails, stderr is left as it was and active stays false, so Qt prints and aborts
    // in its usual way.
    if (g_state.savedStderr < 0 || g_state.held < 0 || ::dup2(g_state.held, STDERR_FILENO) < 0) {
        if (g_state.savedStderr >= 0)
            ::close(g_state.savedStderr);
        if (g_state.held >= 0)
            ::close(g_state.held);
        g_state.savedStderr = g_state.held = -1;
        return;
    }
    g_state.active = true;
    g_state.previous = qInstallMessageHandler(onMessage);
    // Called from QCoreApplication's constructor once the platform is made.
    static const bool registered = [] {
        // Registered once per process, since Qt keeps the routine; when no capture is active it
        // returns at once.
        qAddPreRoutine(platformStarted);
        return true;
    }();
    (void)registered;
}

DisplayStartup::~DisplayStartup()
{
    // Yields text only if no platform came up in the meantime, for instance when no QApplication
    // was made.
    const QString held = release();
    if (!held.isEmpty()) {
        const QByteArray bytes = held.toLocal8Bit();
        (void)!::write(STDERR_FILENO, bytes.constData(), size_t(bytes.size()));
    }
}

std::optional<DisplayStartup::Fallback> DisplayStartup::fallback() const
{
    // Kept in the shared state, so the answer outlasts the capture until another one starts and
    // resets it.
    return g_state.fallback;
}

} // namespace platform
