/*
 * Downloads one JSON object over HTTP and hands the result, or a short reason, to a completion.
 * Each fetch has a FetchState shared by the lambdas on its reply. The deadline, redirect and size
 * handlers do not complete the fetch themselves: they record a reason and abort, and the finished
 * handler reports it. That handler otherwise checks the network error, status, size and JSON in
 * turn, and all outcomes pass through FetchState::finish().
 */
#include "platform/remoteconfig/jsonfetch.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "platform/dispatch.h"

namespace platform {

namespace {
QNetworkAccessManager &network()
{
    // Owned by the application so it goes before the event loop does.
    static QPointer<QNetworkAccessManager> manager;
    // The QPointer turns null when the application deletes the manager, so a later application
    // object in the same process gets a new one.
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only a literal IP address parses here. A host name gives a null address without any lookup,
    // which is why localhost is compared by name above.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // A port left out of the URL reads as -1, so it does not match the same port written out, such
    // as 443.
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port() == b.port();
}

struct FetchState {
    JsonFetchCompletion completion;
    bool done = false;
    QString failure; // set when we abort on purpose, reported instead of "aborted"

    void finish(std::optional<QJsonObject> object, const QString &error)
    {
        if (done)
            return;
        // Marked done and moved out before the call, so a completion that leads back here cannot
        // run twice.
        done = true;
        JsonFetchCompletion call = std::move(completion);
        if (call)
            call(std::move(object), error);
    }
};
} // namespace

bool isAllowedFetchURL(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https"))
        return true;
    return scheme == QStringLiteral("http") && isLoopbackHost(url.host());
}

void fetchJsonObject(const QUrl &url, JsonFetchCompletion completion, JsonFetchLimits limits)
{
    auto state = std::make_shared<FetchState>();
    state->completion = std::move(completion);
    if (!isAllowedFetchURL(url)) {
        dispatchMainAsync([state] { state->finish(std::nullopt, QStringLiteral("address not allowed")); });
        return;
    }

    QNetworkRequest request(url);
    // With this policy a redirect waits until redirectAllowed() is emitted, which lets the handler
    // below judge each hop before it is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(limits.timeoutMs);
    request.setRawHeader("Accept", "application/json");
    QNetworkReply *reply = network().get(request);

    // The transfer time-out restarts with every byte; this one bounds the whole exchange.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, state] {
        // The reason must be in place before abort(), because aborting emits finished and that
        // handler looks at failure first.
        state->failure = QStringLiteral("timed out");
        reply->abort();
    });
    deadline->start(limits.timeoutMs);

    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, state, url](const QUrl &to) {
        // Each hop is compared with the address first asked for, not with the hop before it.
        if (sameOrigin(url, to)) {
            emit reply->redirectAllowed();
        } else {
            state->failure = QStringLiteral("redirect to another origin");
            reply->abort();
        }
    });
    const qint64 maxBytes = limits.maxBytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, state, maxBytes](qint64 received, qint64 total) {
                         // An announced length over the limit stops the transfer early. Without
                         // one, total is -1 and only the received count can trip the check.
                         if (received > maxBytes || total > maxBytes) {
                             state->failure = QStringLiteral("response too large");
                             reply->abort();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, maxBytes] {
        reply->deleteLater();
        if (!state->failure.isEmpty())
            return state->finish(std::nullopt, state->failure);
        if (reply->error() != QNetworkReply::NoError) {
            // The status is 0 when no HTTP answer came, for example after a failed name lookup;
            // the reply's own error text is used then. A 404 becomes "HTTP 404".
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            return state->finish(std::nullopt, status ? QStringLiteral("HTTP %1").arg(status)
                                                      : reply->errorString());
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status > 299)
            return state->finish(std::nullopt, QStringLiteral("HTTP %1").arg(status));
        // One byte beyond the limit is enough to tell: with 65536 allowed, a body of 65536 passes
        // and one that yields 65537 is refused.
        const QByteArray body = reply->read(maxBytes + 1);
        if (body.size() > maxBytes)
            return state->finish(std::nullopt, QStringLiteral("response too large"));
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            return state->finish(std::nullopt, QStringLiteral("malformed JSON"));
        if (!doc.isObject())
            return state->finish(std::nullopt, QStringLiteral("not a JSON object"));
        state->finish(doc.object(), QString());
    });
}

} // namespace platform
