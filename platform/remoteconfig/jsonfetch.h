#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace platform {

// Limits of one fetch: the whole exchange must end within timeoutMs, and a body larger than
// maxBytes is refused.
struct JsonFetchLimits {
    int timeoutMs = 15000;
    qint64 maxBytes = 64 * 1024;
};

// Where a fetch may go: https anywhere, plain http only to the loopback interface (tests).
bool isAllowedFetchURL(const QUrl &url);

// Fetches one JSON object with a GET. The completion runs exactly once, on the main thread,
// after this call returned: with the object on success, or with no object and a short
// reason when the address is not allowed, the exchange failed or timed out, the status is
// not 2xx, the body is too large, not JSON or not an object, or a redirect leads to another
// host or scheme. Never blocks. Needs a QCoreApplication; main thread only.
using JsonFetchCompletion = std::function<void(std::optional<QJsonObject> object, QString error)>;
void fetchJsonObject(const QUrl &url, JsonFetchCompletion completion, JsonFetchLimits limits = {});

} // namespace platform
