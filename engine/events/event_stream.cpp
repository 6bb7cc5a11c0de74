/*
 * Writes one long-lived server-sent-events response, with one asynchronous write at a time fed
 * from a queue. Other threads enter through send and expire, which post to the stream's executor;
 * the queue and flags are touched only there and carry no lock. A write chain, a keep-alive timer
 * and a pending read run side by side, each handler holding a shared_ptr that keeps the object
 * alive. They all end through close, which makes the pending operations finish and so lets go of
 * those references.
 */
#include "engine/events/event_stream.h"

#include "engine/events/event_hub.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <iostream>

namespace ostrel::engine {

namespace net = boost::asio;
namespace beast = boost::beast;

EventStream::EventStream(ServerStream stream, EventHub &hub, std::int64_t mailboxId, std::int64_t sessionId,
                         std::chrono::milliseconds keepAlive, Check check)
    : m_stream(std::move(stream))
    , m_hub(hub)
    , m_mailboxId(mailboxId)
    , m_sessionId(sessionId)
    , m_keepAlive(keepAlive)
    , m_check(std::move(check))
    , m_timer(m_stream.get_executor())
{
}

void EventStream::start()
{
    // Idle streams are normal here: no read or write deadline.
    m_stream.expires_never();
    // shared_from_this needs an owning shared_ptr, so this cannot move into the constructor.
    // Events published from now on are posted, so when start runs on the strand they queue behind
    // the response header.
    m_hub.add(shared_from_this());
    enqueue("HTTP/1.1 200 OK\r\n"
            "Content-Type: text/event-stream\r\n"
            "Cache-Control: no-cache\r\n"
            "Connection: close\r\n"
            "X-Accel-Buffering: no\r\n"
            "\r\n"
            ": open\n\n",
            false);
    scheduleKeepAlive();
    watchPeer();
}

void EventStream::send(const std::string &event, const std::string &data)
{
    // The blank line ends the event, so data must not hold a line break; JSON from dump without
    // indentation has none.
    net::post(m_stream.get_executor(), [self = shared_from_this(), chunk = "event: " + event + "\ndata: " + data + "\n\n"]() mutable {
        self->enqueue(std::move(chunk), false);
    });
}

void EventStream::expire()
{
    net::post(m_stream.get_executor(), [self = shared_from_this()] { self->enqueue("event: expired\ndata: {}\n\n", true); });
}

void EventStream::enqueue(std::string chunk, bool closeAfter)
{
    // Once a closing chunk is queued, later ones are dropped, which keeps "expired" the last thing
    // the client reads.
    if (m_closed || m_closeAfterQueue)
        return;
    m_queue.push_back(std::move(chunk));
    if (closeAfter)
        m_closeAfterQueue = true;
    // While a write runs, its handler picks up the new chunk; starting a second one would
    // interleave bytes on the socket.
    if (!m_writing)
        writeNext();
}

void EventStream::writeNext()
{
    if (m_queue.empty()) {
        m_writing = false;
        if (m_closeAfterQueue)
            close();
        return;
    }
    m_writing = true;
    // The buffer points into the front string, which must stay put until the write completes.
    // Appending to a deque leaves references to its elements valid, and the chunk is popped only
    // in the handler.
    net::async_write(m_stream, net::buffer(m_queue.front()),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                         if (ec) {
                             self->close();
                             return;
                         }
                         self->m_queue.pop_front();
                         self->writeNext();
                     });
}

void EventStream::scheduleKeepAlive()
{
    m_timer.expires_after(m_keepAlive);
    m_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (ec || self->m_closed)
            return;
        Standing standing = Standing::Alive;
        try {
            if (self->m_check)
                standing = self->m_check(self->m_sessionId, self->m_mailboxId);
        } catch (const std::exception &e) {
            // A busy or failing database (BUSY, IOERR, NOMEM) must not end the whole engine
            // from inside its run loop: the stream stays and is checked again at the next tick.
            std::cerr << "ostrel-engine: event stream check failed: " << e.what() << "\n";
        }
        if (standing == Standing::Expired) {
            // Returning without rescheduling ends the timer chain; the stream closes once the
            // queue has drained.
            self->enqueue("event: expired\ndata: {}\n\n", true);
            return;
        }
        if (standing == Standing::MailboxPassword) {
            self->enqueue("event: mailbox_password\ndata: {}\n\n", true);
            return;
        }
        if (standing == Standing::Gone) {
            self->close();
            return;
        }
        // Bounded queue: a peer that stopped reading is dropped rather than buffered forever.
        if (self->m_queue.size() > 256) {
            // Closes at once, without a farewell event, since anything queued would wait behind
            // the unread chunks.
            self->close();
            return;
        }
        self->enqueue(": keep-alive\n\n", false);
        self->scheduleKeepAlive();
    });
}

void EventStream::watchPeer()
{
    // The client never sends anything; a completed read means it went away.
    m_stream.async_read_some(net::buffer(&m_peerByte, 1), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) {
            self->close();
            return;
        }
        self->watchPeer();
    });
}

void EventStream::close()
{
    // Closing the socket fails the pending read and write, whose handlers call close again; this
    // test makes those calls harmless.
    if (m_closed)
        return;
    m_closed = true;
    m_timer.cancel();
    m_hub.remove(this);
    beast::error_code ec;
    // The error_code overloads keep a peer that is already gone from raising an exception here.
    m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
    m_stream.socket().close(ec);
    // Frees the held place now, rather than when the last handler drops its reference.
    m_token.reset();
}

} // namespace ostrel::engine
