/*
 * Keeps one row per mailbox in sync_leases, naming its holder and when the lease ends. Conditions
 * inside the SQL decide who gets a lease, and the rows that RETURNING gives back tell the caller
 * the outcome, so no separate read comes before the write.
 */
#include "engine/store/sync_leases.h"

#include "engine/store/store.h"

namespace ostrel::engine {

SyncLeases::SyncLeases(Store &store, std::string holder)
    : m_store(store)
    , m_holder(std::move(holder))
{
}

// Gives an SQL expression for the current second, not a time; it is pasted into the statements so
// that the database evaluates it.
const char *SyncLeases::now() const
{
    return m_store.dialect() == Database::Dialect::Postgres ? "CAST(EXTRACT(EPOCH FROM clock_timestamp()) AS BIGINT)"
                                                            : "CAST(strftime('%s', 'now') AS INTEGER)";
}

bool SyncLeases::take(std::int64_t mailboxId, std::int64_t seconds)
{
    const std::string now = this->now();
    Store::Transaction tx(m_store);
    // When another holder's lease still runs, the WHERE stops the update and no row comes back, so
    // step() is false. A lease with expires_at 100 is still refused to others at 100 and can be
    // taken at 101.
    Statement &st = m_store.db().prepare(
        "INSERT INTO sync_leases (mailbox_id, holder, expires_at) VALUES (?1, ?2, " + now + " + ?3) "
        "ON CONFLICT (mailbox_id) DO UPDATE SET holder = excluded.holder, expires_at = excluded.expires_at "
        "WHERE sync_leases.holder = excluded.holder OR sync_leases.expires_at < " + now + " RETURNING holder");
    st.bind(1, mailboxId);
    st.bind(2, m_holder);
    st.bind(3, seconds);
    const bool ours = st.step();
    st.reset();
    tx.commit();
    return ours;
}

std::set<std::int64_t> SyncLeases::renewAll(std::int64_t seconds)
{
    const std::string now = this->now();
    Store::Transaction tx(m_store);
    // A lease that has run out is not revived here, even if nobody took it; it needs take() again.
    Statement &st = m_store.db().prepare("UPDATE sync_leases SET expires_at = " + now + " + ?1 WHERE holder = ?2 AND expires_at >= "
                                         + now + " RETURNING mailbox_id");
    st.bind(1, seconds);
    st.bind(2, m_holder);
    std::set<std::int64_t> held;
    while (st.step())
        held.insert(st.integer(0));
    st.reset();
    tx.commit();
    return held;
}

void SyncLeases::startServing()
{
    // On a shared database the rows may be leases of other running processes, so they must stay.
    if (m_store.dialect() != Database::Dialect::Sqlite)
        return;
    Store::Transaction tx(m_store);
    m_store.db().exec("DELETE FROM sync_leases");
    tx.commit();
}

void SyncLeases::releaseAll()
{
    Store::Transaction tx(m_store);
    Statement &st = m_store.db().prepare("DELETE FROM sync_leases WHERE holder = ?");
    st.bindAll(m_holder);
    st.run();
    tx.commit();
}

} // namespace ostrel::engine
