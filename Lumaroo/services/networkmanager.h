#pragma once

#include <QObject>

#include "platform/notificationcenter.h"

namespace platform {
class ViewController;
}

// Watches the network connection and tells the user, with a one-button alert, when there is
// none. One shared instance, created on first use and kept until the process ends.
// Main thread only.
class NetworkManager : public QObject {
    Q_OBJECT
public:
    static NetworkManager &shared();

    // The start-up step: observes the monitor's change notification (the shared monitor is the
    // only sender) and starts its notifier; a failure to start is dropped. Calling it again
    // does not register twice.
    void startMonitoring();
    // Takes note of a change; shows nothing.
    void reachabilityChangedWithNotification(const platform::Notification &notification);
    // Connected (Wi-Fi, cellular or wired): nothing. Otherwise presents a new
    // "Connect to Internet" alert with one "Ok" button through presentOnTop.
    void checkInternetConnection();

    // Number of change notifications received so far (diagnostics and tests).
    int changesSeen() const { return m_changesSeen; }

private:
    NetworkManager() = default;
    int m_changesSeen = 0;
};

// The controller on top of the key window's chain of modally presented controllers: the key
// window's root, then presentedViewController while there is one. Null when there is no key
// window or it has no root.
platform::ViewController *topmostViewController();

// Presents `vc` modally, animated, on topmostViewController(). Takes ownership of `vc`: with
// nothing to present on it is deleted later and nothing shows.
void presentOnTop(platform::ViewController *vc);
