#include "LumarooGroupExtension/widgetcommands.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QGuiApplication>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "LumarooGroupExtension/desktopplacement.h"
#include "LumarooGroupExtension/entrydrawing.h"
#include "LumarooGroupExtension/entryview.h"
#include "LumarooGroupExtension/lumaroogroup.h"
#include "LumarooGroupExtension/photodrop.h"
#include "LumarooGroupExtension/provider.h"
#include "LumarooGroupExtension/widgetapplication.h"
#include "platform/atomicfile.h"
#include "platform/lifecycle/displaystartup.h"
#include "platform/lifecycle/singleinstance.h"
#include "imaging/decodelimits.h"
#include "platform/widgetkit/desktopwindow.h"
#include "platform/widgetkit/layersurface.h"
#include "platform/widgetkit/sessionplatform.h"
#include "platform/widgetkit/widgethost.h"
#include "shared/photostore.h"

#include <unistd.h>

using platform::WidgetFamily;

namespace {

constexpr const char *kUsage =
    "Usage: lumaroo-widget [COMMAND] [OPTIONS]\n"
    "Shows your Lumaroo photos on the desktop, a new one every ten minutes.\n"
    "\n"
    "With no command, puts the widget on the desktop:\n"
    "  --family small|medium|large   size of the widget (default: the remembered one)\n"
    "  --instance NAME               run another widget with its own size and place\n"
    "  --no-autostart                do not bring it back at login (by default the widget\n"
    "                                comes back at every login until it is closed from its\n"
    "                                menu)\n"
    "  --print-timelines             write each new timeline as one JSON line to stdout\n"
    "\n"
    "Commands:\n"
    "  describe [--json]             the widget's name, description and sizes\n"
    "  timeline [--json]             the six entries of a new timeline\n"
    "  render --family small|medium|large [--scale N] [--source placeholder|snapshot|timeline]\n"
    "         --out FILE.png         draw one entry (default scale 2, source timeline)\n"
    "  close [--instance NAME]       stop the running widget; it still comes back at login\n"
    "                                (its menu's Close also stops that)\n"
    "  draw                          draw one entry for the running widget, which starts\n"
    "                                it with the entry on standard input\n"
    "  --help                        this text\n"
    "\n"
    "Photos are read from the store under $LUMAROO_HOME (default ~/.local/share/lumaroo).\n"
    "Right-click the widget to change its size, open Lumaroo or close it; drag it to move it.\n"
    "Starting a widget instance that already runs says so and exits.\n"
    "Each widget's login entry is in $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).\n";

struct CommandLine {
    QString command; // empty: the desktop widget
    std::map<QString, QString> values;
    bool help = false;
};

void printLine(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int usageError(const QString &problem)
{
    printLine(stderr, QStringLiteral("lumaroo-widget: ") + problem +
                          QStringLiteral(" (see lumaroo-widget --help)"));
    return 2;
}

// Options each command takes; true when the option takes a value.
std::map<QString, bool> optionsOf(const QString &command)
{
    if (command == QLatin1String("describe") || command == QLatin1String("timeline"))
        return {{QStringLiteral("--json"), false}};
    if (command == QLatin1String("draw"))
        return {};
    if (command == QLatin1String("render"))
        return {{QStringLiteral("--family"), true},
                {QStringLiteral("--scale"), true},
                {QStringLiteral("--source"), true},
                {QStringLiteral("--out"), true}};
    if (command == QLatin1String("close"))
        return {{QStringLiteral("--instance"), true}};
    return {{QStringLiteral("--family"), true},
            {QStringLiteral("--instance"), true},
            {QStringLiteral("--no-autostart"), false},
            {QStringLiteral("--print-timelines"), false}};
}

// Fills `line`; returns an error text, or nothing when the line is well formed.
std::optional<QString> parse(const QStringList &args, CommandLine &line)
{
    int i = 0;
    if (!args.isEmpty() && !args[0].startsWith(QLatin1Char('-'))) {
        line.command = args[0];
        if (line.command != QLatin1String("describe") &&
            line.command != QLatin1String("timeline") && line.command != QLatin1String("render") &&
            line.command != QLatin1String("close") && line.command != QLatin1String("draw"))
            return QStringLiteral("unknown command '%1'").arg(line.command);
        i = 1;
    }
    const auto known = optionsOf(line.command);
    for (; i < args.size(); ++i) {
        QString name = args[i];
        std::optional<QString> value;
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            line.help = true;
            continue;
        }
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
        }
        const auto found = known.find(name);
        if (found == known.end()) {
            if (!name.startsWith(QLatin1Char('-')))
                return QStringLiteral("unexpected argument '%1'").arg(name);
            return line.command.isEmpty()
                       ? QStringLiteral("unknown option '%1'").arg(name)
                       : QStringLiteral("unknown option '%1' for %2").arg(name, line.command);
        }
        if (found->second && !value) {
            if (i + 1 >= args.size())
                return QStringLiteral("option '%1' needs a value").arg(name);
            value = args[++i];
        }
        if (!found->second && value)
            return QStringLiteral("option '%1' takes no value").arg(name);
        if (line.values.count(name))
            return QStringLiteral("option '%1' given twice").arg(name);
        line.values[name] = value.value_or(QString());
    }
    return std::nullopt;
}

