#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ostrel::engine {

// The serialised first pages of folders and inbox tabs, so that a list asked for again (a client
// refreshing, several windows, a phone and a desktop) is a lookup and a write. Keyed by mailbox,
// not by account: the caller checks that the account may read the mailbox before it looks here.
// An entry belongs to one store generation (Store::generation()): any change to the database
// makes every entry stale, so no write path can forget to invalidate one. Bounded in bytes;
// the oldest entries go first.
class PageCache
{
public:
    explicit PageCache(std::size_t maxBytes = 32u * 1024 * 1024);

    struct Key
    {
        std::int64_t mailboxId = 0;
        std::string folder;
        std::string category;
        std::string pageSize; // as sent (empty: the default)
    };

    // The body stored for the key at this generation, if any.
    [[nodiscard]] std::shared_ptr<const std::string> find(const Key &key, std::uint64_t generation);
    // Keeps a body computed from what the store held at `generation` (taken before it was read).
    void store(const Key &key, std::uint64_t generation, std::string body);

    [[nodiscard]] std::size_t bytes() const;

private:
    static std::string flat(const Key &key);
    struct Entry
    {
        std::shared_ptr<const std::string> body;
        std::list<std::string>::iterator age;
    };

    mutable std::mutex m_mutex;
    std::size_t m_maxBytes;
    std::size_t m_bytes = 0;
    std::uint64_t m_generation = 0;
    std::unordered_map<std::string, Entry> m_entries;
    std::list<std::string> m_order; // oldest first
};

} // namespace ostrel::engine
