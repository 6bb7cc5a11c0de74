#pragma once

#include "engine/http/api_response.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <memory>
#include <optional>

namespace ostrel::engine {

class ApiRouter;

// One client connection: reads requests (bodies up to 40 MB), answers them, keeps the
// connection alive, or hands it over to an events stream.
class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    HttpSession(boost::asio::ip::tcp::socket socket, ApiRouter &router);
    void start();

    static constexpr std::uint64_t kMaxBody = 40ull * 1024 * 1024;

private:
    void read();
    void onRead(boost::beast::error_code ec);
    void write(ApiResponse response, bool keepAlive);
    void close();
    // After refusing a body that is too large: stop sending, read and drop what the client is
    // still uploading, so it gets to read the refusal instead of a reset connection.
    void drain();

    boost::beast::tcp_stream m_stream;
    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
    ApiRouter &m_router;
    bool m_drainAfterWrite = false;
    std::uint64_t m_drained = 0;
    std::array<char, 65536> m_drainBuffer{};
};

} // namespace ostrel::engine
