#pragma once

#include "core/failure.h"
#include "features/auth/domain/repositories/auth_repository.h"

#include <QCoroTimer>
#include <QStringList>

#include <optional>
#include <variant>

namespace ostrel::test {

// An AuthRepository whose answers the test scripts. A call waits until the test calls
// `answerLogin()` / `answerRestore()` with the result for it, so the screen can be looked at while a request runs.
class ScriptedAuthRepository : public AuthRepository
{
public:
    using LoginResult = std::variant<QString, Failure>;
    using RestoreResult = std::variant<std::optional<QString>, Failure>;

    QStringList loginEmails;
    QStringList loginPasswords;
    int restoreCalls = 0;
    int logoutCalls = 0;

    void answerLogin(LoginResult result)
    {
        m_login = std::move(result);
    }
    void answerRestore(RestoreResult result)
    {
        m_restore = std::move(result);
    }

    QCoro::Task<QString> login(QString email, QString password) override
    {
        loginEmails << email;
        loginPasswords << password;
        m_login.reset();
        while (!m_login)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        LoginResult result = *m_login;
        m_login.reset();
        if (auto *failure = std::get_if<Failure>(&result))
            throw *failure;
        co_return std::get<QString>(result);
    }

    QCoro::Task<std::optional<QString>> restore() override
    {
        ++restoreCalls;
        m_restore.reset();
        while (!m_restore)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        RestoreResult result = *m_restore;
        m_restore.reset();
        if (auto *failure = std::get_if<Failure>(&result))
            throw *failure;
        co_return std::get<std::optional<QString>>(result);
    }

    QCoro::Task<void> forget() override { co_return; }

    QCoro::Task<void> logout() override
    {
        ++logoutCalls;
        co_return;
    }

private:
    std::optional<LoginResult> m_login;
    std::optional<RestoreResult> m_restore;
};

} // namespace ostrel::test
