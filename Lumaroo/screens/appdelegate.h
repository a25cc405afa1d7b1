#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include "platform/lifecycle/application.h"
#include "platform/notifications/usernotificationcenter.h"

namespace platform {
class Window;
}


// The application delegate: shows the launch screen, asks for tracking permission on the
// first activation, starts the services once and hands over to the main screen 2.0 s later.
// Main thread only.
class AppDelegate : public QObject,
                    public platform::ApplicationDelegate,
                    public platform::UserNotificationCenterDelegate {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    // Set by the platform before launching finishes; the delegate never creates it.
    QPointer<platform::Window> window;
    bool isAppActivated = false;

    bool applicationDidFinishLaunchingWithOptions(const QVariantMap &launchOptions);
    void applicationDidBecomeActive() override;
    Q_INVOKABLE void dismissSplashController();
    void startAppServices();

    // The splash timer once armed (tests look at it).
    QTimer *splashTimer() const { return m_splashTimer; }
    static constexpr int splashDelayMs = 2000;

    // platform::ApplicationDelegate
    bool didFinishLaunching() override { return applicationDidFinishLaunchingWithOptions({}); }
    void setWindow(platform::Window *w) override { window = w; }

private:
    QPointer<QTimer> m_splashTimer;
};
