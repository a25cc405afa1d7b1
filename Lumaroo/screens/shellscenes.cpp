/*
 * Builds the launch screen and the main container, and registers them and the More screen under
 * their storyboard names. The container nests HomeVC in its container view and a navigation
 * controller in HomeVC, with the editor as first page. The editor comes from the "Main" storyboard
 * under "ViewController", so that scene must be registered by the time a container is made.
 */
#include "Lumaroo/screens/shellscenes.h"

#include <QImage>
#include <QLayout>
#include <QPixmap>
#include <QVBoxLayout>

#include "Lumaroo/screens/assets.h"
#include "Lumaroo/screens/containerviewcontroller.h"
#include "Lumaroo/screens/moreviewcontroller.h"
#include "platform/navigationcontroller.h"
#include "platform/storyboard.h"
#include "ui_launchscreen.h"

namespace {

platform::ViewController *makeLaunchScreen()
{
    auto *vc = new platform::ViewController;
    vc->setAttribute(Qt::WA_StyledBackground); // paints the gradient of its style sheet
    // A local is enough: the form only points at the widgets, which belong to vc.
    Ui::LaunchScreen form;
    form.setupUi(vc);
    const QImage logo = imageNamed(QStringLiteral("DefaultImage"));
    // Without the picture the label stays as the form made it. The ratio is kept, so a 400x200
    // picture becomes 160x80.
    if (!logo.isNull())
        form.lblLogo->setPixmap(QPixmap::fromImage(
            logo.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return vc;
}

// What the container's embed connection does: HomeVC fills the container view and holds the
// navigation stack whose first page is the editor.
platform::ViewController *makeContainer()
{
    auto *container = new ContainerViewController;
    auto *home = new HomeVC(container->containerView);
    container->addChildViewController(home);
    auto *fill = new QVBoxLayout(container->containerView);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(home);

    platform::ViewController *editor =
        platform::Storyboard::storyboardWithName(QStringLiteral("Main"))
            .instantiateViewControllerWithIdentifier(QStringLiteral("ViewController"));
    auto *navigation = new platform::NavigationController(editor, home);
    navigation->setObjectName(QStringLiteral("navigationController"));
    home->addChildViewController(navigation);
    // Unlike the container view, which gets its layout above, HomeVC must already have one when
    // its constructor returns.
    home->layout()->addWidget(navigation);
    return container;
}

} // namespace

void registerShellScenes()
{
    using platform::Storyboard;
    Storyboard::registerScene(QStringLiteral("LaunchScreen"), QStringLiteral("LaunchScreen"),
                              makeLaunchScreen);
    Storyboard::registerScene(QStringLiteral("Main"), QStringLiteral("ContainerViewController"),
                              makeContainer);
    Storyboard::registerScene(QStringLiteral("Main"), QStringLiteral("MoreViewController"),
                              [] { return new MoreViewController; });
}
