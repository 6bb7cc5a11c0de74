/*
 * Sends requests to one service origin and turns the answers into JSON objects, bytes or
 * exceptions. The public verbs lead to _send, which makes one _attempt and, on a 401, asks
 * _refresh for a renewed session and repeats the request once. Requests that meet a 401 at the
 * same time share a single renewal through m_refreshInFlight. A status of 400 or more becomes a
 * Failure, while a success that cannot be decoded becomes a ProtocolError. The client may be
 * deleted during an await, so members are touched afterwards only through a QPointer.
 */
#include "core/network/engine_http.h"

#include "core/async/delete_later.h"
#include "core/network/refresh_flight.h"
#include "core/network/server_event_stream.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTimer>

namespace ostrel {

namespace {

// Errors that mean no HTTP answer (or no whole one) reached us.
bool isTransportError(QNetworkReply::NetworkError error)
{
    // InsecureRedirectError lies inside the first range below but comes with an HTTP answer, so it
    // is taken out first.
    if (error == QNetworkReply::NoError || error == QNetworkReply::InsecureRedirectError)
        return false;
    // Content and server errors such as 404 fall outside these ranges, because their status and
    // body are needed by failureFor. The error set by abort() falls inside, so a stalled request
    // counts as no connection.
    return (error >= QNetworkReply::ConnectionRefusedError
               && error < QNetworkReply::ProxyConnectionRefusedError)
        || (error >= QNetworkReply::ProxyConnectionRefusedError
            && error < QNetworkReply::ContentAccessDenied)
        || error == QNetworkReply::ProtocolFailure || error == QNetworkReply::UnknownNetworkError;
}

} // namespace

QJsonObject decodeJsonObject(const QByteArray &body)
{
    // An answer without a body, as a DELETE may give, counts as an empty object and not as an
    // error.
    if (body.isEmpty())
        return {};
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        throw ProtocolError(QStringLiteral("answer is not UTF-8"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw ProtocolError(QStringLiteral("answer is not JSON: %1").arg(error.errorString()));
    if (!document.isObject())
        throw ProtocolError(QStringLiteral("answer is not a JSON object"));
    return document.object();
}

// Never rejects a body: whatever cannot be read leaves the default text. A 503 with an HTML page
// gives "Erro 503" and no code, while a JSON object with a string "error" replaces the text.
Failure failureFor(int status, const QByteArray &body)
{
    QString message = QStringLiteral("Erro %1").arg(status);
    std::optional<QString> code;
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    if (!decoder.hasError()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            const QJsonObject object = document.object();
            if (object.value(QLatin1String("error")).isString())
                message = object.value(QLatin1String("error")).toString();
            if (object.value(QLatin1String("code")).isString())
                code = object.value(QLatin1String("code")).toString();
        }
    }
    return Failure(message, status == 401, code);
}

// A client passed in stays the caller's; otherwise one is created as a child of this object.
EngineHttp::EngineHttp(QUrl base, QNetworkAccessManager *client, QObject *parent)
    : QObject(parent)
    , m_base(std::move(base))
    , m_client(client ? client : new QNetworkAccessManager(this))
{ }

EngineHttp::~EngineHttp() = default;

// Use it for each identifier before joining it into a path, since urlFor adds the path as it
// stands: "a/b" becomes "a%2Fb".
QString EngineHttp::segment(const QString &identifier)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(identifier));
}

