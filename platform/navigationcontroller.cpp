/*
 * Keeps a stack of screens in a QStackedWidget whose widget order is the stack itself: index 0 is
 * the root and the last widget is the top and current one. Push and pop change that order together
 * with the parent-child links, then emit stackChanged. They send appearance callbacks only while
 * this controller has itself appeared: both "will" calls before the switch, both "did" calls after
 * it. Changes below the top send none.
 */
#include "platform/navigationcontroller.h"

#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace platform {

NavigationController::NavigationController(ViewController *root, QWidget *parent)
    : ViewController(parent), m_stack(new QStackedWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    if (root) {
        addChildViewController(root);
        // The first widget added to a QStackedWidget becomes current, so the root is on top
        // without a further call.
        m_stack->addWidget(root);
    }
}

ViewController *NavigationController::topViewController() const
{
    return qobject_cast<ViewController *>(m_stack->currentWidget());
}

std::vector<ViewController *> NavigationController::viewControllers() const
{
    std::vector<ViewController *> list;
    for (int i = 0; i < m_stack->count(); ++i)
        if (auto *vc = qobject_cast<ViewController *>(m_stack->widget(i)))
            list.push_back(vc);
    return list;
}

void NavigationController::pushViewController(ViewController *vc, bool animated)
{
    if (!vc || vc->parentViewController() == this)
        return;
    // Read before the new widget is added: on an empty stack addWidget would make `vc` current,
    // and it would be taken for the old top.
    ViewController *old = topViewController();
    const bool live = isAppeared();
    vc->loadViewIfNeeded();
    if (live && old)
        old->callViewWillDisappear(animated);
    addChildViewController(vc);
    m_stack->addWidget(vc);
    if (live)
        vc->callViewWillAppear(animated);
    m_stack->setCurrentWidget(vc);
    if (animated && live)
        slideIn(vc, true);
    if (live && old)
        old->callViewDidDisappear(animated);
    if (live)
        vc->callViewDidAppear(animated);
    emit stackChanged();
}

ViewController *NavigationController::popViewControllerAnimated(bool animated)
{
    if (m_stack->count() < 2)
        return nullptr;
    ViewController *top = topViewController();
    // The screen under the top: with three screens, index 1.
    auto *below = qobject_cast<ViewController *>(m_stack->widget(m_stack->count() - 2));
    const bool live = isAppeared();
    if (live)
        top->callViewWillDisappear(animated);
    if (live && below)
        below->callViewWillAppear(animated);
    // The switch comes before the removal, so that the stacked widget does not have to pick a new
    // current widget by itself.
    m_stack->setCurrentWidget(below);
    if (animated && live && below)
        slideIn(below, false);
    m_stack->removeWidget(top);
    top->hide();
    if (live)
        top->callViewDidDisappear(animated);
    top->removeFromParentViewController();
    if (live && below)
        below->callViewDidAppear(animated);
    // Deleted only once control is back in the event loop, so the caller can still use the
    // returned pointer until then.
    top->deleteLater();
    emit stackChanged();
    return top;
}

void NavigationController::insertViewControllerBelowTop(ViewController *vc)
{
    if (!vc || vc->parentViewController() || m_stack->count() < 1)
        return;
    vc->loadViewIfNeeded();
    addChildViewController(vc);
    // Inserting at the top's index moves the top up by one and keeps it current: [A, B] becomes
    // [A, vc, B] with B still shown.
    m_stack->insertWidget(m_stack->count() - 1, vc);
    emit stackChanged();
}

bool NavigationController::removeViewController(ViewController *vc)
{
    const int index = vc ? m_stack->indexOf(vc) : -1;
    // Index -1 covers null and controllers not in this stack, 0 is the root, and the last index is
    // the top, which has to leave through a pop.
    if (index <= 0 || index == m_stack->count() - 1)
        return false;
    m_stack->removeWidget(vc);
    vc->hide();
    vc->removeFromParentViewController();
    vc->deleteLater();
    emit stackChanged();
    return true;
}

void NavigationController::slideIn(QWidget *incoming, bool fromRight)
{
    // A short slide; the state is already final, the animation only moves pixels.
    auto *animation = new QPropertyAnimation(incoming, "pos", incoming);
    const int width = m_stack->width();
    animation->setDuration(180);
    // With a width of 900, a pushed screen starts at x = 900 and a screen uncovered by a pop at x
    // = -300; both end at 0.
    animation->setStartValue(QPoint(fromRight ? width : -width / 3, 0));
    animation->setEndValue(QPoint(0, 0));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace platform
