#pragma once

#include "core/async/cubit.h"
#include "features/auth/domain/repositories/auth_repository.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QTimer>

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

    // While the service cannot be reached (a start at login before the network is up), the
    // waiting screen stays and restoring is tried again by itself after each of these delays,
    // the last one repeating. Only an answer that the session is invalid leads to sign-in.
    static inline const QList<int> defaultRetryDelaysMs{2000, 4000, 8000, 16000, 32000, 60000};
    void setRetryDelaysMs(QList<int> delays) { m_retryDelaysMs = std::move(delays); }

    QCoro::Task<void> restore();
    QCoro::Task<void> login(QString email, QString password);
    QCoro::Task<void> sessionExpired();
    QCoro::Task<void> logout();

private:
    void _scheduleRetry();

    AuthRepository &m_repository;
    QList<int> m_retryDelaysMs = defaultRetryDelaysMs;
    QTimer m_retry;
    int m_failedRestores = 0;
};

} // namespace ostrel
