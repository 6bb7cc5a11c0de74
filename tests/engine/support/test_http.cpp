/*
 * Gives tests a blocking HTTP client and a reader for event streams, both on loopback. TestHttp
 * opens a connection for each request, reads the whole response with Beast and flattens it into an
 * HttpResult. login() stores the access token, which later requests send and which a test can pass
 * to SseReader. The reader works on a raw socket because a stream has to be consumed while it is
 * still open, whereas request() returns only after the complete response.
 */
#include "support/test_http.h"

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

// Parsing runs without exceptions: a body that is not JSON gives a discarded value, which error()
// then treats like any other non-object.
nlohmann::json HttpResult::json() const
{
    return nlohmann::json::parse(body, nullptr, false);
}

std::string HttpResult::error() const
{
    // Each type is checked before access, so an empty body, an array or a non-text "error" gives
    // "" and does not throw.
    const auto j = json();
    return j.is_object() && j.contains("error") && j["error"].is_string() ? j["error"].get<std::string>() : "";
}

TestHttp::TestHttp(unsigned short port)
    : m_port(port)
{
}

// Percent-encodes one path segment or query value, keeping letters, digits and - . _ ~ as they
// are. "/" becomes %2F, so a whole path must not be passed in.
std::string TestHttp::encode(const std::string &segment)
{
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    // The byte has to be unsigned for isalnum() and the shift. "@" is 0x40, so the high half gives
    // "4" and the low half "0", making %40.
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

// An HTTP error status comes back in the result, while a failed connection or a broken response
// throws.
HttpResult TestHttp::request(const std::string &method, const std::string &target,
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
    // Without a body no content type is sent, as with get() and del(). An empty string still
    // counts as a body.
    if (body) {
        req.set(http::field::content_type, contentType);
        req.body() = *body;
    }
    // Sets the length header from the body, so it has to come after the body is assigned.
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Raises Beast's default limit for response bodies to 100 MiB, so that large answers can be
    // read.
    parser.body_limit(100ull * 1024 * 1024);
    http::read(stream, buffer, parser);
    auto res = parser.release();
    HttpResult out;
    out.status = static_cast<int>(res.result_int());
    out.body = res.body();
    // Names are stored in lower case so that tests can look them up whatever case the server uses.
    // When a header is repeated, the last value wins.
    for (const auto &f : res) {
        std::string name(f.name_string());
        for (auto &ch : name)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        out.headers[name] = std::string(f.value());
    }
    // The response is already complete, so an error while closing, such as a peer that went first,
    // is ignored.
    beast::error_code ec;
    stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
    return out;
}

// Throws with status and body on anything but 200, and then leaves the earlier token in place.
// Tests that expect a refused login need post() instead.
nlohmann::json TestHttp::login(const std::string &email, const std::string &password)
{
    const HttpResult r = post("/v1/auth/login", {{"email", email}, {"password", password}});
    if (r.status != 200)
        throw std::runtime_error("login failed: " + std::to_string(r.status) + " " + r.body);
    auto j = r.json();
    token = j["access_token"].get<std::string>();
    return j;
}

// Returns once the headers are consumed, so the first call to next() starts at the event data.
SseReader::SseReader(unsigned short port, const std::string &target, const std::string &token)
{
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        throw std::runtime_error("connect failed");
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n";
    if (!token.empty())
        req += "Authorization: Bearer " + token + "\r\n";
    req += "\r\n";
    if (::send(m_fd, req.data(), req.size(), 0) != static_cast<ssize_t>(req.size()))
        throw std::runtime_error("send failed");
    // The limit is shared by the status line and all header lines, so a server that answers slowly
    // cannot hold a test for longer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto statusLine = readLine(deadline);
    if (!statusLine || statusLine->size() < 12)
        throw std::runtime_error("no status line");
    // Takes the three digits after "HTTP/1.1 ", for example 401 from "HTTP/1.1 401 Unauthorized".
    m_status = std::stoi(statusLine->substr(9, 3));
    // Skip the headers.
    while (auto line = readLine(deadline))
        if (line->empty())
            break;
}

SseReader::~SseReader()
{
    if (m_fd >= 0)
        close(m_fd);
}

// Works on m_buffer first and touches the socket only when it holds no complete line, since one
// recv() can bring several lines or half of one.
std::optional<std::string> SseReader::readLine(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        if (m_ended)
            return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The remaining time is cut to whole milliseconds, so less than one counts as expired.
        if (left.count() <= 0)
            return std::nullopt;
        pollfd pfd{m_fd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char buf[4096];
        const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            // Remembers the end, so that later calls return none without reading the closed socket
            // again.
            m_ended = true;
            continue;
        }
        m_buffer.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<SseEvent> SseReader::nextWithComments(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    SseEvent event;
    // Set by the first field line. It makes repeated empty lines harmless and decides whether a
    // comment stands alone.
    bool any = false;
    while (auto line = readLine(deadline)) {
        if (line->empty()) {
            if (any)
                return event;
            continue;
        }
        if ((*line)[0] == ':') {
            if (!any)
                return SseEvent{":", line->substr(1)};
            continue;
        }
        // A time-out before the closing empty line discards the fields read so far, because the
        // event is local to this call.
        any = true;
        if (line->rfind("event:", 0) == 0)
            event.name = line->substr(line->find_first_not_of(' ', 6));
        else if (line->rfind("data:", 0) == 0)
            event.data += line->substr(std::min(line->size(), line->find_first_not_of(' ', 5)));
    }
    return std::nullopt;
}

std::optional<SseEvent> SseReader::next(std::chrono::milliseconds timeout)
{
    // The deadline is fixed once. With a time-out of 5 s and a comment each second, the call still
    // ends after about 5 s.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        auto e = nextWithComments(left);
        if (!e || e->name != ":")
            return e;
    }
}

} // namespace ostrel::engine::test
