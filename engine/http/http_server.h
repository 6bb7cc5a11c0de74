#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <string>

namespace ostrel::engine {

class ApiRouter;

// Accepts connections and gives each its own strand and HttpSession.
class HttpServer
{
public:
    // Throws std::runtime_error when the address cannot be bound.
    HttpServer(boost::asio::io_context &ioc, const std::string &host, unsigned short port, ApiRouter &router);

    [[nodiscard]] boost::asio::ip::tcp::endpoint endpoint() const;
    void start();
    void stop();

private:
    void accept();
    boost::asio::io_context &m_ioc;
    boost::asio::ip::tcp::acceptor m_acceptor;
    ApiRouter &m_router;
};

} // namespace ostrel::engine
