/*
 * Counts connection changes and, when asked, alerts the user that there is no connection. The two
 * paths are separate: the notification handler only counts, while checkInternetConnection asks the
 * monitor for its state at the moment of the call. The alert then goes through presentOnTop, which
 * finds the end of the chain of presented controllers, attaches the new one there and disposes of
 * it if that did not happen.
 */
#include "Lumaroo/services/networkmanager.h"

#include "platform/alert/alertcontroller.h"
#include "platform/reachability/reachability.h"
#include "platform/viewcontroller.h"

NetworkManager &NetworkManager::shared()
{
    static NetworkManager *instance = new NetworkManager; // kept until the process ends
    return *instance;
}

void NetworkManager::startMonitoring()
{
    platform::Reachability &monitor = platform::Reachability::shared();
    const QString name = QString::fromLatin1(platform::ReachabilityChangedNotification);
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    // Replace rather than add, so a second call does not deliver every change twice.
    center.removeObserver(this, name);
    // The observer is in place before the notifier starts, so a change reported right away is
    // counted too.
    center.addObserver(
        this, name,
        [this](const platform::Notification &n) { reachabilityChangedWithNotification(n); },
        &monitor);
    monitor.startNotifier(); // a failure leaves the check reading the current kind
}

void NetworkManager::reachabilityChangedWithNotification(const platform::Notification &notification)
{
    Q_UNUSED(notification);
    ++m_changesSeen;
}

void NetworkManager::checkInternetConnection()
{
    if (platform::Reachability::shared().isConnected())
        return;
    auto *alert = new platform::AlertController(
        QStringLiteral("Connect to Internet"),
        QStringLiteral("Please connect to internet to use this app."),
        platform::AlertController::Style::Alert);
    alert->addAction({QStringLiteral("Ok"), platform::AlertAction::Style::Default, {}});
    presentOnTop(alert);
}

platform::ViewController *topmostViewController()
{
    platform::Window *window = platform::Window::keyWindow();
    if (!window)
        return nullptr;
    platform::ViewController *top = window->rootViewController();
    // With a root presenting B and B presenting C, the loop ends at C. A null root skips the loop
    // and comes back as null.
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    return top;
}

void presentOnTop(platform::ViewController *vc)
{
    if (!vc || vc->presentingViewController())
        return; // already on screen
    if (platform::ViewController *top = topmostViewController())
        top->presentViewController(vc, true);
    // The presenter link decides, not whether the call was made: if it is still null, nothing
    // holds vc and it is released here. The deletion is deferred, so the pointer stays valid until
    // control is back in the event loop.
    if (!vc->presentingViewController())
        vc->deleteLater();
}
