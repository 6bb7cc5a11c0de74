#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ostrel::engine {

// What all connections together may hold: how many are open and how many request-body bytes
// are being read at once. Thread-safe; shared by the server and its sessions.
class ConnectionBudget
{
public:
    ConnectionBudget(std::size_t maxConnections, std::uint64_t maxBodyBytes)
        : m_maxConnections(maxConnections)
        , m_maxBodyBytes(maxBodyBytes)
    {
    }

    // False when the connection must be refused.
    bool open()
    {
        if (m_connections.fetch_add(1) >= m_maxConnections) {
            m_connections.fetch_sub(1);
            return false;
        }
        return true;
    }
    void close() { m_connections.fetch_sub(1); }
    [[nodiscard]] std::size_t connections() const { return m_connections.load(); }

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
    std::atomic<std::size_t> m_connections{0};
    std::atomic<std::uint64_t> m_bodyBytes{0};
};

} // namespace ostrel::engine
