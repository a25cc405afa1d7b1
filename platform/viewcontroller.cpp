/*
 * Gives widgets the life cycle of view controllers: loading once, appear and disappear callbacks
 * passed down to visible children, and presentation as window-modal dialogs. Presenter and
 * presented controller point at each other; presenting sets both links, and dismissal or
 * destruction clears them. Window hosts one root controller and sends it the callbacks as it is
 * shown, hidden or given another root. The free functions at the end attach and size dialogs, for
 * presented controllers and plain dialogs alike.
 */
#include "platform/viewcontroller.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/dialogwindow.h"
#include "platform/navigationcontroller.h"
#include "platform/windowplacement.h"

namespace platform {

namespace {
// A QPointer, so keyWindow() gives null once that window is destroyed.
QPointer<Window> g_keyWindow;
}

ViewController::ViewController(QWidget *parent) : QWidget(parent) {}

ViewController::~ViewController()
{
    // A controller still presented goes with its presenter. Its own destructor runs the check
    // below and clears m_presented here.
    if (m_presented)
        delete m_presented.data();
    if (m_presenting && m_presenting->m_presented == this)
        m_presenting->m_presented = nullptr;
}

void ViewController::loadViewIfNeeded()
{
    if (m_loaded)
        return;
    // Set before the call, so a viewDidLoad() that leads back here does not load twice.
    m_loaded = true;
    viewDidLoad();
}

void ViewController::callViewWillAppear(bool animated)
{
    loadViewIfNeeded();
    viewWillAppear(animated);
    // The loop runs over a copy because a child's callback may add or remove children.
    // isVisibleTo(this) asks whether the child would show once this controller does, so it also
    // works while this one is still hidden.
    for (const auto &child : std::vector(m_children))
        if (child && child->isVisibleTo(this))
            child->callViewWillAppear(animated);
}

void ViewController::callViewDidAppear(bool animated)
{
    m_appeared = true;
    viewDidAppear(animated);
    for (const auto &child : std::vector(m_children))
        if (child && child->isVisibleTo(this))
            child->callViewDidAppear(animated);
}

void ViewController::callViewWillDisappear(bool animated)
{
    // Cleared before the override runs, as callViewDidAppear() sets it before its own.
    m_appeared = false;
    viewWillDisappear(animated);
    for (const auto &child : std::vector(m_children))
        if (child && child->isVisibleTo(this))
            child->callViewWillDisappear(animated);
}

void ViewController::callViewDidDisappear(bool animated)
{
    viewDidDisappear(animated);
    for (const auto &child : std::vector(m_children))
        if (child && child->isVisibleTo(this))
            child->callViewDidDisappear(animated);
}

void ViewController::addChildViewController(ViewController *child)
{
    if (!child || child->m_parent == this)
        return;
    // Leaving the former parent first keeps a controller in one child list at a time. Only this
    // list changes; the widget's own parent is left to the caller.
    child->removeFromParentViewController();
    child->m_parent = this;
    m_children.emplace_back(child);
}

void ViewController::removeFromParentViewController()
{
    if (!m_parent)
        return;
    auto &siblings = m_parent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    m_parent = nullptr;
}

NavigationController *ViewController::navigationController() const
{
    // Starts at the parent, so a navigation controller does not find itself, only one that
    // contains it.
    for (ViewController *vc = m_parent; vc; vc = vc->m_parent)
        if (auto *nav = qobject_cast<NavigationController *>(vc))
            return nav;
    return nullptr;
}

// Finds the outermost controller around a widget within its window: each match overwrites the
// last, so a button in a child of a navigation controller gives the navigation controller. The
// walk stops at the window because a presented screen has its presenter's window as parent and
// would otherwise lead into that.
ViewController *ViewController::owningViewController(QWidget *widget)
{
    ViewController *found = nullptr;
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *vc = qobject_cast<ViewController *>(w))
            found = vc;
        if (w->isWindow())
            break;
    }
    return found;
}

void ViewController::presentViewController(ViewController *vc, bool animated,
                                           std::function<void()> completion)
{
    // One presentation at a time on either side. A refused request is dropped, and its completion
    // is not called.
    if (!vc || vc == this || m_presented || vc->m_presenting)
        return;
    m_presented = vc;
    vc->m_presenting = this;
    vc->placeAsPresented(this);
    vc->callViewWillAppear(animated);
    vc->show();
    vc->activateWindow();
    vc->callViewDidAppear(animated);
    if (completion)
        completion();
}

