#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace platform {

// What an app hands on when it continues an activity: a type and its values.
struct UserActivity {
    QString activityType;
    QVariantMap userInfo;
    bool operator==(const UserActivity &) const = default;
};

// A stored form of an object, as an archive would hand it to an initialiser.
struct Coder {
    QVariantMap values;
};

// Bases of a configuration intent and its response. Nothing on this desktop runs intents;
// they exist so the declarations that use them keep their shape.
class INIntent {
public:
    INIntent() = default;
    explicit INIntent(const Coder &) {}
    virtual ~INIntent() = default;
};

class INIntentResponse {
public:
    INIntentResponse() = default;
    explicit INIntentResponse(const Coder &) {}
    virtual ~INIntentResponse() = default;

    const std::optional<UserActivity> &userActivity() const { return m_userActivity; }
    void setUserActivity(std::optional<UserActivity> activity)
    {
        m_userActivity = std::move(activity);
    }

private:
    std::optional<UserActivity> m_userActivity;
};

} // namespace platform
