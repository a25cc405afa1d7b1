/*
 * Gives each test clean process-wide services and takes its hooks out again afterwards. The
 * constructor and destructor both call startNewProcess, so no state passes between tests in either
 * direction. The URL opener and the reachability source capture this fixture, so the destructor
 * replaces them before the members they use are destroyed.
 */
#include "tests/services/engagementfixture.h"

#include <QApplication>
#include <QCoreApplication>

#include "Lumaroo/services/appupdateprompt.h"
#include "Lumaroo/services/networkmanager.h"
#include "Lumaroo/services/ratingprompt.h"
#include "Lumaroo/services/remoteconfigmanager.h"
#include "platform/processsetting.h"
#include "platform/remoteconfig/remoteconfig.h"
#include "platform/urlopener/urlopener.h"

EngagementTest::EngagementTest()
{
    startNewProcess();
    platform::setUrlOpenerForTesting([this](const QUrl &url) {
        openedURLs.push_back(url);
        return true;
    });
    platform::Reachability::shared().stopNotifier();
    platform::Reachability::shared().setSourceForTesting([this] { return connection; });
}

EngagementTest::~EngagementTest()
{
    // The window goes first, so that its controllers are deleted while the test's hooks are still
    // installed.
    window.reset();
    flushDeletes();
    platform::setUrlOpenerForTesting({});
    platform::Reachability::shared().stopNotifier();
    platform::Reachability::shared().setSourceForTesting({});
    startNewProcess();
}

void EngagementTest::startNewProcess()
{
    platform::ProcessIntegerSetting::forgetAllForTesting();
    resetRatingPromptForTesting();
    platform::RemoteConfig::shared().resetForTesting();
    RemoteConfigManager::setServerForTesting({});
    AppUpdatePrompt::shared().resetForTesting();
}

platform::Window *EngagementTest::showKeyWindow()
{
    window = testing_support::showKeyWindow();
    return window.get();
}

platform::AlertController *EngagementTest::topAlert()
{
    return qobject_cast<platform::AlertController *>(topmostViewController());
}

void EngagementTest::flushDeletes()
{
    // processEvents alone can leave deferred deletions waiting when no event loop is running, so
    // they are sent explicitly. The second round catches objects that were scheduled for deletion
    // while the first two calls ran.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::vector<platform::Analytics::Event> EngagementTest::eventsNamed(const QString &name) const
{
    std::vector<platform::Analytics::Event> found;
    for (auto &event : platform::Analytics::readEvents()) {
        if (event.name == name)
            found.push_back(event);
    }
    return found;
}
