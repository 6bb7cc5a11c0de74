#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ostrel::engine {

// What all connections together may hold: how many are open, how many of them one client
// address holds, and how many request-body bytes are being read at once. Thread-safe; shared
// by the server and its sessions.
class ConnectionBudget
{
public:
    ConnectionBudget(std::size_t maxConnections, std::uint64_t maxBodyBytes, std::size_t maxPerAddress)
        : m_maxConnections(maxConnections)
        , m_maxBodyBytes(maxBodyBytes)
        , m_maxPerAddress(maxPerAddress)
    {
    }

    // False when the connection must be refused. Each true must be matched by one close() with
    // the same address.
    bool open(const std::string &address)
    {
        std::lock_guard lock(m_mutex);
        if (m_connections.load() >= m_maxConnections)
            return false;
        std::size_t &mine = m_perAddress[address];
        if (mine >= m_maxPerAddress)
            return false;
        ++mine;
        m_connections.fetch_add(1);
        return true;
    }
    void close(const std::string &address)
    {
        std::lock_guard lock(m_mutex);
        m_connections.fetch_sub(1);
        auto it = m_perAddress.find(address);
        if (it != m_perAddress.end() && --it->second == 0)
            m_perAddress.erase(it);
    }
    [[nodiscard]] std::size_t connections() const { return m_connections.load(); }
    [[nodiscard]] std::size_t maxConnections() const { return m_maxConnections; }

    // False when reading this many more body bytes now would pass the budget.
    bool reserve(std::uint64_t bytes)
    {
        if (m_bodyBytes.fetch_add(bytes) + bytes > m_maxBodyBytes) {
            m_bodyBytes.fetch_sub(bytes);
            return false;
        }
        return true;
    }
    void release(std::uint64_t bytes) { m_bodyBytes.fetch_sub(bytes); }

private:
    const std::size_t m_maxConnections;
    const std::uint64_t m_maxBodyBytes;
    const std::size_t m_maxPerAddress;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::size_t> m_perAddress;
    std::atomic<std::size_t> m_connections{0};
    std::atomic<std::uint64_t> m_bodyBytes{0};
};

} // namespace ostrel::engine
