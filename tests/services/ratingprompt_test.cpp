/*
 * Checks when the rating prompt takes a tap, what it stores and logs, and how often a review may
 * be requested. Launches and the reviewed flag live in the standard defaults and survive
 * startNewProcess(), while the tap count starts again with each process. A test therefore plays
 * several runs by calling launch() between rounds of taps. Opened pages and logged events are
 * recorded by the fixture, which is how the tests see what a tap on a button led to.
 */
#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include "Lumaroo/services/networkmanager.h"
#include "Lumaroo/services/ratingprompt.h"
#include "lumaroo_config.h"
#include "platform/defaults.h"
#include "platform/storereview/storereview.h"
#include "tests/services/engagementfixture.h"

namespace {

const QString reviewed = QStringLiteral("AppStore_Reviewed");

class RatingPromptTest : public EngagementTest {
protected:
    // Taps the add-photo button `count` times; returns the tap numbers (1-based) taken.
    std::vector<int> tap(int count)
    {
        std::vector<int> taken;
        for (int i = 1; i <= count; ++i) {
            if (checkRatingPrompt())
                taken.push_back(i);
        }
        return taken;
    }
    static bool storedReviewed()
    {
        return platform::Defaults::openStandard()->boolean(QStringLiteral("appIsReviewed"));
    }
    static qint64 storedLaunches()
    {
        return platform::Defaults::openStandard()->integer(QStringLiteral("appLaunchCounter"));
    }
    // The order counts: the in-memory copy must be forgotten first, so that the new launch is
    // added to the stored number and not to the old process's copy.
    void launch()
    {
        startNewProcess();
        recordAppLaunch();
    }
};

TEST_F(RatingPromptTest, LaunchCounterCountsEachLaunchOnceAndStoresItAtOnce)
{
    EXPECT_EQ(appLaunchCounter(), 0);
    for (qint64 run = 1; run <= 3; ++run) {
        launch();
        EXPECT_EQ(appLaunchCounter(), run);
        EXPECT_EQ(storedLaunches(), run);
    }
    // The copy is read once per process: a change behind its back is not seen.
    platform::Defaults::openStandard()->setInteger(QStringLiteral("appLaunchCounter"), 40);
    // The stored value is now 40, but this process still holds 3. The next launch reads 40 afresh
    // and counts on to 41.
    EXPECT_EQ(appLaunchCounter(), 3);
    launch();
    EXPECT_EQ(appLaunchCounter(), 41);
}

TEST_F(RatingPromptTest, FirstLaunchNeverPromptsHoweverManyTaps)
{
    showKeyWindow();
    launch();
    EXPECT_TRUE(tap(20).empty());
    // Taps are counted even in a run that can't prompt.
    EXPECT_EQ(addPhotoCounter(), 20);
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_FALSE(storedReviewed());
}

TEST_F(RatingPromptTest, SecondLaunchTakesExactlyTheFifthTapAndNeverPromptsAgain)
{
    showKeyWindow();
    launch(); // first run after installation
    // Seven taps are more than the prompt needs, yet they do not carry over: the second run begins
    // at zero and its first four taps pass.
    tap(7);
    launch(); // second run
    EXPECT_TRUE(tap(4).empty());
    EXPECT_EQ(topAlert(), nullptr);

    EXPECT_TRUE(checkRatingPrompt()) << "the fifth tap belongs to the prompt";
    platform::AlertController *alert = topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->presentingViewController(), window->rootViewController());
    // The flag is stored while the alert is still open, before any answer, so closing the app now
    // would not bring the prompt back.
    EXPECT_TRUE(storedReviewed());

    // Declining is final too: neither the rest of this run nor the two later ones ask again.
    alert->triggerAction(0); // "Not Now"
    flushDeletes();
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_TRUE(tap(15).empty()) << "taps after the prompt go ahead in the same run";

    for (int run = 0; run < 2; ++run) {
        launch();
        EXPECT_TRUE(tap(12).empty()) << "no prompt in a later run";
    }
    EXPECT_EQ(topAlert(), nullptr);
    // "Not Now" logs nothing; the event belongs to an actual request for a review.
    EXPECT_TRUE(eventsNamed(reviewed).empty());
}

