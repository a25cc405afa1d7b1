/*
 * Converts response codes to and from raw integers and builds the intent response that carries
 * one.
 */
#include "shared/intents.h"

#include <QHashFunctions>

std::optional<ConfigurationIntentResponseCode> configurationIntentResponseCodeFromRaw(qint64 raw)
{
    // Checked before the cast, so 7 or -1 gives none instead of an unnamed code.
    if (raw < 0 || raw > 6)
        return std::nullopt;
    return static_cast<ConfigurationIntentResponseCode>(raw);
}

qint64 rawValue(ConfigurationIntentResponseCode code)
{
    return static_cast<qint64>(code);
}

size_t qHash(ConfigurationIntentResponseCode code, size_t seed)
{
    return ::qHash(rawValue(code), seed);
}

ConfigurationIntentResponse::ConfigurationIntentResponse() : INIntentResponse() {}

ConfigurationIntentResponse::ConfigurationIntentResponse(const platform::Coder &coder)
    : INIntentResponse(coder)
{
}

// The base starts without a coder; the code and activity are then set on top.
ConfigurationIntentResponse::ConfigurationIntentResponse(
    ConfigurationIntentResponseCode code, std::optional<platform::UserActivity> userActivity)
    : ConfigurationIntentResponse()
{
    m_code = code;
    setUserActivity(std::move(userActivity));
}
