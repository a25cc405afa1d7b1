/*
 * Starts analytics, then points the remote configuration client at a server, gives it default
 * values and requests fresh ones. The address and timeout can come from a process-wide override,
 * which is read when startRemoteSettings runs and so must be set before it.
 */
#include "Lumaroo/services/remoteconfigmanager.h"

#include "lumaroo_config.h"
#include "platform/analytics/analytics.h"
#include "platform/remoteconfig/remoteconfig.h"

namespace {
struct ServerOverride {
    QUrl url;
    int timeoutMs = 15000;
};

ServerOverride &serverOverride()
{
    static ServerOverride value;
    return value;
}
} // namespace

const QVariantMap &RemoteConfigManager::remoteDefaults()
{
    static const QVariantMap defaults{
        {QStringLiteral("GIFT_ICON_SHOULD_SHOW"), true},
        {QStringLiteral("GIFT_ICON_APP_ID"), QString()},
    };
    return defaults;
}

QUrl RemoteConfigManager::serverURL()
{
    if (!serverOverride().url.isEmpty())
        return serverOverride().url;
    return QUrl(QString::fromUtf8(lumaroo::config::remoteConfigURL));
}

void RemoteConfigManager::setServerForTesting(const QUrl &url, int timeoutMs)
{
    serverOverride() = {url, timeoutMs};
}

void RemoteConfigManager::startRemoteSettings()
{
    platform::Analytics::configure();
    platform::RemoteConfig &remoteConfig = platform::RemoteConfig::shared();
    // The override's timeout counts only together with its address: with an empty url, 15000
    // applies whatever was passed.
    const int timeoutMs = serverOverride().url.isEmpty() ? 15000 : serverOverride().timeoutMs;
    remoteConfig.configure(serverURL(), timeoutMs);
    // Installed ahead of the fetch, so both keys have a value while it is pending or if it fails.
    remoteConfig.setDefaults(remoteDefaults());
    remoteConfig.fetch([](platform::RemoteConfig::FetchStatus status, const QString &) {
        if (status == platform::RemoteConfig::FetchStatus::Success)
            platform::RemoteConfig::shared().activate();
    });
}
