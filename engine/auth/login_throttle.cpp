#include "engine/auth/login_throttle.h"

#include <algorithm>

namespace ostrel::engine {

namespace {

// Failures are forgiven after this long without one, unless a block is still running.
constexpr auto kQuiet = std::chrono::hours(1);

} // namespace

LoginThrottle::LoginThrottle(std::function<Clock::time_point()> now, std::size_t maxEntries)
    : m_now(std::move(now))
    , m_maxEntries(maxEntries)
{
}

std::vector<LoginThrottle::Key> LoginThrottle::keysFor(const std::string &address, const std::string &client)
{
    return {
        {"pair:" + address + " " + client, kFreeAttempts, true},
        {"client:" + client, kFreePerClient, false},
        {"address:" + address, kFreePerAddress, false},
    };
}

bool LoginThrottle::forgiven(const Entry &e, Clock::time_point now) const
{
    return e.blockedUntil <= now && now - e.lastFailure > kQuiet;
}

bool LoginThrottle::makeRoom(Clock::time_point now)
{
    if (m_entries.size() < m_maxEntries)
        return true;
    // Drop what blocks nothing now: forgiven entries first, then any entry without a running
    // block. A sweep frees many places at once, so the scan is paid rarely.
    std::erase_if(m_entries, [&](const auto &item) { return forgiven(item.second, now); });
    if (m_entries.size() >= m_maxEntries)
        std::erase_if(m_entries, [&](const auto &item) { return item.second.blockedUntil <= now; });
    return m_entries.size() < m_maxEntries;
}

long long LoginThrottle::begin(const std::vector<Key> &keys)
{
    std::lock_guard lock(m_mutex);
    const auto now = m_now();
    long long wait = 0;
    std::size_t missing = 0;
    for (const Key &key : keys) {
        auto it = m_entries.find(key.name);
        if (it == m_entries.end()) {
            ++missing;
            continue;
        }
        if (forgiven(it->second, now)) {
            it->second = Entry{};
            continue;
        }
        if (it->second.blockedUntil > now)
            wait = std::max<long long>(wait, std::chrono::ceil<std::chrono::seconds>(it->second.blockedUntil - now).count());
    }
    if (wait > 0)
        return wait;
    for (std::size_t i = 0; i < missing; ++i)
        if (!makeRoom(now))
            return kFullWait;
    for (const Key &key : keys) {
        Entry &e = m_entries[key.name];
        e.failures += 1;
        e.lastFailure = now;
        if (e.failures >= key.freeFailures) {
            const int over = std::min(e.failures - key.freeFailures, 8);
            e.blockedUntil = now + std::chrono::seconds(30LL << over);
        }
    }
    return 0;
}

void LoginThrottle::succeeded(const std::vector<Key> &keys)
{
    undo(keys, true);
}

void LoginThrottle::takeBack(const std::vector<Key> &keys)
{
    undo(keys, false);
}

void LoginThrottle::undo(const std::vector<Key> &keys, bool clear)
{
    std::lock_guard lock(m_mutex);
    for (const Key &key : keys) {
        auto it = m_entries.find(key.name);
        if (it == m_entries.end())
            continue;
        if (clear && key.clearedBySuccess) {
            m_entries.erase(it);
            continue;
        }
        // Take back this guess only. No block was running when it began, so one there now was
        // set by it (or by a guess beside it) and is lifted.
        Entry &e = it->second;
        e.failures = std::max(0, e.failures - 1);
        e.blockedUntil = {};
        if (e.failures == 0)
            m_entries.erase(it);
    }
}

} // namespace ostrel::engine
