#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace ostrel::engine {

// Slows down password guessing per address: after a few failures, further attempts are refused
// for a delay that doubles with every failure (capped), until a success clears the record.
class LoginThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    // Seconds the caller must wait before trying this address again; 0 when allowed now.
    [[nodiscard]] long long retryAfter(const std::string &email);
    void failed(const std::string &email);
    void succeeded(const std::string &email);

    static constexpr int kFreeAttempts = 5;

private:
    struct Entry
    {
        int failures = 0;
        Clock::time_point blockedUntil{};
        Clock::time_point lastFailure{};
    };
    std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
};

} // namespace ostrel::engine
