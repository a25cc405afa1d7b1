#pragma once

// Names of the app life cycle notifications posted on platform::NotificationCenter by the
// application object (main thread). The object of each notification is the application.
namespace platform {
inline constexpr const char *ApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActive";
inline constexpr const char *ApplicationWillResignActiveNotification = "ApplicationWillResignActive";
inline constexpr const char *ApplicationDidEnterBackgroundNotification =
    "ApplicationDidEnterBackground";
inline constexpr const char *ApplicationWillEnterForegroundNotification =
    "ApplicationWillEnterForeground";
} // namespace platform
