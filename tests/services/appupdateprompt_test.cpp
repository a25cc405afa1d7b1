/*
 * Runs update checks against a loopback server and follows each one from the decision to ask,
 * through the answer, to the alert and the stored time of the check. The fixture points the shared
 * prompt at a local route and gives 1.0.0 as the running version. Its check helper turns one call
 * into two facts: whether the server was asked and whether an alert came. Tests move through time
 * by writing or removing the stored time, not by waiting. The last test compares version numbers
 * alone and needs no server.
 */
#include <QDateTime>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "Lumaroo/services/appupdateprompt.h"
#include "Lumaroo/services/networkmanager.h"
#include "platform/appupdate/updatecheck.h"
#include "platform/defaults.h"
#include "tests/services/engagementfixture.h"
#include "tests/services/loopbackserver.h"

namespace {

// The store keeps the time of the last check under this key, in whole seconds since the epoch.
const QString lastCheckKey = QStringLiteral("appUpdateLastCheckTime");
const QByteArray newer = R"({"version": "2.1", "url": "https://lumaroo.example/download"})";

class AppUpdatePromptTest : public EngagementTest {
protected:
    AppUpdatePromptTest()
    {
        // The prompt is shared by the whole process, so its source is set again for each test. A
        // test can replace this answer by routing the same path again.
        server.route(QStringLiteral("/latest"), {200, newer, {}, false});
        AppUpdatePrompt::shared().setSourceForTesting(server.url(QStringLiteral("/latest")),
                                                      QStringLiteral("1.0.0"));
    }
    // One check in `mode`; returns whether the server was asked and, if so, whether the
    // alert came.
    std::pair<bool, bool> check(int mode)
    {
        // The server's count runs on through the whole test, so only the difference tells whether
        // this check asked.
        const int hitsBefore = server.hits(QStringLiteral("/latest"));
        // Attached before the call so that a signal sent during it is counted as well.
        QSignalSpy finished(&AppUpdatePrompt::shared(), &AppUpdatePrompt::checkFinished);
        AppUpdatePrompt::shared().checkForUpdate(mode);
        // A check that the mode holds back is over as soon as the call returns. Waiting for its
        // signal would only run into the timeout.
        if (!AppUpdatePrompt::shared().isChecking())
            return {server.hits(QStringLiteral("/latest")) != hitsBefore, false};
        // This expectation does not stop the helper, so the return below tests the count again
        // before it reads the signal's argument.
        EXPECT_TRUE(testing_support::waitUntil([&] { return finished.count() == 1; }));
        return {server.hits(QStringLiteral("/latest")) != hitsBefore,
                finished.count() == 1 && finished.at(0).at(0).toBool()};
    }
    static void setLastCheck(qint64 secondsAgo)
    {
        // A negative argument gives a time in the future.
        platform::Defaults::openStandard()->setInteger(
            lastCheckKey, QDateTime::currentSecsSinceEpoch() - secondsAgo);
    }

    LoopbackServer server;
};

TEST_F(AppUpdatePromptTest, NewerReleaseOffersTheDownloadPageOrSkip)
{
    showKeyWindow();
    EXPECT_EQ(check(1), std::make_pair(true, true));
    platform::AlertController *alert = topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Update Available"));
    EXPECT_TRUE(alert->message()->contains(QStringLiteral("2.1")));
    EXPECT_TRUE(alert->message()->contains(QStringLiteral("1.0.0")));
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0].title, QStringLiteral("Skip"));
    EXPECT_EQ(alert->actions()[1].title, QStringLiteral("Download"));
    alert->button(1)->click();
    flushDeletes();
    EXPECT_EQ(openedURLs, std::vector<QUrl>{QUrl(QStringLiteral("https://lumaroo.example/download"))});
    EXPECT_TRUE(platform::Defaults::openStandard()->integerValue(lastCheckKey).has_value());

    // Skip only closes.
    EXPECT_EQ(check(0), std::make_pair(true, true));
    // Mode 0 asked again although the check just before had stored its time. The count of opened
    // addresses stays at the one from Download.
    topAlert()->button(0)->click();
    flushDeletes();
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_EQ(openedURLs.size(), 1u);
}

