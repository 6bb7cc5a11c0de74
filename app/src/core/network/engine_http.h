#pragma once

#include "core/failure.h"
#include "core/network/query.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

class ServerEventStream;
class RefreshFlight;

// The session paths, which never trigger a token refresh themselves.
namespace apiPaths {
inline const QString login = QStringLiteral("/v1/auth/login");
inline const QString refresh = QStringLiteral("/v1/auth/refresh");
} // namespace apiPaths

// The only way the program talks to the mail service: JSON requests against one origin with
// the bearer token, a transparent single-flight refresh on 401, and every unsuccessful outcome
// turned into a Failure.
class EngineHttp : public QObject
{
    Q_OBJECT
public:
    using UnauthorizedHandler = std::function<QCoro::Task<bool>()>;

    // `client` may be null: a new one, owned by this object, is made. It must outlive us.
    explicit EngineHttp(
        QUrl base, QNetworkAccessManager *client = nullptr, QObject *parent = nullptr);
    ~EngineHttp() override;

    [[nodiscard]] const QUrl &base() const { return m_base; }
    [[nodiscard]] QNetworkAccessManager *client() const { return m_client; }

    // Held in memory only; written by the session.
    [[nodiscard]] const std::optional<QString> &accessToken() const { return m_accessToken; }
    void setAccessToken(std::optional<QString> token) { m_accessToken = std::move(token); }

    // Installed once by the session; yields true when a new access token is in place.
    void setOnUnauthorized(UnauthorizedHandler handler) { m_onUnauthorized = std::move(handler); }
    [[nodiscard]] bool hasOnUnauthorized() const { return bool(m_onUnauthorized); }

    // A request that moves no byte either way for this long is given up: the answer is the
    // same as without a connection, so a stalled server never holds a screen forever. Sending
    // a message and downloading bytes get the longer limit (the service may think a while).
    static constexpr int defaultStallLimitMs = 30000;
    static constexpr int defaultLongStallLimitMs = 120000;
    void setStallLimitsMs(int normal, int longer)
    {
        m_stallLimitMs = normal;
        m_longStallLimitMs = longer;
    }

    QCoro::Task<QJsonObject> getJson(QString path, Query query = {});
    // A message being sent: like postJson, with the longer no-progress limit.
    QCoro::Task<QJsonObject> sendJson(QString path, QJsonObject body, Query query = {});
    QCoro::Task<QJsonObject> postJson(
        QString path, std::optional<QJsonObject> body = std::nullopt, Query query = {});
    QCoro::Task<QJsonObject> putJson(QString path, QJsonObject body, Query query = {});
    QCoro::Task<QJsonObject> patchJson(QString path, QJsonObject body);
    QCoro::Task<QJsonObject> deleteJson(QString path);
    QCoro::Task<QByteArray> getBytes(QString path, Query query = {});

    // Whether a request is still waiting for its answer (events streams are not counted).
    [[nodiscard]] bool busy() const { return m_inFlight > 0; }

    // The stream sends nothing until `listen()`; the caller owns it.
    [[nodiscard]] std::unique_ptr<ServerEventStream> events(Query query = {});

    // One identifier as one percent-encoded path segment ("/" included).
    [[nodiscard]] static QString segment(const QString &identifier);

    [[nodiscard]] QUrl urlFor(const QString &path, const Query &query) const;
    [[nodiscard]] QNetworkRequest requestFor(
        const QString &path, const Query &query, const QByteArray &accept) const;

    // The single-flight refresh: every 401 met while one runs waits for that same one.
    QCoro::Task<bool> _refresh(QString path);

private:
    struct Response
    {
        int status = 0;
        QByteArray body;
    };

    QCoro::Task<Response> _attempt(
        QByteArray verb, QString path, Query query, std::optional<QJsonObject> body, bool longWait);
    QCoro::Task<QByteArray> _send(
        QByteArray verb, QString path, Query query, std::optional<QJsonObject> body, bool longWait = false);
    QCoro::Task<QJsonObject> _sendJson(
        QByteArray verb, QString path, Query query, std::optional<QJsonObject> body, bool longWait = false);

    QUrl m_base;
    QPointer<QNetworkAccessManager> m_client;
    std::optional<QString> m_accessToken;
    UnauthorizedHandler m_onUnauthorized;
    std::shared_ptr<RefreshFlight> m_refreshInFlight;
    int m_inFlight = 0;
    int m_stallLimitMs = defaultStallLimitMs;
    int m_longStallLimitMs = defaultLongStallLimitMs;
};

// Turns a success body into a JSON object: empty is {}, anything but an object is a
// ProtocolError.
[[nodiscard]] QJsonObject decodeJsonObject(const QByteArray &body);

// The Failure for an error status, taking "error" and "code" from a JSON object body.
[[nodiscard]] Failure failureFor(int status, const QByteArray &body);

} // namespace ostrel
