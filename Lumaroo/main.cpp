#include <QApplication>
#include <QCoreApplication>

#include "Lumaroo/commands.h"
#include "Lumaroo/editor/editorscenes.h"
#include "Lumaroo/screens/appdelegate.h"
#include "Lumaroo/screens/previewvc.h"
#include "Lumaroo/screens/shellscenes.h"
#include "platform/lifecycle/application.h"
#include "platform/lifecycle/singleinstance.h"
#include "platform/viewcontroller.h"

#include <cstdio>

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
    if (isCommand(args)) {
        // Commands draw nothing: no display, no widgets.
        QCoreApplication app(argc, argv);
        return runCommand(args);
    }
    // One editor per user and store: a second start shows the running editor's window.
    platform::SingleInstance single(QStringLiteral("editor"));
    if (!single.acquire()) {
        QCoreApplication app(argc, argv);
        const bool raised = single.send("raise");
        std::fprintf(stdout, "lumaroo: Lumaroo is already open%s\n",
                     raised ? "; its window was brought to the front" : "");
        return 0;
    }
    return platform::ApplicationMain(
        argc, argv, [] { return new AppDelegate; },
        [&single](platform::Window *window) {
            single.listen();
            QObject::connect(&single, &platform::SingleInstance::messageReceived, window,
                             [window](const QByteArray &message) {
                                 if (message != "raise")
                                     return;
                                 if (window->isMinimized())
                                     window->showNormal();
                                 window->show();
                                 window->raise();
                                 window->activateWindow();
                             });
        });
}
