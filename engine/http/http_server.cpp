/*
 * Listens on one TCP endpoint and turns each admitted socket into an HttpSession. One accept is
 * pending at a time; its handler starts the next, at once or after a pause on error, until the
 * acceptor is closed. The handlers capture a bare this, so the server must stay alive while the
 * io_context runs them.
 */
#include "engine/http/http_server.h"

#include "engine/http/http_session.h"
#include "engine/http/server_stream.h"

#include <boost/asio/strand.hpp>

#include <stdexcept>

namespace ostrel::engine {

namespace net = boost::asio;
using tcp = net::ip::tcp;

HttpServer::HttpServer(net::io_context &ioc, const std::string &host, unsigned short port, ApiRouter &router,
                       std::size_t maxConnections, net::any_io_executor work, net::ssl::context *tls)
    : m_ioc(ioc)
    , m_acceptor(ioc)
    , m_router(router)
    , m_budget(std::make_shared<ConnectionBudget>(maxConnections, kMaxBodyBytesInFlight, kMaxConnectionsPerAddress))
    , m_work(work ? std::move(work) : net::any_io_executor(ioc.get_executor()))
    , m_tls(tls)
    , m_backoff(ioc)
{
    boost::system::error_code ec;
    const auto address = net::ip::make_address(host, ec);
    if (ec)
        throw std::runtime_error("invalid listen address: " + host);
    const tcp::endpoint endpoint(address, port);
    // Each step runs only if the one before left ec clear, so the single check at the end reports
    // the first failure. Address reuse must be set before bind to take effect.
    m_acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        m_acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        m_acceptor.bind(endpoint, ec);
    if (!ec)
        m_acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec)
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message());
}

tcp::endpoint HttpServer::endpoint() const
{
    // Asks the socket itself, so a server given port 0 reports the port the system chose.
    return m_acceptor.local_endpoint();
}

void HttpServer::start()
{
    accept();
}

void HttpServer::stop()
{
    // Posted so that both calls run on an io_context thread, whichever thread calls stop().
    net::post(m_acceptor.get_executor(), [this] {
        boost::system::error_code ec;
        m_acceptor.close(ec);
        m_backoff.cancel();
    });
}

void HttpServer::accept()
{
    // The strand becomes the accepted socket's executor, which keeps handlers bound to it from
    // overlapping when several threads run the io_context.
    m_acceptor.async_accept(net::make_strand(m_ioc), [this](boost::system::error_code ec, tcp::socket socket) {
        // The acceptor can be closed after a successful accept was queued, so ec alone does not
        // show it.
        if (ec == net::error::operation_aborted || !m_acceptor.is_open())
            return;
        if (ec) {
            // EMFILE, ENFILE, ENOBUFS: retrying at once would spin a core; give closing
            // connections a moment to free descriptors.
            m_backoff.expires_after(std::chrono::milliseconds(100));
            m_backoff.async_wait([this](boost::system::error_code waitEc) {
                if (!waitEc && m_acceptor.is_open())
                    accept();
            });
            return;
        }
        boost::system::error_code peerEc;
        const auto peer = socket.remote_endpoint(peerEc);
        std::string address = peerEc ? std::string() : peer.address().to_string();
        // A refused connection was not counted, so closing the socket is enough; an admitted one
        // takes its address along for the matching close().
        if (!peerEc && m_budget->open(address)) {
            ServerStream::Plain plain(std::move(socket));
            ServerStream stream = m_tls ? ServerStream(std::move(plain), *m_tls) : ServerStream(std::move(plain));
            std::make_shared<HttpSession>(std::move(stream), std::move(address), m_router, m_budget, m_work)->start();
        } else {
            boost::system::error_code ignored;
            socket.close(ignored);
        }
        accept();
    });
}

} // namespace ostrel::engine
