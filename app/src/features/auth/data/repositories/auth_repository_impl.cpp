#include "features/auth/data/repositories/auth_repository_impl.h"

#include "core/async/guard.h"
#include "core/failure.h"
#include "core/network/engine_http.h"
#include "core/network/json_fields.h"

#include <QJsonObject>

namespace ostrel {

namespace {

// Literals stay out of co_await expressions: g++ 12 cannot keep them in a coroutine frame.
const QString kLogoutPath = QStringLiteral("/v1/auth/logout");

struct Tokens
{
    QString accessToken;
    QString email;
    std::optional<QString> refreshToken;
};

// Checked as a whole before anything is stored, so a malformed answer changes nothing.
Tokens tokensOf(const QJsonObject &json, bool loginAnswer)
{
    const char *where = loginAnswer ? "login" : "refresh";
    Tokens tokens;
    tokens.accessToken = requiredText(json, "access_token", where);
    tokens.email = requiredText(json, "email", where);
    const QJsonValue refresh = json.value(QLatin1String("refresh_token"));
    if (refresh.isString()) {
        if (!refresh.toString().isEmpty())
            tokens.refreshToken = refresh.toString();
    } else if (!refresh.isUndefined() && !refresh.isNull())
        throw ProtocolError(
            QStringLiteral("%1: \"refresh_token\" must be text").arg(QLatin1String(where)));
    return tokens;
}

} // namespace

AuthRepositoryImpl::AuthRepositoryImpl(
    EngineHttp &http, std::unique_ptr<SessionVault> vault, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_vault(std::move(vault))
{
    m_http.setOnUnauthorized([this]() -> QCoro::Task<bool> {
        const std::optional<QString> email = co_await _refresh(false);
        co_return email.has_value();
    });
}

AuthRepositoryImpl::~AuthRepositoryImpl()
{
    // The callback points at us; EngineHttp may outlive this object.
    m_http.setOnUnauthorized({});
}

QCoro::Task<QString> AuthRepositoryImpl::login(QString email, QString password)
{
    auto guard = guardOf(this);
    const QJsonObject credentials { { QStringLiteral("email"), email },
        { QStringLiteral("password"), password } };
    const QJsonObject answer = co_await m_http.postJson(apiPaths::login, credentials);
    const Tokens tokens = tokensOf(answer, true);
    if (!guard)
        co_return tokens.email;
    m_http.setAccessToken(tokens.accessToken);
    m_refreshToken = tokens.refreshToken;
    if (tokens.refreshToken)
        co_await _store(*tokens.refreshToken);
    co_return tokens.email;
}

QCoro::Task<void> AuthRepositoryImpl::_store(QString refreshToken)
{
    try {
        co_await m_vault->write(std::move(refreshToken));
    } catch (const std::exception &) {
        // The session goes on with the token held in memory; only the next start loses it.
    }
}

QCoro::Task<std::optional<QString>> AuthRepositoryImpl::restore()
{
    auto guard = guardOf(this);
    std::optional<QString> stored;
    try {
        stored = co_await m_vault->read();
    } catch (const VaultUnavailable &) {
        // No session to restore now; the stored one, if any, stays for a later start.
        co_return std::nullopt;
    }
    if (!guard || !stored)
        co_return std::nullopt;
    m_refreshToken = stored;
    co_return co_await _refresh(true);
}

QCoro::Task<bool> AuthRepositoryImpl::sessionStored()
{
    try {
        const std::optional<QString> stored = co_await m_vault->read();
        co_return stored.has_value();
    } catch (const VaultUnavailable &) {
        co_return false;
    }
}

QCoro::Task<std::optional<QString>> AuthRepositoryImpl::_refresh(bool throwOffline)
{
    auto guard = guardOf(this);
    std::optional<QString> stored = m_refreshToken;
    if (!stored) {
        try {
            stored = co_await m_vault->read();
        } catch (const VaultUnavailable &) {
            throw Failure(texts::vaultUnavailable);
        }
        if (!guard)
            co_return std::nullopt;
        m_refreshToken = stored;
    }
    std::optional<QJsonObject> body;
    if (stored)
        body = QJsonObject { { QStringLiteral("refresh_token"), *stored } };

    QJsonObject answer;
    bool rejected = false;
    try {
        answer = co_await m_http.postJson(apiPaths::refresh, body);
    } catch (const Failure &failure) {
        if (!failure.unauthorized() && throwOffline)
            throw;
        rejected = failure.unauthorized();
        if (!rejected)
            co_return std::nullopt;
    }
    if (!guard)
        co_return std::nullopt;
    if (rejected) {
        co_await forget();
        co_return std::nullopt;
    }
    const Tokens tokens = tokensOf(answer, false);
    // A sign-in or sign-out finished meanwhile: its tokens (or none) stay.
    if (m_refreshToken != stored)
        co_return tokens.email;
    m_http.setAccessToken(tokens.accessToken);
    // The service replaces the refresh token on every renewal and ends the session when a
    // replaced one comes back, so the new one is kept at once, before anything else can renew.
    if (tokens.refreshToken) {
        m_refreshToken = tokens.refreshToken;
        co_await _store(*tokens.refreshToken);
    }
    co_return tokens.email;
}

QCoro::Task<void> AuthRepositoryImpl::forget()
{
    m_http.setAccessToken(std::nullopt);
    m_refreshToken.reset();
    co_await m_vault->clear();
}

QCoro::Task<void> AuthRepositoryImpl::logout()
{
    auto guard = guardOf(this);
    try {
        co_await m_http.postJson(kLogoutPath);
    } catch (const Failure &) {
        // Signing out never fails for the user: the local session goes regardless.
    } catch (const ProtocolError &) { }
    if (!guard)
        co_return;
    co_await forget();
}

} // namespace ostrel
