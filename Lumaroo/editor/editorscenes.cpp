#include "Lumaroo/editor/editorscenes.h"

#include "Lumaroo/editor/viewcontroller.h"
#include "platform/storyboard.h"

namespace {
// The scene's link from the settings icon to the More screen, presented over the page.
void presentMoreScreen(ViewController *page)
{
    platform::ViewController *more =
        platform::Storyboard(QStringLiteral("Main"))
            .instantiateViewControllerWithIdentifier(QStringLiteral("MoreViewController"));
    if (!more)
        return;
    page->presentViewController(more, true);
    if (more->presentingViewController() != page)
        more->deleteLater(); // something else is presented there already
}
} // namespace

void registerEditorScenes()
{
    platform::Storyboard::registerScene(QStringLiteral("Main"), QStringLiteral("ViewController"), [] {
        auto *page = new ViewController;
        QObject::connect(page->icnSetting, &QPushButton::clicked, page,
                         [page] { presentMoreScreen(page); });
        return page;
    });
}
