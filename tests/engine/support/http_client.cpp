#include "support/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrel::engine::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

nlohmann::json HttpResult::json() const
{
    // With exceptions turned off, a body that is not JSON gives a discarded value. That is no
    // object, so error() returns "" for it.
    return nlohmann::json::parse(body, nullptr, false);
}

std::string HttpResult::error() const
{
    const auto j = json();
    return j.is_object() && j.contains("error") && j["error"].is_string() ? j["error"].get<std::string>() : "";
}

HttpClient::HttpClient(unsigned short port)
    : m_port(port)
{
}

std::string HttpClient::encode(const std::string &segment)
{
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps bytes above 127 valid for isalnum and as table indexes. For example
    // "a/b" becomes "a%2Fb", and "ã" in UTF-8 becomes "%C3%A3".
    for (unsigned char c : segment) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

HttpResult HttpClient::request(const std::string &method, const std::string &target,
                             const std::optional<std::string> &body, const std::string &contentType)
{
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), m_port));
    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::accept, "application/json");
    if (!token.empty())
        req.set(http::field::authorization, "Bearer " + token);
    if (body) {
        req.set(http::field::content_type, contentType);
        req.body() = *body;
    }
    // Sets Content-Length from the body, so it must come after the body is assigned.
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Raises Beast's default limit for response bodies to 100 MiB; a longer one makes the read
    // throw.
    parser.body_limit(100ull * 1024 * 1024);
    http::read(stream, buffer, parser);
    auto res = parser.release();
    HttpResult out;
    out.status = static_cast<int>(res.result_int());
    out.body = res.body();
    for (const auto &f : res) {
        std::string name(f.name_string());
        for (auto &ch : name)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // If a header is repeated, the last value wins.
        out.headers[name] = std::string(f.value());
    }
    // The answer is already complete, so an error while closing is ignored.
    beast::error_code ec;
    stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
    return out;
}

nlohmann::json HttpClient::login(const std::string &email, const std::string &password)
{
    const HttpResult r = post("/v1/auth/login", {{"email", email}, {"password", password}});
    // Throwing here leaves the previous token in place when the sign-in is refused.
    if (r.status != 200)
        throw std::runtime_error("login failed: " + std::to_string(r.status) + " " + r.body);
    auto j = r.json();
    token = j["access_token"].get<std::string>();
    return j;
}

} // namespace ostrel::engine::test