TEST_F(RatingPromptTest, AlreadyReviewedLetsTheFifthTapGoAhead)
{
    showKeyWindow();
    platform::Defaults::openStandard()->setBool(QStringLiteral("appIsReviewed"), true);
    // The launch below raises this to 6, well past the first run, so the stored flag is what lets
    // the fifth tap go ahead.
    platform::Defaults::openStandard()->setInteger(QStringLiteral("appLaunchCounter"), 5);
    launch();
    EXPECT_TRUE(tap(10).empty());
    EXPECT_EQ(topAlert(), nullptr);
}

TEST_F(RatingPromptTest, PromptShowsItsTextsAndIsStoredBeforeItAppears)
{
    showKeyWindow();
    // Watch the moment the alert becomes visible and read the store right then.
    struct ShowSpy : QObject {
        // Stays empty if no alert is ever shown, which the test can then tell apart from an alert
        // shown before the flag was stored.
        std::optional<bool> reviewedWhenShown;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show && qobject_cast<platform::AlertController *>(watched))
                reviewedWhenShown =
                    platform::Defaults::openStandard()->boolean(QStringLiteral("appIsReviewed"));
            // Returning false passes the event on, so watching does not stop the alert from
            // appearing.
            return false;
        }
    } spy;
    qApp->installEventFilter(&spy);
    showRateUsAlert();
    // Removed at once because the spy lives on the stack and other windows are still to come and
    // go.
    qApp->removeEventFilter(&spy);

    ASSERT_TRUE(spy.reviewedWhenShown.has_value()) << "the alert was never shown";
    EXPECT_TRUE(*spy.reviewedWhenShown);
    platform::AlertController *alert = topAlert();
    ASSERT_NE(alert, nullptr);
    // The title is optional, so a title that is present but empty is not the same as none.
    ASSERT_TRUE(alert->title().has_value()) << "the title is present, and empty";
    EXPECT_TRUE(alert->title()->isEmpty());
    EXPECT_EQ(alert->message(), QStringLiteral("Would you like to rate us on the App Store?"));
    EXPECT_EQ(alert->preferredStyle(), platform::AlertController::Style::Alert);
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0].title, QStringLiteral("Not Now"));
    EXPECT_EQ(alert->actions()[1].title, QStringLiteral("Rate Us"));
    EXPECT_EQ(alert->button(1)->text(), QStringLiteral("Rate Us"));

    // Shown once: a second call while stored shows nothing more.
    alert->triggerAction(0);
    flushDeletes();
    // The first call stored the flag and this one respects it, even though it asks for the alert
    // directly and not through a tap.
    showRateUsAlert();
    EXPECT_EQ(topAlert(), nullptr);
}

TEST_F(RatingPromptTest, RateUsAsksTheActiveSceneAndLogsTrue)
{
    showKeyWindow();
    showRateUsAlert();
    ASSERT_NE(topAlert(), nullptr);
    // A window manager hands activation to the alert while it is up.
    QApplication::setActiveWindow(topAlert());
    // Makes sure the alert really is the active window. The request must still find the window
    // behind it, or nothing would be opened below.
    ASSERT_EQ(QApplication::activeWindow(), topAlert());
    topAlert()->button(1)->click();
    flushDeletes();

    ASSERT_EQ(openedURLs.size(), 1u) << "the review request opens the write-review page";
    EXPECT_EQ(openedURLs[0].toString(), writeReviewURL());
    const auto events = eventsNamed(reviewed);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].parameters,
              (platform::Analytics::Parameters{{QStringLiteral("fromReviewAlert"), QStringLiteral("true")}}));
    EXPECT_TRUE(events[0].time.isValid());
}

TEST_F(RatingPromptTest, RateUsWithoutAnActiveSceneRequestsNothingButStillLogs)
{
    // No window at all, then a window that is hidden: neither is foreground-active.
    requestAppStoreReview();
    showKeyWindow();
    window->hide();
    requestAppStoreReview();

    EXPECT_TRUE(openedURLs.empty());
    const auto events = eventsNamed(reviewed);
    ASSERT_EQ(events.size(), 2u);
    for (const auto &event : events)
        EXPECT_EQ(event.parameters.value(QStringLiteral("fromReviewAlert")), QStringLiteral("true"));
}

