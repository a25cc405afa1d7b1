#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace platform {

// The remote-configuration client. Values come from defaults until a fetched set is
// activated; activated values are kept in the standard store ("remoteConfigActiveValues",
// a JSON object) and are current again at the next launch. The server answers one JSON
// object of key -> bool, number or text; a value whose type differs from its key's default,
// any other kind of value, or any failure of the fetch (see fetchJsonObject) completes with
// Failure and changes nothing. One shared instance; main thread only.
class RemoteConfig {
public:
    enum class FetchStatus { NoFetchYet = 0, Success = 1, Failure = 2 };
    using FetchCompletion = std::function<void(FetchStatus status, QString error)>;

    static RemoteConfig &shared();

    // Where fetches go; empty (or not allowed, see isAllowedFetchURL) makes every fetch
    // fail. Also loads the values activated in an earlier run.
    void configure(const QUrl &serverURL, int timeoutMs = 15000);
    bool isConfigured() const { return m_configured; }

    void setDefaults(const QVariantMap &defaults);
    const QVariantMap &defaults() const { return m_defaults; }

    // One fetch; the completion runs once, on the main thread, after this call returned.
    void fetch(FetchCompletion completion);
    FetchStatus lastFetchStatus() const { return m_lastStatus; }
    // Why the last fetch failed, in a few words (diagnostics); empty after a success.
    const QString &lastFetchError() const { return m_lastError; }
    // Makes the last fetched set current and stores it; without a fetched set, nothing.
    // Returns whether anything was activated.
    bool activate();

    // The current value of `key`: activated, else default, else invalid.
    QVariant configValue(const QString &key) const;

    // Forgets everything in memory (a new process, as far as tests are concerned).
    void resetForTesting();

private:
    RemoteConfig() = default;
    // Fetched values checked against the defaults; absent when a value is unacceptable.
    std::optional<QVariantMap> acceptValues(const QVariantMap &values) const;
    void loadActivated();

    QUrl m_url;
    int m_timeoutMs = 15000;
    bool m_configured = false;
    QVariantMap m_defaults;
    QVariantMap m_active;
    std::optional<QVariantMap> m_fetched;
    FetchStatus m_lastStatus = FetchStatus::NoFetchYet;
    QString m_lastError;
    quint64 m_generation = 0; // fetches started before a reset are ignored
};

} // namespace platform
