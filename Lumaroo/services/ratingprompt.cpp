/*
 * Decides on an add-photo tap whether to ask for a rating, and carries out the answer. The tap
 * counter lives only in this process, while the launch counter and the reviewed flag are stored.
 * recordAppLaunch has to run before the first tap, because checkRatingPrompt reads the launch
 * counter to leave out the first launch. From there control passes to showRateUsAlert and, through
 * its second button, to requestAppStoreReview; openWriteReviewPage is a separate entry that logs
 * the same event with another parameter value.
 */
#include "Lumaroo/services/ratingprompt.h"

#include <QUrl>

#include "Lumaroo/services/networkmanager.h"
#include "lumaroo_config.h"
#include "platform/alert/alertcontroller.h"
#include "platform/analytics/analytics.h"
#include "platform/defaults.h"
#include "platform/processsetting.h"
#include "platform/storereview/storereview.h"
#include "platform/urlopener/urlopener.h"

namespace {
const QString isReviewedKey = QStringLiteral("appIsReviewed");
const QString reviewedEvent = QStringLiteral("AppStore_Reviewed");
const QString fromReviewAlertParameter = QStringLiteral("fromReviewAlert");

// Built on first use and shared by recordAppLaunch and appLaunchCounter, so both work on one
// in-memory value.
platform::ProcessIntegerSetting &launchCounter()
{
    static platform::ProcessIntegerSetting setting(QStringLiteral("appLaunchCounter"));
    return setting;
}

qint64 g_addPhotoCounter = 0;

bool isReviewed()
{
    const auto store = platform::Defaults::openStandard();
    return store && store->boolean(isReviewedKey);
}
} // namespace

void recordAppLaunch()
{
    launchCounter().set(launchCounter().value() + 1);
}

qint64 appLaunchCounter()
{
    return launchCounter().value();
}

// The first four taps raise the counter from 0 to 4, and the fifth finds 4. If another condition
// fails on that tap, the counter moves on to 5 and the equality cannot hold again in this run.
bool checkRatingPrompt()
{
    // The counter first: the store is only read on the one tap that could take the prompt.
    if (g_addPhotoCounter == 4 && appLaunchCounter() != 1 && !isReviewed()) {
        // Moved past 4 before the alert, so the next tap is counted (5 to 6) and goes ahead.
        g_addPhotoCounter = 5;
        showRateUsAlert();
        return true;
    }
    ++g_addPhotoCounter;
    return false;
}

qint64 addPhotoCounter()
{
    return g_addPhotoCounter;
}

void showRateUsAlert()
{
    const auto store = platform::Defaults::openStandard();
    if (!store || store->boolean(isReviewedKey))
        return;
    // A store that cannot remember the answer would bring the prompt back every run.
    if (!store->setBool(isReviewedKey, true))
        return;
    store->synchronize();

    auto *alert = new platform::AlertController(
        QString(), QStringLiteral("Would you like to rate us on the App Store?"),
        platform::AlertController::Style::Alert);
    // No handler is needed: the flag is already stored, so declining also ends the prompting.
    alert->addAction({QStringLiteral("Not Now"), platform::AlertAction::Style::Default, {}});
    alert->addAction({QStringLiteral("Rate Us"), platform::AlertAction::Style::Default,
                      [] { requestAppStoreReview(); }});
    presentOnTop(alert);
}

void requestAppStoreReview()
{
    for (QWidget *scene : platform::connectedScenes()) {
        if (platform::isForegroundActive(scene)) {
            platform::StoreReviewController::requestReviewInScene(scene, QUrl(writeReviewURL()));
            break; // only the first foreground-active scene
        }
    }
    platform::Analytics::logEvent(reviewedEvent, {{fromReviewAlertParameter, QStringLiteral("true")}});
}

void openWriteReviewPage()
{
    platform::openURL(QUrl(writeReviewURL()));
    platform::Analytics::logEvent(reviewedEvent, {{fromReviewAlertParameter, QStringLiteral("false")}});
}

QString appStorePageURL()
{
    return QString::fromUtf8(lumaroo::config::appStorePageURL);
}

QString writeReviewURL()
{
    // The suffix opens the query itself, so the configured page address must not already contain
    // one.
    static const QString url = appStorePageURL() + QStringLiteral("?action=write-review");
    return url;
}

void resetRatingPromptForTesting()
{
    // The stored reviewed flag is left as it is; while it is set, the prompt stays away even after
    // this reset.
    g_addPhotoCounter = 0;
}
