#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace ostrel::engine {

class Store;

// Who syncs a mailbox held on a provider's servers: one engine process at a time, by a lease
// in the database that its holder renews and that another process takes once it has run out
// (its holder died or lost the database). Times are the database's own clock, so processes on
// machines whose clocks differ agree on when a lease ends.
class SyncLeases
{
public:
    SyncLeases(Store &store, std::string holder);

    // Takes the mailbox's lease for `seconds` when nobody holds it or its time ran out, or
    // renews it when this holder has it. True when it is this holder's.
    [[nodiscard]] bool take(std::int64_t mailboxId, std::int64_t seconds);
    // Renews every lease of this holder that has not run out; returns the mailboxes it holds.
    [[nodiscard]] std::set<std::int64_t> renewAll(std::int64_t seconds);
    // At the start of serving. An SQLite file is served by one process, so a lease found there
    // is the last run's (it crashed) and goes at once instead of after its time.
    void startServing();
    // Gives the leases back (a clean stop), so another process need not wait for them to run out.
    void releaseAll();

    [[nodiscard]] const std::string &holder() const { return m_holder; }

private:
    [[nodiscard]] const char *now() const;

    Store &m_store;
    std::string m_holder;
};

} // namespace ostrel::engine
