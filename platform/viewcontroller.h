#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace platform {

class NavigationController;

// A screen: a widget with a life cycle (loaded once, then will/did appear and disappear as
// it is shown and hidden), and modal presentation. The view is the widget itself. Containers (Window, NavigationController,
// presentation) drive the life cycle through the call* functions, which load the view on
// first use and forward to visible child controllers. Main thread only.
class ViewController : public QWidget {
    Q_OBJECT
public:
    explicit ViewController(QWidget *parent = nullptr);
    ~ViewController() override;

    // Life cycle hooks. viewDidLoad runs once, before the first appearance.
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewWillDisappear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidDisappear(bool animated) { Q_UNUSED(animated); }

    void loadViewIfNeeded();
    bool isViewLoaded() const { return m_loaded; }
    // Between viewDidAppear and viewWillDisappear.
    bool isAppeared() const { return m_appeared; }

    void callViewWillAppear(bool animated);
    void callViewDidAppear(bool animated);
    void callViewWillDisappear(bool animated);
    void callViewDidDisappear(bool animated);

    // Child controllers receive the life cycle calls while they are visible in this view.
    void addChildViewController(ViewController *child);
    void removeFromParentViewController();
    ViewController *parentViewController() const { return m_parent; }
    const std::vector<QPointer<ViewController>> &childViewControllers() const { return m_children; }
    // The nearest navigation stack this controller is in, or null.
    NavigationController *navigationController() const;

    // Modal presentation: `vc` shows as a window-modal window over this controller's window
    // and takes ownership of nothing else. Does nothing when this controller already presents
    // one (present on the top of the chain instead) or `vc` is already presented.
    // The completion runs after `vc` appeared.
    void presentViewController(ViewController *vc, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller presents, or this controller itself when it is presented
    // and presents nothing; the dismissed controller is deleted later.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    ViewController *presentedViewController() const { return m_presented; }
    ViewController *presentingViewController() const { return m_presenting; }

    // Where a popover presentation points (null: centred over the presenter's window).
    void setPopoverSourceView(QWidget *view) { m_popoverSource = view; }
    QWidget *popoverSourceView() const { return m_popoverSource; }

    // The controller whose view is the root of `widget`'s window, walking widget parents.
    static ViewController *owningViewController(QWidget *widget);

signals:
    // Emitted after this controller, being presented, was dismissed (by code or by closing).
    void dismissed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void placeAsPresented(ViewController *presenter);

    bool m_loaded = false;
    bool m_appeared = false;
    QPointer<ViewController> m_parent;
    std::vector<QPointer<ViewController>> m_children;
    QPointer<ViewController> m_presented;
    QPointer<ViewController> m_presenting;
    QPointer<QWidget> m_popoverSource;
};

// A top-level window with a root controller. The key window is the one most recently made
// key that still exists; presentation over "the app" starts there.
class Window : public QWidget {
    Q_OBJECT
public:
    explicit Window(QWidget *parent = nullptr);
    ~Window() override;

    // Replaces the root (the old one disappears and is deleted later) and shows the new one
    // filling the window; appearance calls follow the window's visibility.
    void setRootViewController(ViewController *root);
    ViewController *rootViewController() const { return m_root; }

    void makeKeyAndVisible();
    static Window *keyWindow();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QPointer<ViewController> m_root;
};

// How wide `window` must be for a window manager's title bar to show its whole title (with
// the app's name that Qt adds to a title without it) beside the bar's icon and buttons.
int titleBarWidth(const QWidget *window);

} // namespace platform
