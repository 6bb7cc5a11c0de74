#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::engine {

// Slows down password guessing. A guess is counted under several keys at once, each with its
// own number of free failures, after which further guesses are refused for a delay that
// doubles with every failure (30 s up to about 2 hours):
//   - the target address together with the client address (5): one client guessing one
//     account; the owner elsewhere is not locked out by it;
//   - the client address alone (20): one client spraying guesses over many accounts;
//   - the target address alone (100): many clients guessing one account.
// Checking and counting are one step: a guess is counted as failed the moment it is allowed,
// and taken back when it turns out right, so concurrent guesses cannot all pass one check.
class LoginThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    struct Key
    {
        std::string name;
        int freeFailures = 5;
        // A right password clears the key's failures (else it takes back only this guess).
        bool clearedBySuccess = true;
    };

    static constexpr int kFreeAttempts = 5;
    static constexpr int kFreePerClient = 20;
    static constexpr int kFreePerAddress = 100;
    // Entries kept at most; past this, entries that block nothing are dropped (running blocks
    // never are). With the table full of running blocks, new keys wait kFullWait seconds.
    static constexpr std::size_t kMaxEntries = 100000;
    static constexpr long long kFullWait = 30;

    struct Entry
    {
        int failures = 0;
        Clock::time_point blockedUntil{};
        Clock::time_point lastFailure{};
    };

    // Where the entries are kept. update() loads the named entries (nothing: an empty optional),
    // lets `decide` change them (emptying one drops it) and keeps what it leaves, as one step
    // for every process that shares the table. False, with nothing kept, when there is no room
    // for the new entries.
    class Table
    {
    public:
        virtual ~Table() = default;
        [[nodiscard]] virtual bool update(const std::vector<std::string> &names, Clock::time_point now,
                                          const std::function<void(std::vector<std::optional<Entry>> &)> &decide) = 0;
    };

    // Entries in this process's memory.
    explicit LoginThrottle(std::function<Clock::time_point()> now = [] { return Clock::now(); },
                           std::size_t maxEntries = kMaxEntries);
    // Entries in `table` (one that several engine processes share).
    explicit LoginThrottle(std::unique_ptr<Table> table, std::function<Clock::time_point()> now = [] { return Clock::now(); });

    // The keys of a sign-in (or mailbox password) guess at `address` from `client`.
    [[nodiscard]] static std::vector<Key> keysFor(const std::string &address, const std::string &client);

    // 0 when the guess may go ahead (it is then counted as failed under every key); otherwise
    // the seconds to wait, and nothing is counted.
    [[nodiscard]] long long begin(const std::vector<Key> &keys);
    // The guess begun with these keys was right.
    void succeeded(const std::vector<Key> &keys);
    // The guess begun with these keys was never checked (the service was busy): it does not count.
    void takeBack(const std::vector<Key> &keys);

    // Failures are forgiven after a quiet hour, unless a block is still running.
    [[nodiscard]] static bool forgiven(const Entry &e, Clock::time_point now);

private:
    void undo(const std::vector<Key> &keys, bool clear);

    std::function<Clock::time_point()> m_now;
    std::unique_ptr<Table> m_table;
};

} // namespace ostrel::engine
