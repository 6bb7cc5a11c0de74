#pragma once

#include "features/auth/domain/repositories/session_vault.h"

#include <memory>
#include <stdexcept>

namespace ostrel::test {

// The refresh token store kept in a shared value, so that a "restarted" session can find what
// the previous one left.
class MemoryVault : public SessionVault
{
public:
    struct Store
    {
        std::optional<QString> token;
        int writes = 0;
        int clears = 0;
        bool readsFail = false; // a locked or refused keyring
        bool writesFail = false;
    };

    explicit MemoryVault(std::shared_ptr<Store> store) : m_store(std::move(store)) {}

    QCoro::Task<std::optional<QString>> read() override
    {
        if (m_store->readsFail)
            throw VaultUnavailable("locked");
        // A copy first: QCoro's co_return moves from any non-const lvalue it is given.
        std::optional<QString> token = m_store->token;
        co_return token;
    }
    QCoro::Task<void> write(QString token) override
    {
        if (m_store->writesFail)
            throw std::runtime_error("the keyring refused the write");
        m_store->token = token;
        ++m_store->writes;
        co_return;
    }
    QCoro::Task<void> clear() override
    {
        m_store->token.reset();
        ++m_store->clears;
        co_return;
    }

private:
    std::shared_ptr<Store> m_store;
};

} // namespace ostrel::test
