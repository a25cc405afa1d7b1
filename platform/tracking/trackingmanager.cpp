/*
 * Asks the tracking question and stores the answer as a number in a separate settings file. A
 * request looks at the stored answer first; without one it joins the waiting list and, if no
 * prompt is up, opens it. Closing the prompt stores the answer, then sends it to the waiting
 * handlers through the main queue, so they do not run inside the request or the dialog's signal.
 */
#include "platform/tracking/trackingmanager.h"
#include "platform/dialogwindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "platform/alert/alertcontroller.h"
#include "platform/defaults.h"
#include "platform/dispatch.h"
#include "platform/storeroot.h"

namespace platform {

namespace {
constexpr const char *kStatusKey = "trackingAuthorizationStatus";

// The answers the desktop remembers for us live apart from the app's own store.
std::unique_ptr<Defaults> systemStore()
{
    return Defaults::openFile(storeRoot() + QStringLiteral("/system.sqlite"));
}

void remember(TrackingManager::Status status)
{
    if (auto store = systemStore())
        store->setInteger(QLatin1String(kStatusKey), qint64(status));
}

QPointer<QMessageBox> g_prompt;
std::vector<std::function<void(TrackingManager::Status)>> g_waiting;
} // namespace

QString TrackingManager::promptText()
{
    return QStringLiteral("Allow \u201C%1\u201D to track your activity across other companies\u2019 "
                          "apps and websites?")
        .arg(QGuiApplication::applicationDisplayName());
}

TrackingManager::Status TrackingManager::trackingAuthorizationStatus()
{
    const auto store = systemStore();
    const qint64 value = store ? store->integer(QLatin1String(kStatusKey)) : 0;
    // Only 1 to 3 are taken as answers: a stored 3 reads as Authorized, while 0, 7 or a store that
    // will not open reads as NotDetermined and leads to the prompt.
    return value >= 1 && value <= 3 ? Status(value) : Status::NotDetermined;
}

void TrackingManager::requestTrackingAuthorization(std::function<void(Status)> handler)
{
    const Status known = trackingAuthorizationStatus();
    if (known != Status::NotDetermined) {
        dispatchMainAsync([handler = std::move(handler), known] { handler(known); });
        return;
    }
    // Queued before the check for an open prompt, so a request made while it is up gets the answer
    // too.
    g_waiting.push_back(std::move(handler));
    if (g_prompt)
        return; // one prompt answers every request made while it is up

    auto *box = new QMessageBox(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(),
                                promptText());
    box->setIconPixmap(appQuestionIcon(box));
    box->setObjectName(QLatin1String(promptObjectName));
    box->setInformativeText(QStringLiteral("Your answer is only remembered; Lumaroo sends "
                                           "nothing about you anywhere."));
    QPushButton *deny = box->addButton(QStringLiteral("Ask App Not to Track"), QMessageBox::RejectRole);
    deny->setObjectName(QStringLiteral("deny"));
    QPushButton *allow = box->addButton(QStringLiteral("Allow"), QMessageBox::AcceptRole);
    allow->setObjectName(QStringLiteral("allow"));
    box->setDefaultButton(deny);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    // A question of the app's window, not a window of its own beside it (and in the task
    // bar).
    attachDialog(box, nullptr);
    QObject::connect(box, &QMessageBox::finished, box, [box, allow] {
        // Only a click on Allow grants; leaving the prompt with Escape counts as Denied and is
        // remembered as well.
        const Status status =
            box->clickedButton() == allow ? Status::Authorized : Status::Denied;
        remember(status);
        // The list is emptied before a handler is queued, so each handler is called once and later
        // requests start with a fresh list.
        auto waiting = std::exchange(g_waiting, {});
        for (auto &h : waiting)
            dispatchMainAsync([h = std::move(h), status] { h(status); });
    });
    g_prompt = box;
    box->open();
}

void TrackingManager::resetForTesting()
{
    if (auto store = systemStore())
        store->remove(QLatin1String(kStatusKey));
    if (g_prompt)
        delete g_prompt.data();
    g_waiting.clear();
}

} // namespace platform
