#pragma once

#include "core/async/cubit.h"
#include "features/auth/domain/repositories/auth_repository.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace ostrel {

enum class AuthStatus { restoring, signedOut, submitting, signedIn };

struct AuthState
{
    AuthStatus status = AuthStatus::signedOut;
    std::optional<QString> email;
    std::optional<QString> message;

    bool operator==(const AuthState &) const = default;
};

class AuthCubit : public Cubit<AuthState>
{
    Q_OBJECT
public:
    explicit AuthCubit(AuthRepository &repository, QObject *parent = nullptr);

    QCoro::Task<void> restore();
    QCoro::Task<void> login(QString email, QString password);
    QCoro::Task<void> sessionExpired();
    QCoro::Task<void> logout();

private:
    AuthRepository &m_repository;
};

} // namespace ostrel