std::optional<QString> valueOf(const CommandLine &line, const char *name)
{
    const auto found = line.values.find(QLatin1String(name));
    if (found == line.values.end())
        return std::nullopt;
    return found->second;
}

QJsonArray timelineJson(const platform::Timeline<SimpleEntry> &timeline)
{
    QJsonArray entries;
    for (const SimpleEntry &entry : timeline.entries)
        entries.append(describeTimelineEntry(entry));
    return entries;
}

int runDescribe(const CommandLine &line)
{
    const platform::WidgetConfiguration config = LumarooGroup().body();
    QStringList names;
    QJsonArray families;
    for (WidgetFamily family : config.families) {
        families.append(platform::widgetFamilyName(family));
        names << platform::widgetFamilyShortName(family);
    }
    if (valueOf(line, "--json")) {
        const QJsonObject json{{QStringLiteral("kind"), config.kind},
                               {QStringLiteral("displayName"), config.displayName},
                               {QStringLiteral("description"), config.description},
                               {QStringLiteral("families"), families}};
        printLine(stdout, QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
    } else {
        printLine(stdout, QStringLiteral("%1 (%2): %3\nSizes: %4")
                              .arg(config.displayName, config.kind, config.description,
                                   names.join(QStringLiteral(", "))));
    }
    return 0;
}

platform::Timeline<SimpleEntry> oneTimeline()
{
    platform::Timeline<SimpleEntry> result;
    Provider().getTimeline({}, [&result](platform::Timeline<SimpleEntry> timeline) {
        result = std::move(timeline);
    });
    return result;
}

int runTimeline(const CommandLine &line)
{
    const auto timeline = oneTimeline();
    if (valueOf(line, "--json")) {
        printLine(stdout, QString::fromUtf8(
                              QJsonDocument(timelineJson(timeline)).toJson(QJsonDocument::Compact)));
        return 0;
    }
    for (const SimpleEntry &entry : timeline.entries) {
        const QSize size = entry.image.describedSize();
        printLine(stdout, QStringLiteral("%1  %2  %3x%4  %5")
                              .arg(isoDateWithOffset(entry.date), alignmentName(entry.alignment))
                              .arg(size.width())
                              .arg(size.height())
                              .arg(entry.text));
    }
    return 0;
}

struct RenderRequest {
    WidgetFamily family = WidgetFamily::systemSmall;
    double scale = 2;
    QString source;
    QString out;
};

// Checked before any application object exists, so a bad line prints only its error.
std::optional<QString> readRender(const CommandLine &line, RenderRequest &request)
{
    const auto familyText = valueOf(line, "--family");
    if (!familyText)
        return QStringLiteral("render needs --family small|medium|large");
    const auto family = platform::widgetFamilyFromShortName(*familyText);
    if (!family)
        return QStringLiteral("invalid value '%1' for --family (small, medium or large)")
            .arg(*familyText);
    request.family = *family;
    if (const auto scaleText = valueOf(line, "--scale")) {
        bool ok = false;
        request.scale = scaleText->toDouble(&ok);
        if (!ok || !std::isfinite(request.scale) || request.scale <= 0 || request.scale > 8)
            return QStringLiteral("invalid value '%1' for --scale (a number above 0, at most 8)")
                .arg(*scaleText);
    }
    request.source = valueOf(line, "--source").value_or(QStringLiteral("timeline"));
    if (request.source != QLatin1String("placeholder") &&
        request.source != QLatin1String("snapshot") && request.source != QLatin1String("timeline"))
        return QStringLiteral("invalid value '%1' for --source (placeholder, snapshot or timeline)")
            .arg(request.source);
    request.out = valueOf(line, "--out").value_or(QString());
    if (request.out.isEmpty())
        return QStringLiteral("render needs --out FILE.png");
    return std::nullopt;
}

int runRender(const RenderRequest &request)
{
    const QString &source = request.source;
    const Provider provider;
    SimpleEntry entry;
    if (source == QLatin1String("placeholder")) {
        entry = provider.placeholder({});
    } else if (source == QLatin1String("snapshot")) {
        QEventLoop loop;
        provider.getSnapshot({}, [&](SimpleEntry snapshot) {
            entry = std::move(snapshot);
            loop.quit();
        });
        loop.exec();
    } else {
        entry = oneTimeline().entries.front();
    }
    const QImage image = LumarooGroupEntryView{entry, request.family}.render(
        platform::widgetFamilySize(request.family), request.scale);
    entry = {}; // the photo and the store handle are not needed to write the picture
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QString error = QStringLiteral("the picture could not be encoded");
    // On failure (a full disk, no permission) the old file stays as it was.
    if (QImageWriter(&buffer, "png").write(image) &&
        platform::writeFileAtomically(request.out, png, 0644, &error))
        return 0;
    printLine(stderr, QStringLiteral("lumaroo-widget: cannot write %1: %2").arg(request.out, error));
    return 1;
}

std::optional<QString> instanceOf(const CommandLine &line, QString &instance)
{
    if (const auto given = valueOf(line, "--instance")) {
        if (given->isEmpty() || given->size() > 64)
            return QStringLiteral("invalid value '%1' for --instance").arg(*given);
        instance = *given;
    }
    return std::nullopt;
}

// The name of the lock that keeps one process per widget instance.
QString instanceLockName(const QString &instance)
{
    return QStringLiteral("widget-") + QString::fromLatin1(QUrl::toPercentEncoding(instance));
}

int runClose(const CommandLine &line)
{
    QString instance = QStringLiteral("main");
    if (const auto problem = instanceOf(line, instance))
        return usageError(*problem);
    platform::SingleInstance single(instanceLockName(instance));
    if (single.acquire()) {
        printLine(stdout, QStringLiteral("lumaroo-widget: the widget \"%1\" is not running").arg(instance));
        return 0;
    }
    if (!single.send("close")) {
        printLine(stderr, QStringLiteral("lumaroo-widget: the widget \"%1\" did not answer").arg(instance));
        return 1;
    }
    return 0;
}

// The largest drawing request taken: a stored photo the drawing would decode (at most
// 2 x 1146 x 1146 pixels, under 21 MB even as 16-bit RGBA PNG without compression), a
// caption far longer than any widget shows, and the request's few header bytes. More is
// not a request this program's widget sends, and is refused without being read whole.
constexpr qint64 kMaxDrawRequestBytes = 40LL << 20;

// Standard input up to its end, or up to one byte more than `limit`; nothing on a read error.
std::optional<QByteArray> readStandardInput(qint64 limit)
{
    QByteArray bytes;
    char chunk[64 * 1024];
    while (bytes.size() <= limit) {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        bytes.append(chunk, qsizetype(got));
    }
    return bytes;
}

// Reads a drawing request on standard input and writes the picture to standard output.
int runDraw(int argc, char **argv)
{
    const std::optional<QByteArray> read = readStandardInput(kMaxDrawRequestBytes);
    if (!read) {
        printLine(stderr, QStringLiteral("lumaroo-widget: draw: cannot read standard input"));
        return 1;
    }
    const QByteArray &request = *read;
    if (request.size() > kMaxDrawRequestBytes) {
        printLine(stderr, QStringLiteral("lumaroo-widget: draw: the request is larger than %1 MB")
                              .arg(kMaxDrawRequestBytes >> 20));
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const platform::DisplayStartup startup(QStringLiteral("lumaroo-widget draw"));
    QGuiApplication app(argc, argv);
    // The photo in the request came from the store, which any program may have written:
    // it is read within the decode program's limits.
    if (!platform::enterDecodeLimits()) {
        printLine(stderr, QStringLiteral("lumaroo-widget: draw: cannot limit this process"));
        return 1;
    }
    const std::optional<QByteArray> picture = drawRequestedEntry(request);
    if (!picture) {
        printLine(stderr, QStringLiteral("lumaroo-widget: draw: not a drawing request"));
        return 1;
    }
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly) || out.write(*picture) != picture->size() ||
        !out.flush())
        return 1;
    return 0;
}

