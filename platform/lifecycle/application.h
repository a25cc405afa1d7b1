#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

#include "platform/application.h"

namespace platform {

class Window;

// What the app is told about its life cycle. Main thread.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // The window exists (set with setWindow) when this runs. Return value is not used.
    virtual bool didFinishLaunching() { return true; }
    virtual void applicationDidBecomeActive() {}
    virtual void applicationWillResignActive() {}
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
    // The platform hands over the app's window before launching finishes.
    virtual void setWindow(Window *window) = 0;
};

// The application object: maps the desktop's signals to the app life cycle and posts the
// notifications of platform/application.h. Active = Qt's application state is active.
// Background = every top-level window is minimised or hidden, and before quitting.
// Foreground = a window is shown again after background. Main thread only.
class Application : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Active, Background };

    // `delegate` is not owned and must outlive the application object.
    explicit Application(ApplicationDelegate *delegate, QObject *parent = nullptr);
    ~Application() override;

    static Application *shared();
    State state() const { return m_state; }
    Window *window() const;
    ApplicationDelegate *delegate() const { return m_delegate; }

    // Creates the window, hands it to the delegate and runs didFinishLaunching.
    void launch();

    // Feeds Qt's application state (also what tests drive).
    void handleApplicationState(Qt::ApplicationState state);
    // Re-evaluates background/foreground from the windows now (normally done on window events).
    void updateVisibility();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void enterBackground();
    void enterForeground();

    ApplicationDelegate *m_delegate;
    State m_state = State::Inactive;
    bool m_inBackground = false;
    bool m_hadVisibleWindow = false;
    bool m_checkQueued = false;
    QPointer<Window> m_window;
};

// The process entry's body: a QApplication, the application object with `delegate`,
// `launched` with its window once launching finished, the event loop. Returns the loop's
// exit code.
int ApplicationMain(int argc, char **argv, const std::function<ApplicationDelegate *()> &makeDelegate,
                    const std::function<void(Window *)> &launched = {});

} // namespace platform
