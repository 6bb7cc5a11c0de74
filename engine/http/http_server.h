#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "engine/http/connection_budget.h"

#include <memory>
#include <string>

namespace ostrel::engine {

class ApiRouter;

// Accepts connections and gives each its own strand and HttpSession, within a budget of open
// connections and of request-body bytes being read at once. When accept fails (out of file
// descriptors) it waits a moment instead of spinning.
class HttpServer
{
public:
    // Throws std::runtime_error when the address cannot be bound.
    // At most `maxConnections` connections at once (event streams included). Endpoints run on
    // `work` (a pool of their own), or on the network threads when it is not given. With `tls`
    // every connection speaks HTTPS.
    HttpServer(boost::asio::io_context &ioc, const std::string &host, unsigned short port, ApiRouter &router,
               std::size_t maxConnections = kMaxConnections, boost::asio::any_io_executor work = {},
               boost::asio::ssl::context *tls = nullptr);

    [[nodiscard]] boost::asio::ip::tcp::endpoint endpoint() const;
    void start();
    void stop();

    static constexpr std::size_t kMaxConnections = 10000;
    static constexpr std::uint64_t kMaxBodyBytesInFlight = 512ull * 1024 * 1024;
    // Connections one client address may hold at once (event streams included). On loopback
    // every local program shares the address, so this leaves room for several clients.
    static constexpr std::size_t kMaxConnectionsPerAddress = 256;
    // Descriptors kept back from the connection cap for the database, logs and accept itself.
    static constexpr std::size_t kReservedDescriptors = 64;

private:
    void accept();
    boost::asio::io_context &m_ioc;
    boost::asio::ip::tcp::acceptor m_acceptor;
    ApiRouter &m_router;
    // Shared with the sessions and streams, which may outlive the server when the io_context
    // is torn down.
    std::shared_ptr<ConnectionBudget> m_budget;
    boost::asio::any_io_executor m_work;
    boost::asio::ssl::context *m_tls = nullptr;
    boost::asio::steady_timer m_backoff;
};

} // namespace ostrel::engine
