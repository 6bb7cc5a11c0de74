#pragma once

#include "engine/http/api_response.h"
#include "engine/http/server_stream.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <chrono>
#include <string>
#include <memory>
#include <optional>

namespace ostrel::engine {

class ApiRouter;
class ConnectionBudget;

// One client connection: reads a request's headers, decides from the route and the token how
// large a body it may send (nothing before sign-in but a few KB for login and refresh), reads
// the body, answers, keeps the connection alive, or hands it over to an events stream.
class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    // `budget` must already count this connection (ConnectionBudget::open); it is given back
    // when the session ends.
    // Endpoints run on `work`, never on the network threads: a slow one (a password check, a
    // large message) must not hold up reading and writing other connections.
    // A TLS stream is handshaken first.
    HttpSession(ServerStream stream, std::string address, ApiRouter &router,
                std::shared_ptr<ConnectionBudget> budget, boost::asio::any_io_executor work);
    ~HttpSession();
    void start();

    // At most this much of a refused upload is read and dropped before the connection closes.
    static constexpr std::uint64_t kMaxDrain = 80ull * 1024 * 1024;
    static constexpr std::uint32_t kMaxHeader = 64 * 1024;
    // Headers must arrive whole within this; a body must make progress within kBodyIdle.
    static constexpr std::chrono::seconds kHeaderDeadline{10};
    static constexpr std::chrono::seconds kBodyIdle{30};
    static constexpr std::chrono::seconds kIdleBetweenRequests{120};

private:
    void handshake();
    void read();
    void readHeader();
    void onHeader(boost::beast::error_code ec);
    void readBody();
    void onRead(boost::beast::error_code ec);
    // The refusal for a read error, or none when the connection just closes.
    std::optional<ApiResponse> readFailure(boost::beast::error_code ec) const;
    // The refusal for a request a web page of another site could have made (wrong Host, an
    // Origin not allowed, a body that is not JSON), or none.
    std::optional<ApiResponse> crossSiteRefusal(bool hasBody) const;
    void handle();
    void refuse(ApiResponse response, std::uint64_t drainLimit);
    void write(ApiResponse response, bool keepAlive);
    void releaseBody();
    void close();
    // After refusing a body: stop sending, read and drop up to `m_drainLimit` bytes the client is
    // still uploading, so it gets to read the refusal instead of a reset connection.
    void drain();

    ServerStream m_stream;
    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
    ApiRouter &m_router;
    std::string m_address;
    std::shared_ptr<ConnectionBudget> m_budget;
    boost::asio::any_io_executor m_work;
    std::chrono::steady_clock::time_point m_requestStarted{};
    bool m_handedOver = false;
    bool m_servedOne = false;
    std::uint64_t m_bodyLimit = 0;
    std::uint64_t m_reserved = 0;
    bool m_drainAfterWrite = false;
    std::uint64_t m_drainLimit = 0;
    std::uint64_t m_drained = 0;
    std::array<char, 65536> m_drainBuffer{};
};

} // namespace ostrel::engine
