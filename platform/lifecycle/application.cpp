/*
 * Derives the life cycle from two sources: Qt's application state signal, and the visibility of
 * top-level windows, which the event filter watches and updateVisibility() judges once events have
 * settled. Each transition updates m_state first, then calls the delegate, then posts the matching
 * notification with the Application as sender. Going to the background passes through inactive,
 * and coming back ends in active when Qt already reports it. ApplicationMain() builds the objects,
 * launches and runs the event loop.
 */
#include "platform/lifecycle/application.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "platform/notificationcenter.h"
#include "platform/viewcontroller.h"
#include "platform/windowplacement.h"

namespace platform {

namespace {
Application *g_shared = nullptr;

// Tooltips and popups don't count, so a leftover one can't keep the app in the foreground after
// its last real window is minimised.
bool anyWindowShowing()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isMinimized() && w->windowType() != Qt::ToolTip &&
            w->windowType() != Qt::Popup)
            return true;
    return false;
}
} // namespace

Application::Application(ApplicationDelegate *delegate, QObject *parent)
    : QObject(parent), m_delegate(delegate)
{
    g_shared = this;
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                &Application::handleApplicationState);
        // Installed on the application object, the filter sees events for every main-thread
        // object, so windows other than m_window count too.
        gui->installEventFilter(this);
    }
    // Quitting passes through the background, so what must be saved there is saved.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &Application::enterBackground);
}

Application::~Application()
{
    // The QPointer reads null if the window was already destroyed, and deleting null does nothing.
    delete m_window.data();
    if (g_shared == this)
        g_shared = nullptr;
}

Application *Application::shared()
{
    return g_shared;
}

Window *Application::window() const
{
    return m_window.data();
}

void Application::launch()
{
    if (!m_window) {
        m_window = new Window;
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
        // The designed size where the screen has room; remembered from the last run.
        manageWindowPlacement(m_window, QSize(440, 820), QStringLiteral("EditorWindowGeometry"));
    }
    m_delegate->setWindow(m_window);
    m_delegate->didFinishLaunching();
}

void Application::handleApplicationState(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive) {
        if (m_state == State::Active)
            return;
        m_state = State::Active;
        m_delegate->applicationDidBecomeActive();
        NotificationCenter::defaultCenter().post(
            QLatin1String(ApplicationDidBecomeActiveNotification), this);
    } else if (m_state == State::Active) {
        // Reached only from Active, so an inactive report that arrives while in the background
        // neither overwrites that state nor tells the delegate twice.
        m_state = State::Inactive;
        m_delegate->applicationWillResignActive();
        NotificationCenter::defaultCenter().post(
            QLatin1String(ApplicationWillResignActiveNotification), this);
    }
}

bool Application::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        if (auto *w = qobject_cast<QWidget *>(watched); w && w->isWindow() && !m_checkQueued) {
            // Decide after the event settles: swapping screens hides one window before the
            // next one shows, which is not a trip to the background.
            m_checkQueued = true;
            QTimer::singleShot(0, this, &Application::updateVisibility);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void Application::updateVisibility()
{
    m_checkQueued = false;
    const bool showing = anyWindowShowing();
    if (showing) {
        // Nothing is showing before the first window appears either; this flag keeps launching
        // from counting as a trip to the background.
        m_hadVisibleWindow = true;
        if (m_inBackground)
            enterForeground();
    } else if (m_hadVisibleWindow && !m_inBackground) {
        enterBackground();
    }
}

void Application::enterBackground()
{
    if (m_inBackground)
        return;
    // Set before the delegate is called, so quitting while already minimised doesn't report the
    // background a second time.
    m_inBackground = true;
    if (m_state == State::Active)
        handleApplicationState(Qt::ApplicationInactive);
    m_state = State::Background;
    m_delegate->applicationDidEnterBackground();
    NotificationCenter::defaultCenter().post(
        QLatin1String(ApplicationDidEnterBackgroundNotification), this);
}

void Application::enterForeground()
{
    m_inBackground = false;
    m_state = State::Inactive;
    m_delegate->applicationWillEnterForeground();
    NotificationCenter::defaultCenter().post(
        QLatin1String(ApplicationWillEnterForegroundNotification), this);
    // Qt signals only changes of its state; if it is already active here, no signal will follow to
    // bring the app back to Active.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        handleApplicationState(Qt::ApplicationActive);
}

int ApplicationMain(int argc, char **argv, const std::function<ApplicationDelegate *()> &makeDelegate,
                    const std::function<void(Window *)> &launched)
{
    QApplication app(argc, argv);
    // Declaration order matters: locals die in reverse, so the application object and its window
    // go first, then the delegate it points to, then the QApplication.
    std::unique_ptr<ApplicationDelegate> delegate(makeDelegate());
    Application application(delegate.get());
    application.launch();
    if (launched)
        launched(application.window());
    // Covers an activation that happened before the object was connected; if the signal did
    // arrive, the repeat returns early.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        application.handleApplicationState(Qt::ApplicationActive);
    const int code = QApplication::exec();
    return code;
}

} // namespace platform
