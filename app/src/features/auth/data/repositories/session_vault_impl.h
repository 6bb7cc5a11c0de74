#pragma once

#include "features/auth/domain/repositories/session_vault.h"

#include <chrono>

namespace ostrel {

// The refresh token in the platform's secure storage (Secret Service on Linux, the login
// keychain on macOS). Never falls back to a plain-text file.
class SecureSessionVault : public SessionVault
{
public:
    static inline const QString itemKey = QStringLiteral("ostrel_mail_refresh_token");
    // The application's identifier, under which the item is filed.
    static inline const QString defaultService = QStringLiteral("app.ostrel.mail");

    // An unanswered prompt or a backend that never answers must not hold sign-in, restore or
    // sign-out forever: a job still running after this long counts as failed.
    static constexpr std::chrono::milliseconds defaultTimeLimit{30000};

    explicit SecureSessionVault(QString service = defaultService,
                                std::chrono::milliseconds timeLimit = defaultTimeLimit);

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<void> write(QString token) override;
    QCoro::Task<void> clear() override;

private:
    QString m_service;
    std::chrono::milliseconds m_timeLimit;
};

} // namespace ostrel
