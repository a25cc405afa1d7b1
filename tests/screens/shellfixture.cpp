/*
 * Puts process-wide state back to its start before each shell test and gives tests a view of what
 * the shell shows and stores. The constructor resets the services and the page index, diverts
 * opened addresses into a list and then registers the scenes. The destructor drops the diversion
 * and deletes message boxes left on the screen, so that they do not reach the next test. The
 * look-ups scan the top-level widgets or read the standard store afresh on each call.
 */
#include "tests/screens/shellfixture.h"

#include <QApplication>
#include <QMessageBox>

#include "Lumaroo/editor/editorscenes.h"
#include "Lumaroo/editor/pageindex.h"
#include "Lumaroo/screens/moreviewcontroller.h"
#include "Lumaroo/screens/previewvc.h"
#include "Lumaroo/screens/shellscenes.h"
#include "Lumaroo/services/localnotificationmanager.h"
#include "platform/defaults.h"
#include "platform/notifications/usernotificationcenter.h"
#include "platform/tracking/trackingmanager.h"
#include "platform/urlopener/urlopener.h"
#include "platform/viewcontroller.h"

ShellTest::ShellTest()
{
    platform::TrackingManager::resetForTesting();
    platform::UserNotificationCenter::resetForTesting();
    LocalNotificationManager::resetForTesting();
    MoreViewController::resetForTesting();
    resetCurrentPageIndexForTesting();
    platform::setUrlOpenerForTesting([this](const QUrl &url) {
        opened << url;
        return true;
    });
    registerShellScenes();
    registerEditorScenes();
    registerPreviewScene();
}

ShellTest::~ShellTest()
{
    platform::TrackingManager::resetForTesting();
    // The installed function holds this fixture's pointer and would append to a destroyed list if
    // it stayed.
    platform::setUrlOpenerForTesting({});
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox *>(w))
            delete w;
}

QMessageBox *ShellTest::trackingPrompt()
{
    // The name alone is not enough: a prompt that is hidden but not yet deleted is still a
    // top-level widget.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(platform::TrackingManager::promptObjectName) &&
            w->isVisible())
            return qobject_cast<QMessageBox *>(w);
    return nullptr;
}

int ShellTest::visibleTrackingPrompts()
{
    int count = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(platform::TrackingManager::promptObjectName) &&
            w->isVisible())
            ++count;
    return count;
}

qint64 ShellTest::storedLaunchCounter()
{
    // -1 tells a store that could not be opened from a counter of zero.
    const auto store = platform::Defaults::openStandard();
    return store ? store->integer(QStringLiteral("appLaunchCounter")) : -1;
}

QString ShellTest::rootName(platform::Window &window)
{
    return window.rootViewController() ? window.rootViewController()->objectName() : QString();
}
