#pragma once

#include "app/features/accounts/presentation/fakes_calls.h"
#include "features/accounts/domain/repositories/accounts_repository.h"
#include "features/preferences/domain/preferences_repository.h"

namespace ostrel::test {

// Every operation waits in one queue, labelled with its name and arguments.
class FakeAccountsRepository : public AccountsRepository
{
public:
    PendingCalls<OstrelAccount> calls;

    // (Labels are built outside the coroutine: g++ 12 rejects QStringLiteral inside one.)
    QCoro::Task<OstrelAccount> wait(QString label) { co_return co_await calls.call(label); }

    QCoro::Task<OstrelAccount> me() override { return wait(QStringLiteral("me")); }
    QCoro::Task<OstrelAccount> createSpace(QString name, QString color, QString icon) override
    {
        // The parts are joined with '|' in the repository's own argument order, so a test can
        // catch swapped arguments with one string comparison.
        return wait(QStringList{QStringLiteral("createSpace"), name, color, icon}.join('|'));
    }
    QCoro::Task<OstrelAccount> updateSpace(QString id, QString name, QString color,
                                           QString icon) override
    {
        return wait(QStringList{QStringLiteral("updateSpace"), id, name, color, icon}.join('|'));
    }
    QCoro::Task<OstrelAccount> setNotify(QString id, NotifySettings) override
    {
        // The settings are left out of the label, so a test sees for which space the call was made
        // but not what was sent.
        return wait(QStringList{QStringLiteral("setNotify"), id}.join('|'));
    }
    QCoro::Task<OstrelAccount> deleteSpace(QString id) override
    {
        return wait(QStringList{QStringLiteral("deleteSpace"), id}.join('|'));
    }
    QCoro::Task<OstrelAccount> linkMailbox(QString email, QString password, QString provider,
                                           QString spaceId) override
    {
        return wait(
            QStringList{QStringLiteral("linkMailbox"), email, password, provider, spaceId}.join('|'));
    }
    QCoro::Task<OstrelAccount> updateMailboxPassword(QString email, QString password) override
    {
        return wait(QStringList{QStringLiteral("updateMailboxPassword"), email, password}.join('|'));
    }
    QCoro::Task<OstrelAccount> moveMailbox(QString email, QString spaceId) override
    {
        return wait(QStringList{QStringLiteral("moveMailbox"), email, spaceId}.join('|'));
    }
    QCoro::Task<OstrelAccount> unlinkMailbox(QString email) override
    {
        return wait(QStringList{QStringLiteral("unlinkMailbox"), email}.join('|'));
    }
};

// Preferences in memory; records the last-mailbox writes.
class FakePreferences : public PreferencesRepository
{
public:
    // Empty means nothing is stored. A test may set it directly to prepare a load, and
    // `lastWrites` then stays empty.
    std::optional<QString> last;
    QStringList lastWrites;

    QCoro::Task<bool> readingPane() override { co_return false; }
    QCoro::Task<void> setReadingPane(bool) override { co_return; }
    QCoro::Task<bool> inboxTabs() override { co_return true; }
    QCoro::Task<void> setInboxTabs(bool) override { co_return; }
    QCoro::Task<bool> menuPinned() override { co_return true; }
    QCoro::Task<void> setMenuPinned(bool) override { co_return; }
    QCoro::Task<std::optional<QString>> lastMailbox() override { co_return last; }
    QCoro::Task<void> setLastMailbox(QString email) override
    {
        // Every write is appended, even one that repeats the stored value, so needless writes can
        // be seen too.
        lastWrites << email;
        last = email;
        co_return;
    }
};

} // namespace ostrel::test
