#pragma once

#include "features/auth/domain/repositories/auth_repository.h"
#include "features/auth/domain/repositories/session_vault.h"

#include <QObject>

#include <memory>

namespace ostrel {

class EngineHttp;

// The session over the service: the access token lives only in EngineHttp, the refresh token
// in the vault. Building it makes EngineHttp renew the access token on 401 through `_refresh`.
class AuthRepositoryImpl : public QObject, public AuthRepository
{
    Q_OBJECT
public:
    AuthRepositoryImpl(EngineHttp &http, std::unique_ptr<SessionVault> vault,
                       QObject *parent = nullptr);
    ~AuthRepositoryImpl() override;

    QCoro::Task<QString> login(QString email, QString password) override;
    QCoro::Task<std::optional<QString>> restore() override;
    QCoro::Task<bool> sessionStored() override;
    QCoro::Task<void> forget() override;
    QCoro::Task<void> logout() override;

    // Renews the access token with the stored refresh token. A rejected refresh token ends
    // the session and gives none; any other failure gives none and keeps the session, or is
    // rethrown when `throwOffline` is set. A vault that cannot be read says nothing about the
    // session: that throws a Failure, so the request fails without ending the session.
    QCoro::Task<std::optional<QString>> _refresh(bool throwOffline = false);

private:
    // Writes the refresh token to the vault; a vault that fails leaves the one in memory in use.
    QCoro::Task<void> _store(QString refreshToken);

    EngineHttp &m_http;
    std::unique_ptr<SessionVault> m_vault;
    // The refresh token once read or received: later renewals do not depend on the keyring.
    std::optional<QString> m_refreshToken;
};

} // namespace ostrel
