#pragma once

#include "core/failure.h"
#include "features/auth/domain/repositories/auth_repository.h"

#include <QCoroTimer>
#include <QStringList>

#include <memory>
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

    ~ScriptedAuthRepository() override { m_answers->gone = true; }

    void answerLogin(LoginResult result)
    {
        m_answers->login = std::move(result);
    }
    void answerRestore(RestoreResult result)
    {
        m_answers->restore = std::move(result);
    }

    // The waiting calls hold the answers, not the fake: a test may end (and delete the fake)
    // while a call still waits; the call then fails instead of reading freed memory.
    QCoro::Task<QString> login(QString email, QString password) override
    {
        loginEmails << email;
        loginPasswords << password;
        std::shared_ptr<Answers> answers = m_answers;
        answers->login.reset();
        while (!answers->login && !answers->gone)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        if (answers->gone)
            throw Failure(QStringLiteral("fake gone"));
        LoginResult result = *answers->login;
        answers->login.reset();
        if (auto *failure = std::get_if<Failure>(&result))
            throw *failure;
        co_return std::get<QString>(result);
    }

    QCoro::Task<std::optional<QString>> restore() override
    {
        ++restoreCalls;
        std::shared_ptr<Answers> answers = m_answers;
        answers->restore.reset();
        while (!answers->restore && !answers->gone)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        if (answers->gone)
            throw Failure(QStringLiteral("fake gone"));
        RestoreResult result = *answers->restore;
        answers->restore.reset();
        if (auto *failure = std::get_if<Failure>(&result))
            throw *failure;
        co_return std::get<std::optional<QString>>(result);
    }

    QCoro::Task<void> forget() override { co_return; }

    bool stored = false;
    QCoro::Task<bool> sessionStored() override
    {
        const bool answer = stored;
        co_return answer;
    }

    QCoro::Task<void> logout() override
    {
        ++logoutCalls;
        co_return;
    }

private:
    struct Answers
    {
        std::optional<LoginResult> login;
        std::optional<RestoreResult> restore;
        bool gone = false;
    };
    std::shared_ptr<Answers> m_answers = std::make_shared<Answers>();
};

} // namespace ostrel::test