// Any path in the base URL is dropped, so `path` has to be complete and start with a slash.
QUrl EngineHttp::urlFor(const QString &path, const Query &query) const
{
    // Built as encoded text so that an encoded "/" inside a segment stays one segment and
    // query values are encoded exactly once.
    QByteArray encoded = m_base.toEncoded(
        QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
    encoded += path.toUtf8();
    if (!query.isEmpty()) {
        QByteArray text;
        for (const auto &[key, value] : query) {
            if (!text.isEmpty())
                text += '&';
            text += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
        }
        encoded += '?' + text;
    }
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QNetworkRequest EngineHttp::requestFor(
    const QString &path, const Query &query, const QByteArray &accept) const
{
    QNetworkRequest request(urlFor(path, query));
    request.setRawHeader("Accept", accept);
    // Read anew for each attempt, which is how the repeat after a renewal carries the new token.
    if (m_accessToken)
        request.setRawHeader("Authorization", "Bearer " + m_accessToken->toUtf8());
    // The bearer token must never follow a redirect to another origin.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return request;
}

QCoro::Task<EngineHttp::Response> EngineHttp::_attempt(
    QByteArray verb, QString path, Query query, std::optional<QJsonObject> body, bool longWait)
{
    // Checked on each attempt, as the network client may be gone by the time a request is
    // repeated.
    if (!m_client)
        throw Failure::noConnection();
    QNetworkRequest request = requestFor(path, query, "application/json");
    QByteArray payload;
    if (body) {
        request.setRawHeader("Content-Type", "application/json");
        payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    // The coroutine can resume from inside the reply's own finished signal, so the reply is
    // released through the event loop and not destroyed on the spot.
    std::unique_ptr<QNetworkReply, DeleteLater> reply(payload.isEmpty() && !body
            ? m_client->sendCustomRequest(request, verb)
            : m_client->sendCustomRequest(request, verb, payload));
    ++m_inFlight;
    // Runs on a throw as well, and skips the count if the client was deleted during the wait.
    const auto answered = qScopeGuard([self = QPointer<EngineHttp>(this)] {
        if (self)
            --self->m_inFlight;
    });
    // Every byte sent or received starts the no-progress limit over.
    QTimer stall;
    // Limits silence, not total time: a slow download that keeps moving is never cut off.
    stall.setSingleShot(true);
    stall.setInterval(longWait ? m_longStallLimitMs : m_stallLimitMs);
    QNetworkReply *pending = reply.get();
    QObject::connect(&stall, &QTimer::timeout, pending, [pending] { pending->abort(); });
    QObject::connect(pending, &QNetworkReply::downloadProgress, &stall, qOverload<>(&QTimer::start));
    QObject::connect(pending, &QNetworkReply::uploadProgress, &stall, qOverload<>(&QTimer::start));
    QObject::connect(pending, &QNetworkReply::metaDataChanged, &stall, qOverload<>(&QTimer::start));
    // Started by hand because no progress signal comes while the connection is still being made.
    stall.start();
    co_await qCoro(reply.get()).waitForFinished();
    stall.stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The error is checked even when a status arrived, since a connection lost halfway leaves a
    // valid status with a truncated body.
    if (!status.isValid() || isTransportError(reply->error()))
        throw Failure::noConnection();
    co_return Response { status.toInt(), reply->readAll() };
}

QCoro::Task<bool> EngineHttp::_refresh(QString path)
{
    // The renewal request must not renew itself: its own 401 would wait for the flight that is
    // waiting for it.
    if (!m_onUnauthorized || path == apiPaths::login || path == apiPaths::refresh)
        co_return false;
    if (m_refreshInFlight) {
        // The local copy keeps the flight alive after the first caller has reset the member.
        auto flight = m_refreshInFlight;
        co_return co_await flight->wait();
    }
    auto flight = std::make_shared<RefreshFlight>();
    // Set before the handler runs, so a 401 that arrives during the renewal joins it.
    m_refreshInFlight = flight;
    QPointer<EngineHttp> self(this);
    // Copied into the frame, because the member can be replaced or destroyed while the call is
    // awaited.
    const UnauthorizedHandler handler = m_onUnauthorized;
    bool result = false;
    std::optional<Failure> failure;
    try {
        result = co_await handler();
    } catch (const Failure &thrown) {
        // The renewal could not be tried (the stored token could not be read): the request
        // fails with that reason instead of a 401 that would end the session.
        failure = thrown;
    } catch (...) {
        result = false;
    }
    // Cleared before the waiters are released, so one that meets another 401 starts a new renewal
    // instead of joining a finished one.
    if (self && self->m_refreshInFlight == flight)
        self->m_refreshInFlight.reset();
    // Reached even if the client is gone, otherwise the waiting requests would hang.
    flight->finish(result, failure);
    if (failure)
        throw *failure;
    co_return result;
}

QCoro::Task<QByteArray> EngineHttp::_send(
    QByteArray verb, QString path, Query query, std::optional<QJsonObject> body, bool longWait)
{
    QPointer<EngineHttp> self(this);
    // The arguments are copied, not moved, because the repeat needs them again.
    Response response = co_await _attempt(verb, path, query, body, longWait);
    if (response.status == 401 && self) {
        const bool refreshed = co_await _refresh(path);
        // There is no third attempt: a second 401 is thrown below as an unauthorized Failure.
        // Without a renewal, the first 401 is what gets thrown.
        if (refreshed && self)
            response = co_await _attempt(verb, path, query, body, longWait);
    }
    if (response.status >= 400)
        throw failureFor(response.status, response.body);
    co_return response.body;
}

QCoro::Task<QJsonObject> EngineHttp::_sendJson(
    QByteArray verb, QString path, Query query, std::optional<QJsonObject> body, bool longWait)
{
    const QByteArray bytes
        = co_await _send(std::move(verb), std::move(path), std::move(query), std::move(body), longWait);
    co_return decodeJsonObject(bytes);
}

QCoro::Task<QJsonObject> EngineHttp::getJson(QString path, Query query)
{
    return _sendJson("GET", std::move(path), std::move(query), std::nullopt);
}

QCoro::Task<QJsonObject> EngineHttp::postJson(
    QString path, std::optional<QJsonObject> body, Query query)
{
    return _sendJson("POST", std::move(path), std::move(query), std::move(body));
}

// Differs from postJson by the longer stall limit, for requests where the service may stay silent
// for longer.
QCoro::Task<QJsonObject> EngineHttp::sendJson(QString path, QJsonObject body, Query query)
{
    return _sendJson("POST", std::move(path), std::move(query), std::move(body), true);
}

QCoro::Task<QJsonObject> EngineHttp::putJson(QString path, QJsonObject body, Query query)
{
    return _sendJson("PUT", std::move(path), std::move(query), std::move(body));
}

QCoro::Task<QJsonObject> EngineHttp::patchJson(QString path, QJsonObject body)
{
    return _sendJson("PATCH", std::move(path), {}, std::move(body));
}

QCoro::Task<QJsonObject> EngineHttp::deleteJson(QString path)
{
    return _sendJson("DELETE", std::move(path), {}, std::nullopt);
}

// Returns the body undecoded and with the longer stall limit; error statuses still throw a
// Failure.
QCoro::Task<QByteArray> EngineHttp::getBytes(QString path, Query query)
{
    return _send("GET", std::move(path), std::move(query), std::nullopt, true);
}

// The caller owns the stream, which is given a plain pointer to this client.
std::unique_ptr<ServerEventStream> EngineHttp::events(Query query)
{
    return std::make_unique<ServerEventStream>(this, std::move(query));
}

} // namespace ostrel
