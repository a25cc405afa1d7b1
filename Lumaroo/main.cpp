#include <QApplication>
#include <QCoreApplication>

#include "Lumaroo/commands.h"
#include "Lumaroo/editor/editorscenes.h"
#include "Lumaroo/screens/appdelegate.h"
#include "Lumaroo/screens/previewvc.h"
#include "Lumaroo/screens/shellscenes.h"
#include "platform/lifecycle/application.h"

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
    platform::ApplicationMain(argc, argv, [] { return new AppDelegate; });
    return 0;
}
