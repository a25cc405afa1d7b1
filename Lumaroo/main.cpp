#include <QApplication>
#include <QCoreApplication>

#include "Lumaroo/commands.h"
#include "Lumaroo/editor/editorscenes.h"
#include "Lumaroo/editor/viewcontroller.h"
#include "Lumaroo/screens/appdelegate.h"
#include "Lumaroo/screens/previewvc.h"
#include "Lumaroo/screens/shellscenes.h"
#include "platform/lifecycle/application.h"
#include "platform/lifecycle/displaystartup.h"
#include "platform/lifecycle/singleinstance.h"
#include "platform/widgetkit/desktopwindow.h"
#include "platform/widgetkit/sessionplatform.h"
#include "platform/viewcontroller.h"

#include <cstdio>
#include <optional>
#include <vector>

int main(int argc, char **argv)
{
    QApplication::setApplicationName(QStringLiteral("Lumaroo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumaroo"));
    QApplication::setDesktopFileName(QStringLiteral("org.lumaroo.Lumaroo"));
    registerShellScenes();
    registerEditorScenes();
    registerPreviewScene();

    QList<QByteArray> args;
    for (int i = 1; i < argc; ++i)
        args << QByteArray(argv[i]);
    // --page N: open on photo N's page (what a double-click on the widget asks for).
    std::optional<qint64> page;
    if (args.size() >= 1 && args.first() == "--page") {
        bool ok = false;
        const qint64 number = args.size() >= 2 ? args[1].toLongLong(&ok) : 0;
        if (!ok || number < 1) {
            std::fprintf(stderr, "lumaroo: --page needs a photo number from 1 (see lumaroo --help)\n");
            return 2;
        }
        page = number - 1;
        args = args.mid(2);
        // Qt's own options (-platform, -style) may follow; they stay in argv for Qt.
    }
    if (page && isCommand(args)) {
        std::fprintf(stderr, "lumaroo: --page opens the editor and cannot go with a command "
                             "(see lumaroo --help)\n");
        return 2;
    }
    if (isCommand(args)) {
        // Commands draw nothing: no display, no widgets.
        QCoreApplication app(argc, argv);
        return runCommand(args);
    }
    // One editor per user and store: a second start shows the running editor's window.
    platform::SingleInstance single(QStringLiteral("editor"));
    if (!single.acquire()) {
        QCoreApplication app(argc, argv);
        const bool raised = single.send(page ? QByteArray("page ") + QByteArray::number(*page) : QByteArray("raise"));
        std::fprintf(stdout, "lumaroo: Lumaroo is already open%s\n",
                     raised ? "; its window was brought to the front" : "");
        return 0;
    }
    // Decorations and the file chooser of the desktop's own apps, where Qt needs telling.
    const platform::DesktopLook desktop = platform::DesktopLook::current();
    const platform::AppPlatformChoice look = platform::chooseAppPlatform(
        platform::SessionEnvironment::current(), desktop, platform::portalFileChooserInstalled(desktop));
    // As Qt's own options, so that programs started from the editor keep the desktop's defaults.
    std::vector<char *> qtArgv(argv, argv + argc);
    QByteArray platformOption("-platform"), themeOption("-platformtheme");
    QByteArray platformName = look.platform, themeName = look.theme;
    if (!platformName.isEmpty())
        qtArgv.insert(qtArgv.begin() + 1, {platformOption.data(), platformName.data()});
    if (!themeName.isEmpty())
        qtArgv.insert(qtArgv.begin() + 1, {themeOption.data(), themeName.data()});
    const int qtArgc = int(qtArgv.size());
    qtArgv.push_back(nullptr);
    // Without a display that works: one line and exit code 1, not Qt's abort().
    const platform::DisplayStartup startup(QStringLiteral("lumaroo"),
                                           QStringLiteral("lumaroo import works without one"));
    return platform::ApplicationMain(
        qtArgc, qtArgv.data(), [] { return new AppDelegate; },
        [&single, page](platform::Window *window) {
            QApplication::setWindowIcon(platform::applicationIcon());
            if (page)
                ViewController::showPageForSlot(*page);
            single.listen();
            QObject::connect(&single, &platform::SingleInstance::messageReceived, window,
                             [window](const QByteArray &message) {
                                 if (message.startsWith("page ")) {
                                     bool ok = false;
                                     const qint64 slot = message.mid(5).toLongLong(&ok);
                                     if (ok && slot >= 0)
                                         ViewController::showPageForSlot(slot);
                                 } else if (message != "raise") {
                                     return;
                                 }
                                 if (window->isMinimized())
                                     window->showNormal();
                                 window->show();
                                 window->raise();
                                 window->activateWindow();
                             });
        });
}
