#include "engine/auth/login_throttle.h"

#include <algorithm>

namespace ostrel::engine {

long long LoginThrottle::retryAfter(const std::string &email)
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(email);
    if (it == m_entries.end())
        return 0;
    const auto now = Clock::now();
    // A quiet hour forgives old failures.
    if (now - it->second.lastFailure > std::chrono::hours(1)) {
        m_entries.erase(it);
        return 0;
    }
    if (it->second.blockedUntil <= now)
        return 0;
    return std::chrono::ceil<std::chrono::seconds>(it->second.blockedUntil - now).count();
}

void LoginThrottle::failed(const std::string &email)
{
    std::lock_guard lock(m_mutex);
    if (m_entries.size() > 100000)
        m_entries.clear(); // bound memory under a flood of made-up addresses
    Entry &e = m_entries[email];
    const auto now = Clock::now();
    e.failures += 1;
    e.lastFailure = now;
    if (e.failures >= kFreeAttempts) {
        const int over = std::min(e.failures - kFreeAttempts, 8);
        e.blockedUntil = now + std::chrono::seconds(30LL << over);
    }
}

void LoginThrottle::succeeded(const std::string &email)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(email);
}

} // namespace ostrel::engine