// Turns the controller into a dialog of the presenter's window and settles its size and place. The
// size grows per dimension: a screen built in code starts at 200x80, a minimum hint of 240x120
// makes it 240x120, and a title bar needing 310 makes it 310x120. Only then is it cut to the
// screen.
void ViewController::placeAsPresented(ViewController *presenter)
{
    QWidget *host = presenter->window();
    // The size its interface file gives it (set by resize() when the form was built), or
    // none for a screen built in code.
    const QSize designed = testAttribute(Qt::WA_Resized) ? size() : QSize(200, 80);
    setParent(host, dialogWindowFlags());
    setWindowModality(Qt::WindowModal);
    // Dismissal deletes the controller itself, after the disappear callbacks, so closing must not
    // do it as well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Grown to its content, then kept within the screen.
    QSize size = designed.expandedTo(minimumSizeHint())
                     .expandedTo(QSize(std::max(200, titleBarWidth(this)), 80));
    // Wrapped text needs more height the narrower it is, so the height is asked for at the width
    // just settled.
    if (hasHeightForWidth())
        size.setHeight(std::max(size.height(), heightForWidth(size.width())));
    else
        size = size.expandedTo(sizeHint());
    const QRect area = usableArea(host);
    if (!area.isEmpty()) {
        size = size.boundedTo(area.size());
        // A minimum larger than the screen would keep it running past the screen's edge.
        setMinimumSize(minimumSize().boundedTo(area.size()));
    }
    resize(size);
    QPoint topLeft;
    if (m_popoverSource && m_popoverSource->isVisible()) {
        const QRect anchor(m_popoverSource->mapToGlobal(QPoint(0, 0)), m_popoverSource->size());
        // Centred under the source: one 100 wide and 40 high at (400, 50) has centre x 449 and
        // bottom 89, so a 300-wide screen goes to (299, 93).
        topLeft = QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 4);
    } else {
        const QPoint centre = host->geometry().center();
        topLeft = QPoint(centre.x() - size.width() / 2, centre.y() - size.height() / 2);
    }
    move(area.isEmpty() ? topLeft : fitInside(QRect(topLeft, size), area).topLeft());
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion)
{
    // A controller that presents another dismisses that one, else itself. With A presenting B and
    // B presenting C, a call on A takes down C, then B; a call on B takes down only C. With
    // nothing presented either way, completion is not called.
    ViewController *target = m_presented ? m_presented.data() : this;
    ViewController *presenter = target->m_presenting;
    if (!presenter)
        return;
    // Whatever the dismissed controller itself presents goes with it.
    if (target->m_presented)
        target->dismissViewController(animated);
    target->callViewWillDisappear(animated);
    target->hide();
    target->callViewDidDisappear(animated);
    // Both links are cleared before dismissed() and completion run, so either can present the next
    // screen from the same presenter.
    presenter->m_presented = nullptr;
    target->m_presenting = nullptr;
    emit target->dismissed();
    // Deferred, since the call may come from a signal or event of this very controller.
    target->deleteLater();
    if (completion)
        completion();
}

void ViewController::closeEvent(QCloseEvent *event)
{
    // The window manager's close button on a presented screen is a dismissal.
    if (m_presenting) {
        // Ignoring the event keeps Qt from hiding the window itself; the dismissal does that
        // between the disappear callbacks.
        event->ignore();
        dismissViewController(false);
        return;
    }
    QWidget::closeEvent(event);
}

Qt::WindowFlags dialogWindowFlags()
{
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

void attachDialog(QWidget *dialog, QWidget *over)
{
    if (!dialog)
        return;
    // The host is the window of over, else the key window, else the active one; without any, the
    // dialog stands alone.
    QWidget *host = over ? over->window() : nullptr;
    if (!host)
        host = Window::keyWindow();
    if (!host)
        host = QApplication::activeWindow();
    const Qt::WindowModality modality = dialog->windowModality();
    // A dialog that is itself the active window must not become its own parent. setParent() also
    // hides the widget, so this belongs before show().
    dialog->setParent(host == dialog ? nullptr : host, dialogWindowFlags());
    // An application-modal question stays so; any other blocks its window.
    dialog->setWindowModality(modality == Qt::ApplicationModal ? modality : Qt::WindowModal);
}

int titleBarWidth(const QWidget *window)
{
    QString title = window->windowTitle();
    const QString app = QGuiApplication::applicationDisplayName();
    if (title.isEmpty())
        title = app;
    else if (!app.isEmpty() && !title.contains(app))
        title += QStringLiteral(" \u2014 ") + app;
    // Title bars draw in bold, often a little larger than the window's text, centred
    // between the icon on one side and three buttons on the other.
    QFont font = window->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    // A centred title needs equal room on both sides, hence twice 72: a title 160 pixels wide asks
    // for 304.
    constexpr int kBarSides = 2 * 72;
    return QFontMetrics(font).horizontalAdvance(title) + kBarSides;
}

Window::Window(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

Window::~Window() = default;

void Window::setRootViewController(ViewController *root)
{
    // Without this, setting the same root again would hide and delete it.
    if (root == m_root)
        return;
    const bool visible = isVisible();
    if (ViewController *old = m_root) {
        if (visible)
            old->callViewWillDisappear(false);
        old->hide();
        if (visible)
            old->callViewDidDisappear(false);
        layout()->removeWidget(old);
        // The window disposes of the replaced root, but deferred, as the change may be made from
        // the old root's own code.
        old->deleteLater();
    }
    m_root = root;
    if (!root)
        return;
    root->setParent(this);
    root->loadViewIfNeeded();
    layout()->addWidget(root);
    // In a visible window the callbacks are sent here, as no show event of the window will follow;
    // otherwise showEvent() sends them.
    if (visible) {
        root->callViewWillAppear(false);
        root->show();
        root->callViewDidAppear(false);
    } else {
        root->show(); // becomes visible with the window
    }
}

void Window::makeKeyAndVisible()
{
    g_keyWindow = this;
    show();
    // Key means it takes the keyboard, which is also what makes the app active.
    activateWindow();
}

Window *Window::keyWindow()
{
    return g_keyWindow.data();
}

void Window::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window, and do
    // not count as appearing. The isAppeared() test keeps a root from getting the callbacks twice.
    if (m_root && !m_root->isAppeared() && !event->spontaneous()) {
        m_root->callViewWillAppear(false);
        m_root->callViewDidAppear(false);
    }
}

void Window::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The mirror of showEvent(): minimising sends nothing, and a root that has not appeared is not
    // told that it disappears.
    if (m_root && m_root->isAppeared() && !event->spontaneous()) {
        m_root->callViewWillDisappear(false);
        m_root->callViewDidDisappear(false);
    }
}

} // namespace platform
