#pragma once

#include <QUrl>
#include <QVariantMap>

// Brings up the analytics and remote-configuration clients at start-up. No instance is
// needed. Main thread only.
class RemoteConfigManager {
public:
    RemoteConfigManager() = delete;

    // The first start-up step: configures the clients, installs remoteDefaults() and starts
    // one fetch; when it completes with success the fetched values are activated, on any
    // other outcome nothing changes. Returns at once; the fetch never blocks.
    static void startRemoteSettings();

    // {"GIFT_ICON_SHOULD_SHOW": true, "GIFT_ICON_APP_ID": ""}, built once.
    static const QVariantMap &remoteDefaults();

    // Where the fetch goes: the build-time setting lumaroo::config::remoteConfigURL (empty:
    // every fetch fails), unless a test set another address.
    static QUrl serverURL();
    // Tests: fetch from `url` (and time out after timeoutMs) instead; an empty url returns to
    // the build-time setting.
    static void setServerForTesting(const QUrl &url, int timeoutMs = 15000);
};
