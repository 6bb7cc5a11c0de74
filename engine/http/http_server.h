#pragma once

#include <boost/asio/io_context.hpp>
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
    HttpServer(boost::asio::io_context &ioc, const std::string &host, unsigned short port, ApiRouter &router);

    [[nodiscard]] boost::asio::ip::tcp::endpoint endpoint() const;
    void start();
    void stop();

    static constexpr std::size_t kMaxConnections = 10000;
    static constexpr std::uint64_t kMaxBodyBytesInFlight = 512ull * 1024 * 1024;

private:
    void accept();
    boost::asio::io_context &m_ioc;
    boost::asio::ip::tcp::acceptor m_acceptor;
    ApiRouter &m_router;
    // Shared with the sessions and streams, which may outlive the server when the io_context
    // is torn down.
    std::shared_ptr<ConnectionBudget> m_budget =
        std::make_shared<ConnectionBudget>(kMaxConnections, kMaxBodyBytesInFlight);
    boost::asio::steady_timer m_backoff;
};

} // namespace ostrel::engine
