#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace ostrel {

// The signed-in session: login, silent restore from the stored refresh token, sign-out.
class AuthRepository
{
public:
    virtual ~AuthRepository() = default;

    // Returns the signed-in address. Throws Failure.
    virtual QCoro::Task<QString> login(QString email, QString password) = 0;
    // The address of a stored session that could be renewed, or nothing. Throws Failure.
    virtual QCoro::Task<std::optional<QString>> restore() = 0;
    // Whether a stored session can be read back now, so that a new start of the program would
    // sign in by itself. Never fails.
    virtual QCoro::Task<bool> sessionStored() = 0;
    // Drops the local session without telling the service.
    virtual QCoro::Task<void> forget() = 0;
    // Ends the session on the service and locally. Never fails.
    virtual QCoro::Task<void> logout() = 0;
};

} // namespace ostrel
