#pragma once

#include "features/auth/domain/repositories/session_vault.h"
#include "features/preferences/domain/preferences_repository.h"

#include <QString>

#include <optional>

// Stores for the benchmarks that keep everything in memory: nothing is read from or written to
// the user's keychain or settings.
namespace ostrel::bench {

class MemoryVault : public SessionVault
{
public:
    QCoro::Task<std::optional<QString>> read() override
    {
        std::optional<QString> token = m_token;
        co_return token;
    }
    QCoro::Task<void> write(QString token) override
    {
        m_token = token;
        co_return;
    }
    QCoro::Task<void> clear() override
    {
        m_token.reset();
        co_return;
    }

private:
    std::optional<QString> m_token;
};

// Fixed preferences: the reading pane and the inbox tabs as the benchmark wants them.
class MemoryPreferences : public PreferencesRepository
{
public:
    MemoryPreferences(bool readingPane, bool inboxTabs) : m_readingPane(readingPane), m_inboxTabs(inboxTabs) {}

    QCoro::Task<bool> readingPane() override { co_return m_readingPane; }
    QCoro::Task<void> setReadingPane(bool) override { co_return; }
    QCoro::Task<bool> inboxTabs() override { co_return m_inboxTabs; }
    QCoro::Task<void> setInboxTabs(bool) override { co_return; }
    QCoro::Task<bool> menuPinned() override { co_return true; }
    QCoro::Task<void> setMenuPinned(bool) override { co_return; }
    QCoro::Task<std::optional<QString>> lastMailbox() override { co_return std::nullopt; }
    QCoro::Task<void> setLastMailbox(QString) override { co_return; }

private:
    bool m_readingPane;
    bool m_inboxTabs;
};

} // namespace ostrel::bench
