#pragma once

#include "app/features/accounts/presentation/fakes_calls.h"
#include "features/contacts/domain/repositories/contacts_repository.h"
#include "features/contacts/presentation/cubit/single_shot_timer.h"

namespace ostrel::test {

// Searches wait for the test; each is labelled "query|limit".
class FakeContactsRepository : public ContactsRepository
{
public:
    PendingCalls<QList<Contact>> calls;

    QCoro::Task<QList<Contact>> search(QString query, int limit = defaultLimit) override
    {
        return wait(query + '|' + QString::number(limit));
    }
    QCoro::Task<QList<Contact>> wait(QString label) { co_return co_await calls.call(label); }
};

// A timer that fires only when the test says so.
class ManualTimer : public SingleShotTimer
{
public:
    struct Shared
    {
        std::function<void()> fire;
        std::chrono::milliseconds delay{0};
        int starts = 0;
    };

    explicit ManualTimer(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        m_shared->delay = delay;
        m_shared->fire = std::move(fire);
        ++m_shared->starts;
    }
    void stop() override { m_shared->fire = nullptr; }
    bool isActive() const override { return bool(m_shared->fire); }

    // Fires the pending shot, as the time running out would.
    static void elapse(Shared &shared)
    {
        std::function<void()> fire = std::move(shared.fire);
        shared.fire = nullptr;
        if (fire)
            fire();
    }

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace ostrel::test
