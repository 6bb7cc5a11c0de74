/*
 * Holds either a Beast TCP stream or a TLS stream over one, fixed by the constructor used, in a
 * single variant. Reads and writes visit the variant, so on a TLS connection they pass through
 * encryption. Timeouts, the socket and the executor are taken from the TCP layer, which both
 * alternatives have at the bottom.
 */
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <utility>
#include <variant>

namespace ostrel::engine {

// A client connection, plain or TLS, as one stream type: sessions and event streams read and
// write it without knowing which. Deadlines are set on the TCP layer below (tcp()).
class ServerStream
{
public:
    using Plain = boost::beast::tcp_stream;
    using Tls = boost::beast::ssl_stream<boost::beast::tcp_stream>;
    using executor_type = boost::asio::any_io_executor;

    explicit ServerStream(Plain plain)
        : m_stream(std::in_place_type<Plain>, std::move(plain))
    {
    }
    ServerStream(Plain plain, boost::asio::ssl::context &tls)
        : m_stream(std::in_place_type<Tls>, std::move(plain), tls)
    {
    }

    [[nodiscard]] bool isTls() const { return std::holds_alternative<Tls>(m_stream); }
    // Requires a TLS connection: std::get throws std::bad_variant_access on a plain one, so test
    // isTls() first.
    [[nodiscard]] Tls &tls() { return std::get<Tls>(m_stream); }
    [[nodiscard]] Plain &tcp()
    {
        // For Plain the lowest layer is the stream itself, for Tls the tcp_stream inside it, so
        // both branches return the same reference type.
        return std::visit([](auto &s) -> Plain & { return boost::beast::get_lowest_layer(s); }, m_stream);
    }
    [[nodiscard]] boost::asio::ip::tcp::socket &socket() { return tcp().socket(); }
    [[nodiscard]] executor_type get_executor() { return tcp().get_executor(); }

    void expires_after(std::chrono::steady_clock::duration d) { tcp().expires_after(d); }
    void expires_at(std::chrono::steady_clock::time_point t) { tcp().expires_at(t); }
    void expires_never() { tcp().expires_never(); }

    template <class MutableBuffers, class Handler>
    void async_read_some(const MutableBuffers &buffers, Handler &&handler)
    {
        // Exactly one alternative is visited, so the handler is forwarded once. Nothing is
        // returned: the outcome reaches the caller only through the handler.
        std::visit([&](auto &s) { s.async_read_some(buffers, std::forward<Handler>(handler)); }, m_stream);
    }
    template <class ConstBuffers, class Handler>
    void async_write_some(const ConstBuffers &buffers, Handler &&handler)
    {
        std::visit([&](auto &s) { s.async_write_some(buffers, std::forward<Handler>(handler)); }, m_stream);
    }

private:
    std::variant<Plain, Tls> m_stream;
};

} // namespace ostrel::engine
