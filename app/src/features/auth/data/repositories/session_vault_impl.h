#pragma once

#include "features/auth/domain/repositories/session_vault.h"

namespace ostrel {

// The refresh token in the platform's secure storage (Secret Service on Linux, the login
// keychain on macOS). Never falls back to a plain-text file.
class SecureSessionVault : public SessionVault
{
public:
    static inline const QString itemKey = QStringLiteral("ostrel_mail_refresh_token");
    // The application's identifier, under which the item is filed.
    static inline const QString defaultService = QStringLiteral("app.ostrel.mail");

    explicit SecureSessionVault(QString service = defaultService);

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<void> write(QString token) override;
    QCoro::Task<void> clear() override;

private:
    QString m_service;
};

} // namespace ostrel
