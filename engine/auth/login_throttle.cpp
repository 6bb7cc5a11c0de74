/*
 * Counts each password guess as a failure before it is checked, then corrects the count once the
 * outcome is known. begin loads the entries of the guess's keys, decides and stores them in one
 * Table::update. The caller then reports with the same keys through succeeded or takeBack, which
 * both end in undo, while a wrong guess needs no further call. MemoryTable holds one mutex over
 * the whole step, so concurrent guesses never decide from the same old counts.
 */
#include "engine/auth/login_throttle.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace ostrel::engine {

namespace {

constexpr auto kQuiet = std::chrono::hours(1);

class MemoryTable final : public LoginThrottle::Table
{
public:
    explicit MemoryTable(std::size_t maxEntries)
        : m_maxEntries(maxEntries)
    {
    }

    bool update(const std::vector<std::string> &names, LoginThrottle::Clock::time_point now,
                const std::function<void(std::vector<std::optional<LoginThrottle::Entry>> &)> &decide) override
    {
        // Held while decide runs, so decide must not call back into this table: std::mutex cannot
        // be locked twice by one thread.
        std::lock_guard lock(m_mutex);
        std::vector<std::optional<LoginThrottle::Entry>> entries;
        for (const std::string &name : names) {
            const auto it = m_entries.find(name);
            entries.push_back(it == m_entries.end() ? std::nullopt : std::optional(it->second));
        }
        decide(entries);
        // New names are counted before anything is written, so a refusal leaves the named entries
        // without the changes decide made.
        std::size_t added = 0;
        for (std::size_t i = 0; i < names.size(); ++i)
            added += entries[i] && !m_entries.count(names[i]) ? 1 : 0;
        for (std::size_t i = 0; i < added; ++i)
            if (!makeRoom(now))
                return false;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (entries[i])
                m_entries[names[i]] = *entries[i];
            else
                m_entries.erase(names[i]);
        }
        return true;
    }

private:
    // Makes room for one more entry; false when every entry is a running block.
    bool makeRoom(LoginThrottle::Clock::time_point now)
    {
        if (m_entries.size() < m_maxEntries)
            return true;
        // Drop what blocks nothing now: forgiven entries first, then any entry without a running
        // block. A sweep frees many places at once, so the scan is paid rarely.
        std::erase_if(m_entries, [&](const auto &item) { return LoginThrottle::forgiven(item.second, now); });
        // This pass also gives up counts still within their quiet hour, for example four failures
        // from a minute ago with no block set.
        if (m_entries.size() >= m_maxEntries)
            std::erase_if(m_entries, [&](const auto &item) { return item.second.blockedUntil <= now; });
        return m_entries.size() < m_maxEntries;
    }

    const std::size_t m_maxEntries;
    std::mutex m_mutex;
    std::unordered_map<std::string, LoginThrottle::Entry> m_entries;
};

std::vector<std::string> namesOf(const std::vector<LoginThrottle::Key> &keys)
{
    std::vector<std::string> names;
    for (const auto &key : keys)
        names.push_back(key.name);
    return names;
}

} // namespace

LoginThrottle::LoginThrottle(std::function<Clock::time_point()> now, std::size_t maxEntries)
    : m_now(std::move(now))
    , m_table(std::make_unique<MemoryTable>(maxEntries))
{
}

LoginThrottle::LoginThrottle(std::unique_ptr<Table> table, std::function<Clock::time_point()> now)
    : m_now(std::move(now))
    , m_table(std::move(table))
{
}

// The prefixes keep the three kinds of name apart in one table. Only the pair is cleared by
// success; otherwise one right password would wipe what the client had failed on other accounts.
std::vector<LoginThrottle::Key> LoginThrottle::keysFor(const std::string &address, const std::string &client)
{
    return {
        {"pair:" + address + " " + client, kFreeAttempts, true},
        {"client:" + client, kFreePerClient, false},
        {"address:" + address, kFreePerAddress, false},
    };
}

// Both tests are needed: the longest block, 7680 s, outlasts the quiet hour.
bool LoginThrottle::forgiven(const Entry &e, Clock::time_point now)
{
    return e.blockedUntil <= now && now - e.lastFailure > kQuiet;
}

long long LoginThrottle::begin(const std::vector<Key> &keys)
{
    const auto now = m_now();
    long long wait = 0;
    const bool room = m_table->update(namesOf(keys), now, [&](std::vector<std::optional<Entry>> &entries) {
        wait = 0;
        for (auto &entry : entries) {
            // Rounded up, so a block with 0.2 s left gives 1; rounding down would give 0, which
            // means go ahead.
            if (entry && forgiven(*entry, now))
                entry = Entry{};
            else if (entry && entry->blockedUntil > now)
                wait = std::max<long long>(wait, std::chrono::ceil<std::chrono::seconds>(entry->blockedUntil - now).count());
        }
        // One blocked key refuses the guess for all of them, and since lastFailure and failures
        // stay put, retrying does not lengthen the block.
        if (wait > 0)
            return;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            Entry e = entries[i].value_or(Entry{});
            e.failures += 1;
            e.lastFailure = now;
            // With 5 free failures, the fifth guess still goes ahead but sets a 30 s block for the
            // next; the sixth sets 60 s, and from the thirteenth on it stays at 30 << 8 = 7680 s.
            if (e.failures >= keys[i].freeFailures) {
                const int over = std::min(e.failures - keys[i].freeFailures, 8);
                e.blockedUntil = now + std::chrono::seconds(30LL << over);
            }
            entries[i] = e;
        }
    });
    if (!room)
        return kFullWait;
    return wait;
}

void LoginThrottle::succeeded(const std::vector<Key> &keys)
{
    undo(keys, true);
}

void LoginThrottle::takeBack(const std::vector<Key> &keys)
{
    undo(keys, false);
}

// Missing entries are skipped and none is created, so MemoryTable needs no room here and the
// result of update can be ignored.
void LoginThrottle::undo(const std::vector<Key> &keys, bool clear)
{
    (void)m_table->update(namesOf(keys), m_now(), [&](std::vector<std::optional<Entry>> &entries) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto &entry = entries[i];
            if (!entry)
                continue;
            if (clear && keys[i].clearedBySuccess) {
                entry.reset();
                continue;
            }
            // Take back this guess only. No block was running when it began, so one there now was
            // set by it (or by a guess beside it) and is lifted.
            entry->failures = std::max(0, entry->failures - 1);
            entry->blockedUntil = {};
            if (entry->failures == 0)
                entry.reset();
        }
    });
}

} // namespace ostrel::engine