TEST_F(AppUpdatePromptTest, ModesLimitHowOftenTheServerIsAsked)
{
    struct Row {
        int mode;
        qint64 lastCheckSecondsAgo; // negative: never checked
        bool asked;
    };
    const qint64 hour = 3600, day = 24 * hour;
    // Mode 0 asks however recent the last check is. Mode 1 waits a day, so an hour is too soon and
    // a day and a minute is enough; mode 2 still waits after 3 days and asks after 8. Modes 7 and
    // -1 are unknown and do not ask, even with no earlier check.
    for (const Row &row : {Row{0, -1, true}, Row{0, 60, true}, Row{1, -1, true}, Row{1, hour, false},
                           Row{1, day + 60, true}, Row{2, 3 * day, false}, Row{2, 8 * day, true},
                           Row{1, -2 * day, true}, // a last check in the future: the clock moved back
                           Row{7, -1, false}, Row{-1, -1, false}}) {
        // Only -1 itself means never checked. The row with -2 * day goes to setLastCheck and
        // stores a time two days ahead.
        if (row.lastCheckSecondsAgo == -1)
            platform::Defaults::openStandard()->remove(lastCheckKey);
        else
            setLastCheck(row.lastCheckSecondsAgo);
        EXPECT_EQ(check(row.mode).first, row.asked)
            << "mode " << row.mode << ", last check " << row.lastCheckSecondsAgo << " s ago";
        flushDeletes();
    }
}

TEST_F(AppUpdatePromptTest, CheckIsRememberedSoTheNextDailyCheckWaits)
{
    EXPECT_EQ(check(1).first, true);
    // What was held in memory is gone after this, including the test source, which is why it is
    // set again. The stored time stays and is what holds back the two checks below.
    startNewProcess();
    AppUpdatePrompt::shared().setSourceForTesting(server.url(QStringLiteral("/latest")),
                                                  QStringLiteral("1.0.0"));
    EXPECT_EQ(check(1).first, false) << "the next launch the same day asks nobody";
    EXPECT_EQ(check(2).first, false);
}

TEST_F(AppUpdatePromptTest, NoAlertWhenNotNewerOrTheAnswerIsUnusable)
{
    showKeyWindow();
    struct Row {
        const char *label;
        LoopbackServer::Answer answer;
        bool remembered; // a completed check waits a day; a failed one is retried next launch
    };
    // Each row must reach the server and bring no alert; they differ in whether the time is
    // stored. An answer that was understood but is not newer completes the check. The server error
    // carries the body of a newer release, so the status alone has to make it fail.
    for (const Row &row : {
             Row{"same version", {200, R"({"version": "1.0.0", "url": "https://x.example/d"})", {}, false}, true},
             Row{"older version", {200, R"({"version": "0.9", "url": "https://x.example/d"})", {}, false}, true},
             Row{"plain http page", {200, R"({"version": "9.0", "url": "http://x.example/d"})", {}, false}, false},
             Row{"script page", {200, R"j({"version": "9.0", "url": "javascript:alert(1)"})j", {}, false}, false},
             Row{"version with junk", {200, R"({"version": "9.0-beta", "url": "https://x.example/d"})", {}, false}, false},
             Row{"number version", {200, R"({"version": 9, "url": "https://x.example/d"})", {}, false}, false},
             Row{"server error", {503, newer, {}, false}, false},
             Row{"garbage", {200, "<html>", {}, false}, false}}) {
        // Without this, a time stored by an earlier row would look like one stored by this row.
        platform::Defaults::openStandard()->remove(lastCheckKey);
        server.route(QStringLiteral("/latest"), row.answer);
        EXPECT_EQ(check(0), std::make_pair(true, false)) << row.label;
        EXPECT_EQ(topAlert(), nullptr) << row.label;
        EXPECT_EQ(platform::Defaults::openStandard()->integerValue(lastCheckKey).has_value(), row.remembered)
            << row.label;
    }
}

TEST_F(AppUpdatePromptTest, WithoutAnAddressNothingHappens)
{
    AppUpdatePrompt::shared().resetForTesting(); // back to the build's address, empty here
    // Stops the test if the build does have an address, because the check below would then go out
    // to it.
    ASSERT_TRUE(AppUpdatePrompt::updateURL().isEmpty());
    AppUpdatePrompt::shared().checkForUpdate(0);
    EXPECT_FALSE(AppUpdatePrompt::shared().isChecking());
    EXPECT_FALSE(platform::Defaults::openStandard()->integerValue(lastCheckKey).has_value());
}

TEST(UpdateVersions, NewerIsDecidedNumerically)
{
    struct Row {
        const char *latest;
        const char *running;
        bool newer;
    };
    // Segments compare as numbers, so 1.10 is newer than 1.9 and 2 is older than 10.0, the reverse
    // of sorting them as text. A running version that cannot be read loses to a readable one, and
    // an empty latest version is not newer.
    for (const Row &row : {Row{"1.10", "1.9", true}, Row{"1.0.1", "1.0.0", true}, Row{"1.0", "1.0.0", false},
                           Row{"2", "10.0", false}, Row{"1.0.0", "1.0.0", false},
                           Row{"1.0", "not a version", true}, Row{"", "1.0", false}})
        EXPECT_EQ(platform::isNewerVersion(QVersionNumber::fromString(QString::fromLatin1(row.latest)),
                                           QString::fromLatin1(row.running)),
                  row.newer)
            << row.latest << " vs " << row.running;
}

} // namespace
