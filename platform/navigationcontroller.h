#pragma once

#include "platform/viewcontroller.h"

class QStackedWidget;

namespace platform {

// A push/pop stack of screens; only the top one is shown. Pushed controllers become
// children of the stack (and are deleted when popped). Main thread only.
class NavigationController : public ViewController {
    Q_OBJECT
public:
    explicit NavigationController(ViewController *root = nullptr, QWidget *parent = nullptr);

    void pushViewController(ViewController *vc, bool animated);
    // Pops the top controller unless it is the root; returns it (deleted later) or null.
    ViewController *popViewControllerAnimated(bool animated);

    ViewController *topViewController() const;
    std::vector<ViewController *> viewControllers() const;

signals:
    void stackChanged();

private:
    void slideIn(QWidget *incoming, bool fromRight);

    QStackedWidget *m_stack = nullptr;
};

} // namespace platform
