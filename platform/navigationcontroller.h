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

    // Puts `vc` directly below the top controller without showing it (it is loaded now), so
    // that the next pop shows it. Does nothing without a top controller or when `vc` is
    // already in a stack.
    void insertViewControllerBelowTop(ViewController *vc);
    // Takes a controller that is neither the root nor the top out of the stack, as if it had
    // been popped long ago; it is deleted later. False when it is not such a controller.
    bool removeViewController(ViewController *vc);

    ViewController *topViewController() const;
    std::vector<ViewController *> viewControllers() const;

signals:
    void stackChanged();

private:
    void slideIn(QWidget *incoming, bool fromRight);

    QStackedWidget *m_stack = nullptr;
};

} // namespace platform
