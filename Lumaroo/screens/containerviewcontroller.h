#pragma once

#include <QPointer>

#include "platform/viewcontroller.h"

namespace Ui {
class ContainerViewController;
}

// The root screen after the splash. Its containerView holds the app's content (HomeVC with
// the editor's navigation stack, placed there by the "Main" scene factory) and is fitted to
// the screen on the first will-appear and the first did-appear only.
class ContainerViewController : public platform::ViewController {
    Q_OBJECT
public:
    explicit ContainerViewController(QWidget *parent = nullptr);
    ~ContainerViewController() override;

    QPointer<QWidget> containerView;
    bool isDisplayedOnce = false;
    bool willDisplayedOnce = false;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitContainerView();

    Ui::ContainerViewController *ui;
};

// A screen of the "Main" storyboard with no behaviour of its own; it hosts the editor's
// navigation stack inside the container.
class HomeVC : public platform::ViewController {
    Q_OBJECT
public:
    explicit HomeVC(QWidget *parent = nullptr);
    ~HomeVC() override;
    void viewDidLoad() override;
};
