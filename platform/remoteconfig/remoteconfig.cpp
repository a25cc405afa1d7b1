/*
 * Serves configuration values from an activated set laid over defaults, and refreshes that set
 * from a server. A fetched object is checked by acceptValues() and parked in m_fetched; activate()
 * moves it to m_active and writes it to the store as JSON, from where configure() loads it in a
 * later run. Lookups do not see a fetched set until it is activated. Completions carry the
 * generation they started in, so a reset silences those still pending.
 */
#include "platform/remoteconfig/remoteconfig.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "platform/defaults.h"
#include "platform/dispatch.h"
#include "platform/remoteconfig/jsonfetch.h"

namespace platform {

namespace {
const QString activeValuesKey = QStringLiteral("remoteConfigActiveValues");

bool isScalar(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::QString:
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isNumber(const QVariant &value)
{
    return isScalar(value) && value.typeId() != QMetaType::Bool &&
           value.typeId() != QMetaType::QString;
}

// Numbers form one kind whatever their C++ type: a default given as int 5 fits a JSON 5 or 2.5,
// which arrive as other numeric types. A JSON true does not fit it, since bool is not counted as a
// number.
bool sameKind(const QVariant &a, const QVariant &b)
{
    if (isNumber(a) || isNumber(b))
        return isNumber(a) && isNumber(b);
    return a.typeId() == b.typeId();
}
} // namespace

RemoteConfig &RemoteConfig::shared()
{
    static RemoteConfig instance;
    return instance;
}

void RemoteConfig::configure(const QUrl &serverURL, int timeoutMs)
{
    m_url = serverURL;
    m_timeoutMs = timeoutMs;
    m_configured = true;
    loadActivated();
}

void RemoteConfig::setDefaults(const QVariantMap &defaults)
{
    // Rechecked here because configure() may have loaded the stored set before these defaults were
    // known. Only the copy in memory is cleared; the store keeps its text.
    m_defaults = defaults;
    // A stored set that no longer fits the defaults' types is not used.
    if (!acceptValues(m_active))
        m_active.clear();
}

// The set is taken or refused as a whole: one null, array, object or mismatched value rejects
// everything. A key without a default passes with any scalar, and an empty set is accepted.
std::optional<QVariantMap> RemoteConfig::acceptValues(const QVariantMap &values) const
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!isScalar(it.value()))
            return std::nullopt;
        const auto def = m_defaults.constFind(it.key());
        if (def != m_defaults.cend() && !sameKind(def.value(), it.value()))
            return std::nullopt;
    }
    return values;
}

void RemoteConfig::loadActivated()
{
    m_active.clear();
    const auto store = Defaults::openStandard();
    if (!store)
        return;
    // A missing key becomes an empty string, which does not parse to an object, so the active set
    // stays empty just as it does for damaged text.
    const QJsonDocument doc =
        QJsonDocument::fromJson(store->string(activeValuesKey).value_or(QString()).toUtf8());
    if (!doc.isObject())
        return;
    if (auto accepted = acceptValues(doc.object().toVariantMap()))
        m_active = *accepted;
}

void RemoteConfig::fetch(FetchCompletion completion)
{
    const quint64 generation = m_generation;
    auto done = [this, generation, completion = std::move(completion)](FetchStatus status,
                                                                       const QString &error) {
        if (generation != m_generation)
            return;
        // Recorded before the completion runs, so the completion can already read the status and
        // error of this fetch.
        m_lastStatus = status;
        m_lastError = error;
        if (completion)
            completion(status, error);
    };
    if (!m_configured || m_url.isEmpty()) {
        dispatchMainAsync([done] { done(FetchStatus::Failure, QStringLiteral("no server configured")); });
        return;
    }
    fetchJsonObject(
        m_url,
        [this, generation, done](std::optional<QJsonObject> object, const QString &error) {
            // Checked here as well as in done, because m_fetched must not be touched by an old
            // answer. A fetch begun at generation 0 and answered after a reset to 1 is dropped and
            // its completion is not called.
            if (generation != m_generation)
                return;
            if (!object)
                return done(FetchStatus::Failure, error);
            std::optional<QVariantMap> accepted = acceptValues(object->toVariantMap());
            // A refusal leaves m_fetched alone, so an earlier set that still awaits activation
            // survives a failed fetch.
            if (!accepted)
                return done(FetchStatus::Failure, QStringLiteral("value of the wrong type"));
            m_fetched = std::move(accepted);
            done(FetchStatus::Success, QString());
        },
        JsonFetchLimits{m_timeoutMs, 64 * 1024});
}

bool RemoteConfig::activate()
{
    if (!m_fetched)
        return false;
    m_active = std::move(*m_fetched);
    // Moving from the optional's value leaves it engaged; the reset makes a second activate()
    // return false until another fetch succeeds.
    m_fetched.reset();
    // If the store does not open, the new values still apply, but only for this run.
    if (const auto store = Defaults::openStandard()) {
        const QByteArray json =
            QJsonDocument(QJsonObject::fromVariantMap(m_active)).toJson(QJsonDocument::Compact);
        store->setString(activeValuesKey, QString::fromUtf8(json));
        store->synchronize();
    }
    return true;
}

QVariant RemoteConfig::configValue(const QString &key) const
{
    // Found by key and not by value, so an activated false, 0 or empty text still overrides the
    // default.
    if (const auto it = m_active.constFind(key); it != m_active.cend())
        return it.value();
    return m_defaults.value(key);
}

void RemoteConfig::resetForTesting()
{
    // Raised, not set back to 0 like the other fields, since a pending fetch could otherwise match
    // the generation again.
    ++m_generation;
    m_url.clear();
    m_timeoutMs = 15000;
    m_configured = false;
    m_defaults.clear();
    m_active.clear();
    m_fetched.reset();
    m_lastStatus = FetchStatus::NoFetchYet;
    m_lastError.clear();
}

} // namespace platform