// The widget runs for weeks and every ten minutes swaps photos of hundreds of kilobytes.
// glibc raises its mmap threshold to the largest block freed so far, after which such
// blocks come from the heap and leave it fragmented, holding megabytes no timeline uses.
// A fixed threshold keeps every large block in its own mapping, returned when freed.
void keepLargeBlocksApart()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
#endif
}

// Says how the widget runs, once Qt has settled on a platform: the notice about Wayland
// only when it is on Wayland, and what happened when Qt fell back from the one asked for.
void reportPlatform(const platform::WidgetPlatformChoice &choice,
                    const platform::DisplayStartup &startup)
{
    const QString running = QGuiApplication::platformName();
    if (const auto fallback = startup.fallback()) {
        QString what = QStringLiteral("lumaroo-widget: QT_QPA_PLATFORM=%1: %2 could not be used (%3), so the "
                                      "widget runs on \"%4\"")
                           .arg(qEnvironmentVariable("QT_QPA_PLATFORM"), fallback->wanted,
                                fallback->reason, running);
        if (running == QLatin1String("xcb"))
            what += QStringLiteral(" (X11): it stays below other windows and keeps its place");
        printLine(stderr, what);
    } else if (!choice.notice.isEmpty() && running.startsWith(QLatin1String("wayland"))) {
        printLine(stderr, choice.notice);
    }
}

