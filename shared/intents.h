#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

#include "platform/widgetkit/intents.h"

// The widget's configuration intent, in the shape intent code generation gives an intent
// without parameters. The widget has a static configuration: nothing uses these types.

class ConfigurationIntent : public platform::INIntent {
public:
    ConfigurationIntent() : INIntent() {}
    explicit ConfigurationIntent(const platform::Coder &coder) : INIntent(coder) {}
};

// The standard response codes of a custom intent. Raw values are fixed.
enum class ConfigurationIntentResponseCode : qint64 {
    unspecified = 0,
    ready = 1,
    continueInApp = 2,
    inProgress = 3,
    success = 4,
    failure = 5,
    failureRequiringAppLaunch = 6,
};

// None for a raw value outside 0...6.
std::optional<ConfigurationIntentResponseCode> configurationIntentResponseCodeFromRaw(qint64 raw);
qint64 rawValue(ConfigurationIntentResponseCode code);
// Hashed by raw value, for QHash and QSet.
size_t qHash(ConfigurationIntentResponseCode code, size_t seed = 0);

class ConfigurationIntentResponse : public platform::INIntentResponse {
public:
    // code 0.
    ConfigurationIntentResponse();
    // code 0; the code is not read from the coder.
    explicit ConfigurationIntentResponse(const platform::Coder &coder);
    // initWithCode:userActivity:
    ConfigurationIntentResponse(ConfigurationIntentResponseCode code,
                                std::optional<platform::UserActivity> userActivity);

    ConfigurationIntentResponseCode code() const { return m_code; }
    void setCode(ConfigurationIntentResponseCode code) { m_code = code; }

private:
    ConfigurationIntentResponseCode m_code = ConfigurationIntentResponseCode::unspecified;
};

// No type adopts it; both methods are optional (empty by default).
class ConfigurationIntentHandling {
public:
    using Completion = std::function<void(const ConfigurationIntentResponse &)>;
    virtual ~ConfigurationIntentHandling() = default;
    virtual void handleConfiguration(const ConfigurationIntent &, Completion) {}
    virtual void confirmConfiguration(const ConfigurationIntent &, Completion) {}
};
