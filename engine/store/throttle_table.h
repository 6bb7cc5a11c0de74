#pragma once

#include "engine/auth/login_throttle.h"

#include <atomic>
#include <memory>

namespace ostrel::engine {

class Store;

// The login throttle's entries in the database, for engine processes that share one: a guess
// counted by one process is counted for all, and a block set by one holds in every other.
// Times are kept on the database's clock.
class ThrottleTable final : public LoginThrottle::Table
{
public:
    explicit ThrottleTable(Store &store);

    bool update(const std::vector<std::string> &names, LoginThrottle::Clock::time_point now,
                const std::function<void(std::vector<std::optional<LoginThrottle::Entry>> &)> &decide) override;

    // The throttle for a store: its entries in memory where one process serves the database
    // (an SQLite file), in the database where several may.
    [[nodiscard]] static std::unique_ptr<LoginThrottle> throttleFor(Store &store);

private:
    Store &m_store;
    std::atomic<std::int64_t> m_lastSweep{0};
};

} // namespace ostrel::engine