// The host's options from the command line; an error text when one is not valid.
std::optional<QString> readHostOptions(const CommandLine &line, platform::WidgetHostOptions &options)
{
    if (const auto familyText = valueOf(line, "--family")) {
        options.family = platform::widgetFamilyFromShortName(*familyText);
        if (!options.family)
            return QStringLiteral("invalid value '%1' for --family (small, medium or large)")
                .arg(*familyText);
    }
    if (const auto problem = instanceOf(line, options.instance))
        return problem;
    options.printTimelines = valueOf(line, "--print-timelines").has_value();
    return std::nullopt;
}

// Whether there is a display to show the widget on; says so when there is none.
bool displayGiven()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        printLine(stderr, QStringLiteral("lumaroo-widget: no display to show the widget on "
                                         "(try: lumaroo-widget render --family small --out w.png)"));
        return false;
    }
    return true;
}

// Where the widget will run, decided before the application exists: the platform Qt is to
// use (set in QT_QPA_PLATFORM) and, when chosen, the layer surface it shows on.
struct HostPlatform {
    platform::WidgetPlatformChoice choice;
    std::unique_ptr<platform::LayerSurface> layer;
};

HostPlatform chooseHostPlatform()
{
    platform::SessionEnvironment session = platform::SessionEnvironment::current();
    HostPlatform chosen;
    // What the Wayland compositor offers decides between XWayland and a layer surface; the
    // connection asked is the one the layer surface then uses.
    if (session.qtQpaPlatform.trimmed().isEmpty() && !session.waylandDisplay.isEmpty() &&
        !session.display.isEmpty()) {
        chosen.layer = platform::LayerSurface::connectToCompositor(nullptr);
        if (chosen.layer)
            session.offer = chosen.layer->offer();
    }
    chosen.choice = platform::chooseWidgetPlatform(session);
    if (!chosen.choice.layerSurface)
        chosen.layer.reset();
    if (!chosen.choice.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", chosen.choice.platform);
    return chosen;
}

// Photos are decoded and captions laid out by this program's `draw`, a process per
// picture, off the screen.
platform::DrawingProcess::Command drawCommand()
{
    platform::DrawingProcess::Command drawing;
    drawing.arguments = {QStringLiteral("draw")};
    drawing.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    drawing.program = QCoreApplication::applicationFilePath();
    return drawing;
}

// One process per instance: a second start of a running one says so and leaves it be.
bool claimInstance(platform::SingleInstance &single, const QString &instance)
{
    if (single.acquire())
        return true;
    const qint64 pid = single.runningPid();
    printLine(stdout, QStringLiteral("lumaroo-widget: the widget \"%1\" is already running%2")
                          .arg(instance, pid > 0 ? QStringLiteral(" (process %1)").arg(pid) : QString()));
    return false;
}

// The editor beside this program (installed, or in the build tree), else on PATH.
void startEditor(const QStringList &args)
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/../Lumaroo/lumaroo");
    const QString installed = QCoreApplication::applicationDirPath() + QStringLiteral("/lumaroo");
    for (const QString &path : {installed, beside}) {
        if (QFileInfo(path).isExecutable() && QProcess::startDetached(path, args))
            return;
    }
    if (!QProcess::startDetached(QStringLiteral("lumaroo"), args))
        printLine(stderr, QStringLiteral("lumaroo-widget: cannot start lumaroo"));
}

