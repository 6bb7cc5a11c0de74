/*
 * Loads the throttle entries for a set of names, lets the caller's function decide on them and
 * writes the result back, all in one transaction. Stored times are milliseconds on the database's
 * clock and are converted to the caller's clock on the way in and back on the way out.
 */
#include "engine/store/throttle_table.h"

#include "engine/store/store.h"

namespace ostrel::engine {

namespace {

using Clock = LoginThrottle::Clock;

// Entries that block nothing any more are swept this often, by whichever process comes first.
constexpr std::int64_t kSweepMs = 60'000;
// How long after its last failure an entry is kept, even when its block is over.
constexpr std::int64_t kQuietMs = 3'600'000;

std::int64_t msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

} // namespace

ThrottleTable::ThrottleTable(Store &store)
    : m_store(store)
{
}

std::unique_ptr<LoginThrottle> ThrottleTable::throttleFor(Store &store)
{
    if (store.dialect() == Database::Dialect::Sqlite)
        return std::make_unique<LoginThrottle>();
    return std::make_unique<LoginThrottle>(std::make_unique<ThrottleTable>(store));
}

bool ThrottleTable::update(const std::vector<std::string> &names, Clock::time_point now,
                           const std::function<void(std::vector<std::optional<LoginThrottle::Entry>> &)> &decide)
{
    Store::Transaction tx(m_store);
    Database &db = m_store.db();
    Statement &clock = db.prepare(m_store.dialect() == Database::Dialect::Postgres
                                      ? "SELECT CAST(EXTRACT(EPOCH FROM clock_timestamp()) * 1000 AS BIGINT)"
                                      : "SELECT CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)");
    const std::int64_t dbNow = clock.step() ? clock.integer(0) : 0;
    clock.reset();
    // The two conversions are inverses around the same instant. If dbNow is 1000000 and
    // blocked_until is 1030000, the caller sees now plus 30 seconds, and ms() turns that back into
    // 1030000.
    const auto at = [&](std::int64_t ms) { return now + std::chrono::milliseconds(ms - dbNow); };
    const auto ms = [&](Clock::time_point t) { return dbNow + msBetween(now, t); };

    // Runs parallel to names: entries[i] belongs to names[i] and is empty when the table has no
    // row for it. decide must keep that order and size, because the write loop uses the same
    // index.
    std::vector<std::optional<LoginThrottle::Entry>> entries;
    Statement &find = db.prepare("SELECT failures, blocked_until, last_failure FROM login_throttle WHERE key = ?");
    for (const std::string &name : names) {
        find.bindAll(name);
        if (find.step())
            entries.push_back(LoginThrottle::Entry{static_cast<int>(find.integer(0)), at(find.integer(1)), at(find.integer(2))});
        else
            entries.emplace_back();
        find.reset();
    }
    // An entry that decide leaves empty is deleted below; one that it fills is inserted or
    // overwritten.
    decide(entries);
    Statement &put = db.prepare(
        "INSERT INTO login_throttle (key, failures, blocked_until, last_failure) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (key) DO UPDATE SET failures = excluded.failures, blocked_until = excluded.blocked_until, "
        "last_failure = excluded.last_failure");
    Statement &drop = db.prepare("DELETE FROM login_throttle WHERE key = ?");
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (entries[i]) {
            put.bindAll(names[i], static_cast<std::int64_t>(entries[i]->failures), ms(entries[i]->blockedUntil),
                        ms(entries[i]->lastFailure));
            put.run();
        } else {
            drop.bindAll(names[i]);
            drop.run();
        }
    }
    // The table holds what blocks or may still block: forgiven entries go, running blocks stay
    // however many made-up addresses come meanwhile.
    if (dbNow - m_lastSweep.load() > kSweepMs) {
        // The member starts at 0, so the first update after a start sweeps as well.
        m_lastSweep = dbNow;
        Statement &sweep = db.prepare("DELETE FROM login_throttle WHERE blocked_until <= ? AND last_failure < ?");
        // Both conditions must hold: with the block over, an entry whose last failure was 61
        // minutes ago goes and one of 59 minutes ago stays.
        sweep.bindAll(dbNow, dbNow - kQuietMs);
        sweep.run();
    }
    tx.commit();
    return true;
}

} // namespace ostrel::engine
