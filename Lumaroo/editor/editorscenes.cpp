#include "Lumaroo/editor/editorscenes.h"

#include "Lumaroo/editor/viewcontroller.h"
#include "platform/storyboard.h"

void registerEditorScenes()
{
    platform::Storyboard::registerScene(QStringLiteral("Main"), QStringLiteral("ViewController"),
                                        [] { return new ViewController; });
}
