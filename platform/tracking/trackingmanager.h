#pragma once

#include <QString>

#include <functional>

namespace platform {

// The tracking-permission prompt. The desktop has none, so this is a prompt of our own,
// asked once per user and remembered, so a person is never asked twice; the answer is only
// recorded, nothing is tracked.
class TrackingManager {
public:
    enum class Status { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

    // Calls `handler` exactly once with the status: at once (queued on the main thread) when
    // the user already answered, else after the user answers the prompt. Main thread.
    static void requestTrackingAuthorization(std::function<void(Status)> handler);
    static Status trackingAuthorizationStatus();

    // The prompt's window title and texts (tests find the dialog by its object name).
    static constexpr const char *promptObjectName = "TrackingPrompt";
    static QString promptText();

    // Forgets the remembered answer (tests).
    static void resetForTesting();
};

} // namespace platform
