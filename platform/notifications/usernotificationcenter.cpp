/*
 * Keeps the app's local notifications: requests, delivered notifications, the permission answer
 * and the badge go to the SQLite store, while a systemd timer for a dated request starts the
 * delivery program. Adding a request writes the store first and the unit files second, then queues
 * a flush that tells the user manager. At the planned moment deliverDueRequest() reads the request
 * back, shows it on the desktop and only then records it as delivered. Store and timers are made
 * on first use and re-made when the store root changes, so callers fetch them through openStore()
 * and timers() each time.
 */
#include "platform/notifications/usernotificationcenter.h"
#include "platform/dialogwindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/alert/alertcontroller.h"
#include "platform/dispatch.h"
#include "platform/notifications/notificationstore.h"
#include "platform/storeroot.h"

namespace platform {

namespace {

const QString authorizationKey = QStringLiteral("authorization");
const QString badgeKey = QStringLiteral("badge");
// Tolerance of deliverDueRequest() for a timer that fires a little early; lateness has no limit
// there.
constexpr qint64 deliverySlackSecs = 60;

// The one owner of the centre, null until current() or resetForTesting() first runs. It returns
// the pointer by reference so that both can replace what it owns.
std::unique_ptr<UserNotificationCenter> &sharedCenter()
{
    static std::unique_ptr<UserNotificationCenter> center;
    return center;
}

QString appName()
{
    const QString display = QGuiApplication::applicationDisplayName();
    return display.isEmpty() ? QCoreApplication::applicationName() : display;
}

} // namespace

UserNotificationCenter &UserNotificationCenter::current()
{
    auto &center = sharedCenter();
    // The private constructor rules out std::make_unique. Empty edges make the constructor pick
    // the real systemctl, folders, program and clock.
    if (!center)
        center.reset(new UserNotificationCenter({}));
    return *center;
}

namespace {

// Reports no user manager, so UserTimers::flush() drops its queue before running a command; unit
// files are still written.
class InertSystemctl : public SystemctlRunner {
public:
    bool available() override { return false; }
    bool run(const QStringList &) override { return false; }
};

// An empty result from notify() counts as "not shown", so with this desktop deliverDueRequest()
// returns false and the request stays pending.
class InertDesktop : public DesktopNotifications {
public:
    std::optional<quint32> notify(const QString &, const QString &, bool) override
    {
        return std::nullopt;
    }
    void close(quint32) override {}
    void setBadge(qint64) override {}
};

} // namespace

void UserNotificationCenter::resetForTesting(Edges edges)
{
    // The inert edges must be filled in before construction, because the constructor and desktop()
    // replace empty members with the machine's own.
    if (!edges.systemctl)
        edges.systemctl = std::make_shared<InertSystemctl>();
    if (!edges.desktop)
        edges.desktop = std::make_shared<InertDesktop>();
    if (edges.unitFolder.isEmpty())
        edges.unitFolder = storeRoot() + QStringLiteral("/systemd-user");
    auto &center = sharedCenter();
    // The prompt is parented to a window or to nothing, not to the centre, so it would outlive the
    // centre it reports to. Completions still waiting in the old centre are dropped uncalled.
    if (center && center->m_prompt)
        delete center->m_prompt.data();
    center.reset(new UserNotificationCenter(std::move(edges)));
}

UserNotificationCenter::UserNotificationCenter(Edges edges) : m_edges(std::move(edges))
{
    if (!m_edges.systemctl)
        m_edges.systemctl = std::make_shared<ProcessSystemctlRunner>();
    if (m_edges.unitFolder.isEmpty())
        m_edges.unitFolder = UserTimers::defaultUnitFolder();
    if (m_edges.program.isEmpty())
        m_edges.program = UserTimers::defaultProgram();
    if (!m_edges.clock)
        m_edges.clock = [] { return QDateTime::currentDateTime(); };
    // Changes queued in the last event-loop turn would otherwise not reach the user manager. A
    // centre made before the application object does not get this connection and depends on
    // explicit flush() calls.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &UserNotificationCenter::flush);
}

DesktopNotifications &UserNotificationCenter::desktop()
{
    // Made on first use rather than in the constructor, so a centre that shows, closes and badges
    // nothing never creates the D-Bus object.
    if (!m_edges.desktop)
        m_edges.desktop =
            std::make_shared<DBusDesktopNotifications>(appName(), QStringLiteral("org.lumaroo.Lumaroo"),
                                                       QStringLiteral("lumaroo"));
    return *m_edges.desktop;
}

QDateTime UserNotificationCenter::now() const
{
    return m_edges.clock();
}

AuthorizationStatus UserNotificationCenter::authorizationStatus() const
{
    NotificationStore *store = openStore();
    // A missing store, a missing key and an unknown number such as 7 all end as NotDetermined,
    // which lets the question be asked again.
    const qint64 value = store ? store->integer(authorizationKey).value_or(0) : 0;
    switch (value) {
    case qint64(AuthorizationStatus::Denied): return AuthorizationStatus::Denied;
    case qint64(AuthorizationStatus::Authorized): return AuthorizationStatus::Authorized;
    default: return AuthorizationStatus::NotDetermined;
    }
}

void UserNotificationCenter::requestAuthorization(int options,
                                                  std::function<void(bool)> completion)
{
    const AuthorizationStatus status = authorizationStatus();
    if (status != AuthorizationStatus::NotDetermined) {
        // Deferred even though the answer is known, so the caller's code after this call runs
        // before its completion.
        if (completion)
            dispatchMainAsync([completion, status] {
                completion(status == AuthorizationStatus::Authorized);
            });
        return;
    }
    // Queued before the prompt check, so a second request made while the prompt is open shares its
    // answer instead of opening another box.
    if (completion)
        m_waiting.push_back(std::move(completion));
    if (m_prompt)
        return;
    // Without widgets no box can be shown. The waiting completions get false before this call
    // returns, and nothing is stored, so a later run with a QApplication can still ask.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        answer(std::nullopt);
        return;
    }

