/*
 * Fetches remote settings from a loopback server and checks which values the app sees before,
 * during and after the fetch. A simulated launch starts a new process, points RemoteConfigManager
 * at a route of the server and calls startRemoteSettings, which returns before the fetch ends;
 * tests then wait until lastFetchStatus leaves NoFetchYet. A success replaces the values and
 * carries over to the next launch, while a failure leaves the previously activated values, or the
 * defaults, as they were. Which addresses may be fetched and how badly typed stored values are
 * treated is checked as well.
 */
#include <QDir>
#include <QFileInfo>
#include <QNetworkProxy>

#include <gtest/gtest.h>

#include "Lumaroo/services/remoteconfigmanager.h"
#include "platform/analytics/analytics.h"
#include "platform/defaults.h"
#include "platform/remoteconfig/jsonfetch.h"
#include "platform/remoteconfig/remoteconfig.h"
#include "tests/services/engagementfixture.h"
#include "tests/services/loopbackserver.h"

namespace {

using Status = platform::RemoteConfig::FetchStatus;
const QString showKey = QStringLiteral("GIFT_ICON_SHOULD_SHOW");
const QString appIdKey = QStringLiteral("GIFT_ICON_APP_ID");

class RemoteSettingsTest : public EngagementTest {
protected:
    static platform::RemoteConfig &client() { return platform::RemoteConfig::shared(); }
    // Both settings as one pair, in the order show flag, app id, so that one comparison catches a
    // half-applied answer.
    static std::pair<QVariant, QVariant> values()
    {
        return {client().configValue(showKey), client().configValue(appIdKey)};
    }
    // One launch against `path` of the server; waits for the fetch to end.
    Status launchAgainst(const QString &path, int timeoutMs = 2000)
    {
        startNewProcess();
        RemoteConfigManager::setServerForTesting(server.url(path), timeoutMs);
        RemoteConfigManager::startRemoteSettings();
        EXPECT_TRUE(testing_support::waitUntil(
            [] { return client().lastFetchStatus() != Status::NoFetchYet; }, timeoutMs + 5000));
        return client().lastFetchStatus();
    }

