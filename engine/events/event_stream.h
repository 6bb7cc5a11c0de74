#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace ostrel::engine {

class EventHub;

// One open "/v1/events" response. Lives on its connection's strand; costs a socket, a timer and
// a small queue, no thread. Writes a comment line every keep-alive interval and ends with
// "expired" when its session is revoked or runs out.
class EventStream : public std::enable_shared_from_this<EventStream>
{
public:
    EventStream(boost::beast::tcp_stream stream, EventHub &hub, std::int64_t mailboxId, std::int64_t sessionId,
                std::chrono::milliseconds keepAlive, std::function<bool(std::int64_t)> sessionAlive);

    void start();
    // Thread-safe: queue an event for this stream.
    void send(const std::string &event, const std::string &data);
    // Thread-safe: send "expired" and close.
    void expire();

    [[nodiscard]] std::int64_t mailboxId() const { return m_mailboxId; }
    [[nodiscard]] std::int64_t sessionId() const { return m_sessionId; }

private:
    void enqueue(std::string chunk, bool closeAfter);
    void writeNext();
    void scheduleKeepAlive();
    void watchPeer();
    void close();

    boost::beast::tcp_stream m_stream;
    EventHub &m_hub;
    std::int64_t m_mailboxId;
    std::int64_t m_sessionId;
    std::chrono::milliseconds m_keepAlive;
    std::function<bool(std::int64_t)> m_sessionAlive;
    boost::asio::steady_timer m_timer;
    std::deque<std::string> m_queue;
    bool m_writing = false;
    bool m_closeAfterQueue = false;
    bool m_closed = false;
    char m_peerByte = 0;
};

} // namespace ostrel::engine