    QStringList kinds;
    // The options are bits: 5 (1 | 4) gives "alerts, icon badges", and 0 leaves out the
    // informative text altogether.
    if (options & AuthorizationOptionAlert)
        kinds << QStringLiteral("alerts");
    if (options & AuthorizationOptionSound)
        kinds << QStringLiteral("sounds");
    if (options & AuthorizationOptionBadge)
        kinds << QStringLiteral("icon badges");
    // Over the screen that asks (More, whose activation is still on its way), not over the
    // window that was active a moment before: modal to that one, the question left the
    // keyboard with the screen it blocks.
    QWidget *over = QApplication::activeModalWidget();
    if (!over)
        over = QApplication::activeWindow();
    auto *box = new QMessageBox(over);
    attachDialog(box, over);
    box->setObjectName(QStringLiteral("notificationAuthorizationPrompt"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIconPixmap(appQuestionIcon(box));
    box->setWindowTitle(appName());
    box->setText(QStringLiteral("\u201c%1\u201d Would Like to Send You Notifications").arg(appName()));
    if (!kinds.isEmpty())
        box->setInformativeText(QStringLiteral("Notifications may include %1.")
                                    .arg(kinds.join(QStringLiteral(", "))));
    QPushButton *deny = box->addButton(QStringLiteral("Don\u2019t Allow"), QMessageBox::RejectRole);
    QPushButton *allow = box->addButton(QStringLiteral("Allow"), QMessageBox::AcceptRole);
    deny->setObjectName(QStringLiteral("dontAllowButton"));
    allow->setObjectName(QStringLiteral("allowButton"));
    box->setDefaultButton(allow);
    box->setEscapeButton(deny);
    connect(box, &QMessageBox::finished, this, [this, box, allow, deny] {
        QAbstractButton *clicked = box->clickedButton();
        // Cleared before answer(), since a completion may call requestAuthorization() again; a
        // prompt still set here would leave that new request waiting for an answer that has
        // already been given.
        m_prompt = nullptr; // closed; deleted later
        if (clicked == allow)
            answer(true);
        else if (clicked == deny)
            answer(false);
        else
            answer(std::nullopt);
    });
    m_prompt = box;
    // open() returns at once; the handler connected to finished carries on from here.
    box->open();
}

// Ends a round of asking: stores a definite answer, then runs the waiting completions. An empty
// `granted` stores nothing and reaches them as false.
void UserNotificationCenter::answer(std::optional<bool> granted)
{
    if (granted) {
        if (NotificationStore *store = openStore())
            store->setInteger(authorizationKey, qint64(*granted ? AuthorizationStatus::Authorized
                                                                : AuthorizationStatus::Denied));
    }
    // The list is emptied before the calls, because a completion may ask again and append to
    // m_waiting, which would invalidate a loop running over it.
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto &completion : waiting)
        completion(granted.value_or(false));
}

void UserNotificationCenter::addNotificationRequest(const NotificationRequest &request)
{
    // A request whose fields no zone can read would never fire: refused, not kept.
    if (request.identifier.isEmpty() || !request.trigger.hasZone())
        return;
    NotificationStore *store = openStore();
    if (!store)
        return;
    const QDateTime fireDate = request.trigger.nextTriggerDate(now());
    // The store comes before the timer: the delivery program looks the request up there, so a
    // timer armed for an unsaved request would find nothing to show.
    if (!store->putPending({request, fireDate}))
        return;
    // The invalid-date branch matters when a request is replaced: the earlier one with this
    // identifier may have left a timer behind.
    if (fireDate.isValid())
        timers().install(request.identifier, fireDate);
    else
        timers().uninstall(request.identifier);
    scheduleFlush();
}

void UserNotificationCenter::removePendingNotificationRequests(const QStringList &identifiers)
{
    NotificationStore *store = openStore();
    for (const QString &identifier : identifiers) {
        if (store)
            store->removePending(identifier);
        // Done even when the store cannot be opened, so the timer goes in either case.
        timers().uninstall(identifier);
    }
    scheduleFlush();
}

std::vector<PendingNotification> UserNotificationCenter::pendingNotificationRequests() const
{
    NotificationStore *store = openStore();
    return store ? store->allPending() : std::vector<PendingNotification>{};
}

std::vector<DeliveredNotification> UserNotificationCenter::deliveredNotifications() const
{
    NotificationStore *store = openStore();
    return store ? store->allDelivered() : std::vector<DeliveredNotification>{};
}

void UserNotificationCenter::removeAllDeliveredNotifications()
{
    NotificationStore *store = openStore();
    if (!store)
        return;
    // The loop runs over a list already read from the store, so deleting rows inside it does not
    // disturb it.
    for (const DeliveredNotification &d : store->allDelivered()) {
        desktop().close(d.desktopId);
        store->removeDelivered(d.identifier);
        // The spent timer of a request that was not added again.
        if (!store->pending(d.identifier))
            timers().uninstall(d.identifier);
    }
    scheduleFlush();
}

void UserNotificationCenter::setBadgeNumber(qint64 number)
{
    if (NotificationStore *store = openStore())
        store->setInteger(badgeKey, number);
    // Sent to the desktop even when the store is missing; only the remembered number is lost then.
    desktop().setBadge(number);
}

qint64 UserNotificationCenter::badgeNumber() const
{
    NotificationStore *store = openStore();
    return store ? store->integer(badgeKey).value_or(0) : 0;
}

bool UserNotificationCenter::deliverDueRequest(const QString &identifier)
{
    // Delivery only reads what the app planned: it never creates the root or a store.
    NotificationStore *store = openStore(StoreAccess::Update);
    if (!store)
        return false;
    // Refused when more than 60 seconds early: for a fireDate of 12:00:00, a call at 11:59:00
    // delivers and one at 11:58:59 does not. A call hours late still delivers, which suits timers
    // that catch up after the machine was off.
    const auto pending = store->pending(identifier);
    const QDateTime moment = now();
    // A timer left from a replaced request must not show the new one early.
    if (!pending || !pending->fireDate.isValid() ||
        pending->fireDate > moment.addSecs(deliverySlackSecs))
        return false;
    const NotificationContent &content = pending->request.content;
    const QString summary = content.title.isEmpty() ? appName() : content.title;
    const auto desktopId = desktop().notify(summary, content.body, content.defaultSound);
    // Nothing has been written yet, so a failed display leaves the request pending.
    if (!desktopId)
        return false;
    // The desktop's id is kept with the record because removeAllDeliveredNotifications() needs it
    // to withdraw the notification.
    store->markDelivered({identifier, content, moment, *desktopId});
    if (content.badge)
        setBadgeNumber(*content.badge);
    return true;
}

NotificationStore *UserNotificationCenter::openStore(StoreAccess access) const
{
    // Kept open: opening and closing a WAL store for every request checkpoints each time.
    const QString path = NotificationStore::filePath();
    // `access` counts only when a store is opened here; a handle already open for this path is
    // returned as it is. The pointer belongs to m_store, so do not hold it across a change of
    // root. After a failed open m_store is null and the next call tries again.
    if (!m_store || m_storePath != path) {
        m_store = NotificationStore::open(access);
        m_storePath = path;
    }
    return m_store.get();
}

UserTimers &UserNotificationCenter::timers()
{
    // The delivery program runs from elsewhere: give it an absolute root.
    const QString root = QFileInfo(storeRoot()).absoluteFilePath();
    if (!m_timers || m_timersRoot != root) {
        // The old object still holds the names queued for the former root; they would be lost with
        // it.
        if (m_timers)
            m_timers->flush();
        m_timers = std::make_unique<UserTimers>(m_edges.systemctl, m_edges.unitFolder,
                                                m_edges.program, root);
        m_timersRoot = root;
    }
    return *m_timers;
}

void UserNotificationCenter::scheduleFlush()
{
    // One queued call serves all changes made before it runs: adding twenty requests in a row
    // leads to one flush. Without an application object nothing would run the call, so the work
    // waits for an explicit flush().
    if (m_flushQueued || !QCoreApplication::instance())
        return;
    m_flushQueued = true;
    QMetaObject::invokeMethod(this, &UserNotificationCenter::flush, Qt::QueuedConnection);
}

void UserNotificationCenter::flush()
{
    // Reset first, so that changes made from now on queue a new call. A queued call that arrives
    // after a direct flush() finds no work and does nothing.
    m_flushQueued = false;
    if (m_timers)
        m_timers->flush();
}

} // namespace platform
