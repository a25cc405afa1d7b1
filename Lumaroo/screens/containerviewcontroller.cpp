/*
 * Keeps the container view filling the root screen, and sets up the plain screen hosted inside it.
 * Two flags limit the full fitting, origin and size, to the first will-appear and the first
 * did-appear; after that resizeEvent() changes the size alone.
 */
#include "Lumaroo/screens/containerviewcontroller.h"

#include <QResizeEvent>

#include "ui_containerviewcontroller.h"
#include "ui_homevc.h"

ContainerViewController::ContainerViewController(QWidget *parent)
    : platform::ViewController(parent), ui(new Ui::ContainerViewController)
{
    ui->setupUi(this);
    containerView = ui->containerView;
}

ContainerViewController::~ContainerViewController()
{
    // Frees only the struct of pointers; the widgets are children of this screen and go with it.
    delete ui;
}

void ContainerViewController::viewWillAppear(bool animated)
{
    platform::ViewController::viewWillAppear(animated);
    if (!willDisplayedOnce) {
        willDisplayedOnce = true;
        fitContainerView();
    }
}

void ContainerViewController::viewDidAppear(bool animated)
{
    platform::ViewController::viewDidAppear(animated);
    if (!isDisplayedOnce) {
        isDisplayedOnce = true;
        // Resizes between the two appearances are not followed, since resizeEvent() waits for
        // isDisplayedOnce; this second fitting catches up with them.
        fitContainerView();
    }
}

void ContainerViewController::fitContainerView()
{
    if (containerView)
        containerView->setGeometry(QRect(QPoint(0, 0), size()));
}

void ContainerViewController::resizeEvent(QResizeEvent *event)
{
    platform::ViewController::resizeEvent(event);
    // The container follows the window's size as it changes (it stretches with its
    // superview); its origin stays where the fitting put it.
    if (containerView && isDisplayedOnce)
        containerView->resize(event->size());
}

HomeVC::HomeVC(QWidget *parent) : platform::ViewController(parent)
{
    // The form may go out of scope at once, because setupUi() gives the widgets to this screen as
    // their parent.
    Ui::HomeVC form; // holds no outlets the screen keeps
    form.setupUi(this);
}

HomeVC::~HomeVC() = default;

void HomeVC::viewDidLoad()
{
    platform::ViewController::viewDidLoad();
}