// What the host answers: a "close" from `lumaroo-widget close`, its own closing, and the
// editor it opens.
void connectHost(platform::WidgetHost &host, platform::SingleInstance &single)
{
    // Its own title: window managers that number windows of equal titles would call the
    // editor "Lumaroo <2>".
    host.setWindowTitle(QStringLiteral("Lumaroo Widget"));
    single.listen();
    QObject::connect(&single, &platform::SingleInstance::messageReceived, &host,
                     [&host](const QByteArray &message) {
                         if (message == "close")
                             host.close();
                     });
    // Closing the widget ends its process (a hidden widget would hold its instance).
    QObject::connect(&host, &platform::WidgetHost::closed, QCoreApplication::instance(),
                     &QCoreApplication::quit, Qt::QueuedConnection);
    host.openApp = [] { startEditor({}); };
    // A double-click opens the editor on the page of the photo shown (or turns the open
    // editor to it).
    host.openURL = [](const QUrl &url) {
        const std::optional<qint64> slot = slotOfPhotoPageURL(url);
        startEditor(slot ? QStringList{QStringLiteral("--page"), QString::number(*slot + 1)}
                         : QStringList{});
    };
}

// Shows the host on the layer surface when one was chosen and takes it, else as a desktop
// window of its own. `layer` is let go when it is not used.
void showHost(platform::WidgetHost &host, std::unique_ptr<platform::LayerSurface> &layer)
{
    if (layer) {
        QString why;
        if (layer->show(&host, &why)) {
            // Its X11 window stays unshown: the layer surface shows it, below every window.
            QObject::connect(layer.get(), &platform::LayerSurface::lost, QCoreApplication::instance(),
                             [](const QString &lost) {
                                 printLine(stderr, QStringLiteral("lumaroo-widget: %1").arg(lost));
                                 QCoreApplication::exit(1);
                             });
        } else {
            printLine(stderr, QStringLiteral("lumaroo-widget: %1, so the widget runs as an X11 window").arg(why));
            layer.reset();
        }
    }
    if (!layer) {
        platform::makeDesktopWidgetWindow(&host);
        host.show();
    }
}

int runHost(int argc, char **argv, const CommandLine &line)
{
    keepLargeBlocksApart();
    platform::WidgetHostOptions options;
    if (const auto problem = readHostOptions(line, options))
        return usageError(*problem);
    if (!displayGiven())
        return 1;
    HostPlatform chosen = chooseHostPlatform();
    const platform::DisplayStartup startup(
        QStringLiteral("lumaroo-widget"),
        QStringLiteral("try: lumaroo-widget render --family small --out w.png"));
    QApplication app(argc, argv);
    reportPlatform(chosen.choice, startup);
    // The editor started from here picks its own platform, native on Wayland.
    if (!chosen.choice.platform.isEmpty())
        qunsetenv("QT_QPA_PLATFORM");
    setUpWidgetApplication(app);
    options.drawElsewhere = drawEntriesWith(drawCommand());
    platform::SingleInstance single(instanceLockName(options.instance));
    if (!claimInstance(single, options.instance))
        return 0;
    platform::WidgetHost host(LumarooGroup().body(), options);
    connectHost(host, single);
    // Started on a desktop, the widget is placed there: it comes back at login, by the
    // path of the program that was started (installed, packaged or in a build folder).
    placeOnDesktop(host, QCoreApplication::applicationFilePath(), options.instance,
                   !valueOf(line, "--no-autostart"));
    PhotoDrop drops;
    drops.attach(&host);
    showHost(host, chosen.layer);
    host.start();
    const int status = app.exec();
    chosen.layer.reset(); // its socket notifier goes while the application still exists
    return status;
}

} // namespace

int runWidgetProgram(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    CommandLine line;
    if (const auto problem = parse(args, line))
        return usageError(*problem);
    if (line.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (line.command.isEmpty())
        return runHost(argc, argv, line);
    if (line.command == QLatin1String("draw"))
        return runDraw(argc, argv);

    if (line.command == QLatin1String("render")) {
        RenderRequest request;
        if (const auto problem = readRender(line, request))
            return usageError(*problem);
        // Drawing needs fonts, not a screen.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        const platform::DisplayStartup startup(QStringLiteral("lumaroo-widget render"));
        QGuiApplication app(argc, argv);
        return runRender(request);
    }
    QCoreApplication app(argc, argv);
    if (line.command == QLatin1String("close"))
        return runClose(line);
    return line.command == QLatin1String("describe") ? runDescribe(line) : runTimeline(line);
}
