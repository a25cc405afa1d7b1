#pragma once

#include <QDateTime>
#include <QUrl>

#include <vector>

class QWidget;

namespace platform {

// The app's scenes are its top-level windows (not dialogs owned by another window), in
// creation order. A scene is foreground-active when it is shown, not minimised, and holds
// the application's active window (itself or a dialog over it). Main thread only.
std::vector<QWidget *> connectedScenes();
bool isForegroundActive(const QWidget *scene);

// The store's rating request. The desktop has no rating sheet: the request opens
// `reviewPage` in the browser, at most maxRequests times in any window of 365 days, so a
// person is not sent to the store page again and again; beyond that it does nothing. The times of the
// requests are remembered in the standard store ("storeReviewRequestTimes"). Null or hidden
// `scene` does nothing. The caller learns nothing of the outcome; returns whether the page
// was handed to the browser (for tests).
class StoreReviewController {
public:
    static constexpr int maxRequests = 3;
    static constexpr int windowDays = 365;

    static bool requestReviewInScene(QWidget *scene, const QUrl &reviewPage);
    // The remembered request times within the window, oldest first.
    static std::vector<QDateTime> recentRequests(const QDateTime &now);
};

} // namespace platform