    // A member and not a shared object, so routes and hit counts start fresh with each test.
    LoopbackServer server;
};

TEST_F(RemoteSettingsTest, FreshInstallWithoutAServerKeepsTheDefaults)
{
    EXPECT_EQ(RemoteConfigManager::remoteDefaults(),
              (QVariantMap{{showKey, true}, {appIdKey, QString()}}));
    RemoteConfigManager::startRemoteSettings(); // the build's address is empty
    EXPECT_EQ(client().lastFetchStatus(), Status::NoFetchYet) << "the fetch completes later";
    ASSERT_TRUE(testing_support::waitUntil([] { return client().lastFetchStatus() == Status::Failure; }));
    EXPECT_EQ(values(), std::make_pair(QVariant(true), QVariant(QString())));
    // The type is checked too, so that the default stays a text for callers and does not turn into
    // an invalid variant.
    EXPECT_EQ(client().configValue(appIdKey).typeId(), QMetaType::QString);
    EXPECT_TRUE(QFileInfo(QFileInfo(platform::Analytics::logPath()).path()).isDir());
}

TEST_F(RemoteSettingsTest, SuccessIsActivatedAtOnceAndKeptForTheNextLaunch)
{
    // EXTRA has no default, yet a plain value under an unknown key does not spoil the answer. A
    // nested object under one does, as the nested_value row further down shows.
    server.route(QStringLiteral("/good"), {200, R"({"GIFT_ICON_SHOULD_SHOW": false, "GIFT_ICON_APP_ID": "id42", "EXTRA": 3})", {}, false});
    EXPECT_EQ(launchAgainst(QStringLiteral("/good")), Status::Success);
    EXPECT_EQ(values(), std::make_pair(QVariant(false), QVariant(QStringLiteral("id42"))));
    EXPECT_EQ(server.hits(QStringLiteral("/good")), 1) << "one fetch per process";

    // Next launch, before its own fetch ends: the activated values are current.
    startNewProcess();
    // No answer is registered for this path, so the values checked next can only come from the
    // launch before. They are read without waiting, while the new fetch is still under way.
    RemoteConfigManager::setServerForTesting(server.url(QStringLiteral("/missing")), 2000);
    RemoteConfigManager::startRemoteSettings();
    EXPECT_EQ(values(), std::make_pair(QVariant(false), QVariant(QStringLiteral("id42"))));
}

TEST_F(RemoteSettingsTest, RedirectWithinTheSameServerIsFollowed)
{
    // Host and port are the same in both addresses, so the redirect stays within one origin.
    // Compare redirect_to_other_host below, where only the host name differs.
    server.route(QStringLiteral("/old"), {302, "", server.url(QStringLiteral("/new")).toEncoded(), false});
    server.route(QStringLiteral("/new"), {200, R"({"GIFT_ICON_APP_ID": "moved"})", {}, false});
    EXPECT_EQ(launchAgainst(QStringLiteral("/old")), Status::Success);
    EXPECT_EQ(client().configValue(appIdKey), QVariant(QStringLiteral("moved")));
    EXPECT_EQ(client().configValue(showKey), QVariant(true)) << "a key the server left out keeps its default";
}

// One bad answer of the server and the text its error must contain.
struct FailureRow {
    // Also becomes the name of the generated test, so it has to be unique and made of letters,
    // digits and underscores.
    const char *label;
    LoopbackServer::Answer answer;
    const char *reason;               // part of the failure's description
    // A flag instead of an address, because the server's port is not known when the table is
    // built; the test fills in the location.
    bool redirectToLocalhost = false; // Location: the same server under another host name
};

class RemoteFetchFailureTest : public RemoteSettingsTest,
                               public ::testing::WithParamInterface<FailureRow> {};

// The earlier launch stores false and "before", both unlike the defaults true and empty. A failure
// that fell back to the defaults would therefore be noticed just like one that took over the new
// values.
TEST_P(RemoteFetchFailureTest, FailureChangesNothing)
{
    // An earlier launch activated values of its own.
    server.route(QStringLiteral("/good"), {200, R"({"GIFT_ICON_SHOULD_SHOW": false, "GIFT_ICON_APP_ID": "before"})", {}, false});
    ASSERT_EQ(launchAgainst(QStringLiteral("/good")), Status::Success);
    const auto before = std::make_pair(QVariant(false), QVariant(QStringLiteral("before")));

    LoopbackServer::Answer answer = GetParam().answer;
    // The target is /good, which would deliver the very values already active. Following the
    // redirect would thus not show in the values but in the status, which would be Success.
    if (GetParam().redirectToLocalhost)
        answer.location = QStringLiteral("http://localhost:%1/good").arg(server.port()).toUtf8();
    server.route(QStringLiteral("/case"), answer);
    startNewProcess();
    // A short timeout keeps the never_answers row quick; the wait below allows 6 s, far more than
    // the 400 ms.
    RemoteConfigManager::setServerForTesting(server.url(QStringLiteral("/case")), 400);
    RemoteConfigManager::startRemoteSettings();
    EXPECT_EQ(client().lastFetchStatus(), Status::NoFetchYet) << "the start-up step does not wait";
    EXPECT_EQ(values(), before);
    ASSERT_TRUE(testing_support::waitUntil(
        [] { return client().lastFetchStatus() != Status::NoFetchYet; }, 6000));
    EXPECT_EQ(client().lastFetchStatus(), Status::Failure) << GetParam().label;
    EXPECT_TRUE(client().lastFetchError().contains(QLatin1String(GetParam().reason)))
        << GetParam().label << ": " << client().lastFetchError().toStdString();
    EXPECT_EQ(values(), before) << GetParam().label;
    // One hit means the failed fetch is not tried again on its own.
    EXPECT_EQ(server.hits(QStringLiteral("/case")), 1);
    EXPECT_FALSE(client().activate()) << "nothing fetched, nothing to activate";

    // Nor did the failure touch what the next launch starts with.
    startNewProcess();
    // Only configure and setDefaults are called, without startRemoteSettings, so what is read back
    // is the stored state and no second fetch can disturb it.
    client().configure(QUrl());
    client().setDefaults(RemoteConfigManager::remoteDefaults());
    EXPECT_EQ(values(), before);
}

// Several bodies hold a usable app id next to the fault, so taking over just the good part would
// be noticed: in wrong_type_bool the "x" must be dropped because the flag is a text. The too_large
// body is valid JSON with 70 * 1024 = 71680 letters, so only its size can be the reason for the
// refusal.
INSTANTIATE_TEST_SUITE_P(
    Answers, RemoteFetchFailureTest,
    ::testing::Values(
        FailureRow{"http_500", {500, R"({"GIFT_ICON_APP_ID": "server error"})", {}, false}, "HTTP 500"},
        FailureRow{"http_404", {404, R"({"GIFT_ICON_APP_ID": "missing"})", {}, false}, "HTTP 404"},
        FailureRow{"garbage", {200, "\x01\x02<html>not json", {}, false}, "malformed"},
        FailureRow{"truncated_json", {200, R"({"GIFT_ICON_APP_ID": "x")", {}, false}, "malformed"},
        FailureRow{"wrong_type_bool", {200, R"({"GIFT_ICON_SHOULD_SHOW": "yes", "GIFT_ICON_APP_ID": "x"})", {}, false}, "wrong type"},
        FailureRow{"wrong_type_text", {200, R"({"GIFT_ICON_APP_ID": 7})", {}, false}, "wrong type"},
        FailureRow{"nested_value", {200, R"({"GIFT_ICON_APP_ID": "x", "OTHER": {"a": 1}})", {}, false}, "wrong type"},
        FailureRow{"null_value", {200, R"({"GIFT_ICON_APP_ID": null})", {}, false}, "wrong type"},
        FailureRow{"array_body", {200, R"([{"GIFT_ICON_APP_ID": "x"}])", {}, false}, "not a JSON object"},
        FailureRow{"too_large", {200, "{\"GIFT_ICON_APP_ID\": \"" + QByteArray(70 * 1024, 'a') + "\"}", {}, false}, "too large"},
        FailureRow{"never_answers", {200, "", {}, true}, "timed out"},
        FailureRow{"redirect_to_other_host", {301, "", {}, false}, "another origin", true}),
    [](const ::testing::TestParamInfo<FailureRow> &row) { return std::string(row.param.label); });

// https is allowed for the host given, plain http only for this machine by name or by IPv4 or IPv6
// address, with or without a port. The host has to match as a whole: 127.0.0.1.evil.example merely
// begins like a loopback address. Being loopback does not help another scheme, as the ftp row
// shows.
TEST(JsonFetchAddress, OnlySecureOrLoopbackAddressesAreFetched)
{
    struct Row {
        const char *url;
        bool allowed;
    };
    for (const Row &row : {Row{"https://config.example/app.json", true},
                           Row{"http://127.0.0.1:8080/x", true}, Row{"http://localhost/x", true},
                           Row{"http://[::1]:99/x", true}, Row{"http://config.example/app.json", false},
                           Row{"http://127.0.0.1.evil.example/x", false},
                           Row{"ftp://127.0.0.1/x", false}, Row{"file:///etc/passwd", false},
                           Row{"/relative/path", false}, Row{"", false}})
        EXPECT_EQ(platform::isAllowedFetchURL(QUrl(QString::fromLatin1(row.url))), row.allowed) << row.url;
}

// The loopback server stands in as the HTTP proxy every request would go through, so a plain
// http address of another machine would reach it (and answer) if it were ever requested.
TEST_F(RemoteSettingsTest, PlainHttpToAnotherMachineFailsWithoutAnyRequest)
{
    const QString address = QStringLiteral("http://config.invalid/app.json");
    // The route is the full address and not a path, since a client asks an HTTP proxy for the
    // absolute URL.
    server.route(address, {200, R"({"GIFT_ICON_APP_ID": "via http"})", {}, false});
    const QNetworkProxy previous = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), server.port()));
    // The application proxy holds for the whole process. Restoring it in a destructor also covers
    // the early return of a failed ASSERT, which would otherwise send later tests through this
    // server.
    struct RestoreProxy {
        QNetworkProxy proxy;
        ~RestoreProxy() { QNetworkProxy::setApplicationProxy(proxy); }
    } restore{previous};

    startNewProcess();
    RemoteConfigManager::setServerForTesting(QUrl(address), 2000);
    RemoteConfigManager::startRemoteSettings();
    ASSERT_TRUE(testing_support::waitUntil([] { return client().lastFetchStatus() != Status::NoFetchYet; }));
    EXPECT_EQ(client().lastFetchStatus(), Status::Failure);
    // Counting connections is stricter than counting hits, as it would also notice a connection
    // that never got as far as a request.
    EXPECT_EQ(server.connections(), 0) << "a request was sent";
    EXPECT_EQ(values(), std::make_pair(QVariant(true), QVariant(QString())));
}

TEST_F(RemoteSettingsTest, StoredValuesThatNoLongerFitTheDefaultsAreIgnored)
{
    // Written before configure and setDefaults, so it is in place whichever of them reads it. The
    // flag's default is a bool and the stored value a text, so the default wins.
    platform::Defaults::openStandard()->setString(QStringLiteral("remoteConfigActiveValues"),
                                                  QStringLiteral(R"({"GIFT_ICON_SHOULD_SHOW": "text"})"));
    client().configure(QUrl());
    client().setDefaults(RemoteConfigManager::remoteDefaults());
    EXPECT_EQ(values(), std::make_pair(QVariant(true), QVariant(QString())));
}

} // namespace