TEST_F(RatingPromptTest, WriteReviewRowOpensThePageEveryTimeAndLeavesThePromptAlone)
{
    for (int i = 0; i < 3; ++i)
        openWriteReviewPage();

    EXPECT_EQ(writeReviewURL(),
              QString::fromUtf8(lumaroo::config::appStorePageURL) + QStringLiteral("?action=write-review"));
    EXPECT_TRUE(QUrl(writeReviewURL()).isValid());
    EXPECT_FALSE(QUrl(writeReviewURL()).isRelative());
    ASSERT_EQ(openedURLs.size(), 3u);
    for (const QUrl &url : openedURLs)
        EXPECT_EQ(url.toString(), writeReviewURL());
    // The parameter is "false" here and "true" after the alert, which tells the two ways to the
    // same page apart.
    const auto events = eventsNamed(reviewed);
    ASSERT_EQ(events.size(), 3u);
    for (const auto &event : events) {
        EXPECT_EQ(event.parameters.size(), 1);
        EXPECT_EQ(event.parameters.value(QStringLiteral("fromReviewAlert")), QStringLiteral("false"));
    }
    // No value at all is expected, not merely false: opening the page from its row must not write
    // the flag, so the prompt can still come later.
    EXPECT_FALSE(platform::Defaults::openStandard()->boolValue(QStringLiteral("appIsReviewed")).has_value());
}

TEST_F(RatingPromptTest, StoreReviewRequestsAreLimitedToThreeInAYear)
{
    showKeyWindow();
    const QUrl page(QStringLiteral("https://store.example/app/id1?action=write-review"));
    // Two requests from long ago and one in the future (a clock set back) do not count.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The times are 400 and 366 days back and one day ahead. Counting any one of them would leave
    // room for fewer than three new requests and change the list below.
    platform::Defaults::openStandard()->setString(
        QStringLiteral("storeReviewRequestTimes"),
        QStringLiteral("%1,%2,%3").arg(now - 400 * 86400).arg(now - 366 * 86400).arg(now + 86400));

    std::vector<bool> handedOver;
    for (int i = 0; i < 5; ++i)
        handedOver.push_back(platform::StoreReviewController::requestReviewInScene(window.get(), page));
    // The first three use up the year's allowance. The last two are turned down and open no page,
    // which the count of opened pages confirms.
    EXPECT_EQ(handedOver, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(openedURLs.size(), 3u);

    // Remembered across launches: a new process is still over the limit.
    startNewProcess();
    // The times are kept in the defaults, so starting again does not give a new allowance.
    EXPECT_FALSE(platform::StoreReviewController::requestReviewInScene(window.get(), page));
    EXPECT_EQ(platform::StoreReviewController::recentRequests(QDateTime::currentDateTimeUtc()).size(), 3u);
    // A year and a day later the oldest have expired.
    EXPECT_TRUE(platform::StoreReviewController::recentRequests(
                    QDateTime::currentDateTimeUtc().addDays(366)).empty());
}

TEST_F(RatingPromptTest, ScenesAreTopLevelWindowsAndOnlyTheActiveOneIsForeground)
{
    showKeyWindow();
    platform::Window other;
    other.show();
    const auto scenes = platform::connectedScenes();
    EXPECT_NE(std::find(scenes.begin(), scenes.end(), window.get()), scenes.end());
    EXPECT_NE(std::find(scenes.begin(), scenes.end(), &other), scenes.end());

    // Both windows are visible here, so being shown is not enough: activation alone decides, and
    // moving it to one takes it from the other.
    QApplication::setActiveWindow(&other);
    EXPECT_TRUE(platform::isForegroundActive(&other));
    EXPECT_FALSE(platform::isForegroundActive(window.get()));
    other.hide();
    // A hidden window no longer counts as foreground, although it was the active one a moment ago.
    EXPECT_FALSE(platform::isForegroundActive(&other));
}

} // namespace
