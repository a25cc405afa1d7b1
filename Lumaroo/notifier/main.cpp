// lumaroo-notify: run by a systemd user timer at a notification's moment; shows the pending
// request it names through the desktop's notification service.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

#include "lumaroo_config.h"
#include "platform/notifications/usernotificationcenter.h"

// Exit code 2 means unusable arguments; after that the code is 0 whether or not a notification was
// shown.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString display = QString::fromUtf8(lumaroo::config::bundleDisplayName);
    const QString bundle = QString::fromUtf8(lumaroo::config::bundleName);
    // The display name wins, then the bundle name, then the literal, so the application name is
    // not left empty.
    QCoreApplication::setApplicationName(
        !display.isEmpty() ? display : !bundle.isEmpty() ? bundle : QStringLiteral("Lumaroo"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows a due Lumaroo notification."));
    parser.addHelpOption();
    const QCommandLineOption home(QStringLiteral("home"),
                                  QStringLiteral("The store folder (LUMAROO_HOME)."),
                                  QStringLiteral("folder"));
    const QCommandLineOption request(QStringLiteral("request"),
                                     QStringLiteral("The identifier of the request to show."),
                                     QStringLiteral("identifier"));
    parser.addOption(home);
    parser.addOption(request);
    // process() ends the program itself for --help, an unknown option or a missing value, so the
    // checks below see only a command line that parsed.
    parser.process(app);
    // isSet() alone would let an empty identifier through, so the value is tested too.
    if (!parser.isSet(request) || parser.value(request).isEmpty()) {
        std::fputs("lumaroo-notify: --request is required\n", stderr);
        return 2;
    }
    if (parser.isSet(home)) {
        // A relative folder would depend on the working directory this process happened to be
        // started in.
        if (!QDir::isAbsolutePath(parser.value(home))) {
            std::fputs("lumaroo-notify: --home must be an absolute folder\n", stderr);
            return 2;
        }
        // Must come before the notification center is used below, so that a read of the variable
        // from there on finds this folder. Without --home, an inherited value stays in force.
        qputenv("LUMAROO_HOME", QFile::encodeName(parser.value(home)));
    }
    // Not pending or not due is not an error: the timer outlived its request.
    if (!platform::UserNotificationCenter::current().deliverDueRequest(parser.value(request)))
        std::fputs("lumaroo-notify: nothing shown\n", stderr);
    return 0;
}
