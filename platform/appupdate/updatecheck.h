#pragma once

#include <QDateTime>
#include <QUrl>
#include <QVersionNumber>

#include <functional>
#include <optional>

namespace platform {

// The latest release as the update server describes it, one JSON object:
//   {"version": "1.2.0", "url": "https://.../download"}
// The download page must be an https address.
struct LatestRelease {
    QVersionNumber version;
    QUrl downloadPage;
};

// How often a check may run. Stored values; only add at the end.
enum class UpdateCheckMode { EveryTime = 0, Daily = 1, Weekly = 2 };

// Whether a check in `mode` is due at `now` when the last one completed at `lastCheck`
// (invalid: never). A last check in the future (the clock was set back) counts as due.
// Modes other than the three above are never due.
bool isUpdateCheckDue(int mode, const QDateTime &lastCheck, const QDateTime &now);

// Whether `latest` is newer than `running` (dotted numbers; an unparsable running version
// counts as older than any release).
bool isNewerVersion(const QVersionNumber &latest, const QString &running);

// Reads the latest release from `url` (see fetchJsonObject for what may fail). The
// completion runs once on the main thread with the release, or with nothing on any failure
// or a body that does not describe a release as above. Never blocks.
void fetchLatestRelease(const QUrl &url, std::function<void(std::optional<LatestRelease>)> completion,
                        int timeoutMs = 15000);

} // namespace platform
