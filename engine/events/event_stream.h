#pragma once

#include <boost/asio/steady_timer.hpp>
#include "engine/http/server_stream.h"

#include <boost/beast/core/error.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace ostrel::engine {

class EventHub;

// One open "/v1/events" response. Lives on its connection's strand; costs a socket, a timer and
// a small queue, no thread. At every keep-alive interval it re-checks its right to exist: it
// ends with "expired" when its session was revoked or ran out, with "mailbox_password" when
// the mailbox's password changed since the account linked it, and silently when the account no
// longer links the mailbox; otherwise it writes a comment line.
class EventStream : public std::enable_shared_from_this<EventStream>
{
public:
    enum class Standing { Alive, Expired, MailboxPassword, Gone };
    using Check = std::function<Standing(std::int64_t sessionId, std::int64_t mailboxId)>;

    EventStream(ServerStream stream, EventHub &hub, std::int64_t mailboxId, std::int64_t sessionId,
                std::chrono::milliseconds keepAlive, Check check);

    void start();
    // Keeps `token` alive until the stream closes (the connection's place in the server's budget).
    void holdUntilClosed(std::shared_ptr<void> token) { m_token = std::move(token); }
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

    ServerStream m_stream;
    EventHub &m_hub;
    std::int64_t m_mailboxId;
    std::int64_t m_sessionId;
    std::chrono::milliseconds m_keepAlive;
    Check m_check;
    boost::asio::steady_timer m_timer;
    std::deque<std::string> m_queue;
    bool m_writing = false;
    bool m_closeAfterQueue = false;
    bool m_closed = false;
    char m_peerByte = 0;
    std::shared_ptr<void> m_token;
};

} // namespace ostrel::engine
