// HTTPS with `serve --tls-cert/--tls-key`, and no plain HTTP beyond loopback.
#include "support/engine_process.h"
#include "support/http_client.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <nlohmann/json.hpp>

using namespace ostrel::engine::test;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Both ends use this directory: the engine is started with its cert.pem and key.pem, and the
// clients load the same cert.pem as their trust anchor.
const std::string kTlsDir = std::string(ENGINE_TEST_DATA_DIR) + "/tls";

// One request over TLS, the server's certificate checked against the test certificate.
http::response<http::string_body> overTls(unsigned short port, http::verb verb, const std::string &target,
                                          const std::string &body = {})
{
    // Never run: every call below is synchronous and throws on failure, so a failed connect,
    // handshake or read ends the calling test.
    net::io_context ioc;
    net::ssl::context ctx(net::ssl::context::tls_client);
    // No system roots are loaded, so a server presenting a certificate that does not chain to this
    // one fails the handshake.
    ctx.load_verify_file(kTlsDir + "/cert.pem");
    ctx.set_verify_mode(net::ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
    // For an IP literal this matches the certificate's IP address entries, not its DNS names, so
    // cert.pem must list 127.0.0.1. It has to be set before the handshake, which runs it.
    stream.set_verify_callback(net::ssl::host_name_verification("127.0.0.1"));
    beast::get_lowest_layer(stream).connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    stream.handshake(net::ssl::stream_base::client);
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    if (!body.empty()) {
        req.set(http::field::content_type, "application/json");
        req.body() = body;
    }
    // Comes after the body is set, because it derives Content-Length from it.
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    return res;
}

} // namespace

TEST(Tls, ServesTheApiOverHttpsOnly)
{
    EngineProcess engine;
    engine.addAccount("ana@ostrel.test", "senha-da-ana");
    engine.start({"--tls-cert", kTlsDir + "/cert.pem", "--tls-key", kTlsDir + "/key.pem"});

    const auto anonymous = overTls(engine.port(), http::verb::get, "/v1/folders");
    // A 401 already proves the encrypted path works: the handshake passed and the API answered a
    // request without a token.
    EXPECT_EQ(anonymous.result_int(), 401u);
    const auto login = overTls(engine.port(), http::verb::post, "/v1/auth/login",
                               R"({"email":"ana@ostrel.test","password":"senha-da-ana"})");
    // Fatal, since the body is parsed next and its access_token is needed for the event stream.
    ASSERT_EQ(login.result_int(), 200u) << login.body();
    EXPECT_EQ(nlohmann::json::parse(login.body())["email"], "ana@ostrel.test");

    // An event stream over TLS opens and says so.
    {
        // Built by hand because overTls returns only after a complete response, while this test
        // needs just the start of a stream.
        net::io_context ioc;
        net::ssl::context ctx(net::ssl::context::tls_client);
        ctx.load_verify_file(kTlsDir + "/cert.pem");
        ctx.set_verify_mode(net::ssl::verify_peer);
        beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
        beast::get_lowest_layer(stream).connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), engine.port()));
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(10));
        stream.handshake(net::ssl::stream_base::client);
        const std::string token = nlohmann::json::parse(login.body())["access_token"];
        const std::string head = "GET /v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n\r\n";
        net::write(stream, net::buffer(head));
        std::string got;
        char buf[512];
        // The marker may be split between two reads, so the search covers everything received so
        // far. A read error ends the loop, and the checks below then print what had arrived.
        while (got.find(": open") == std::string::npos) {
            beast::error_code ec;
            const std::size_t n = stream.read_some(net::buffer(buf), ec);
            if (ec)
                break;
            got.append(buf, n);
        }
        EXPECT_TRUE(got.starts_with("HTTP/1.1 200")) << got;
        EXPECT_NE(got.find(": open"), std::string::npos) << got;
    }

    // Plain HTTP on the same port gets no answer.
    EXPECT_THROW((void)HttpClient(engine.port()).get("/v1/folders"), std::exception);
}

TEST(Tls, PlainHttpBeyondLoopbackIsRefused)
{
    EngineProcess engine;
    std::string output;
    // Listening on all interfaces without TLS options exits with 2, and the message names the
    // missing option.
    EXPECT_EQ(EngineProcess::run(engine.serveArgs({"--listen", "0.0.0.0:0"}), &output), 2);
    EXPECT_NE(output.find("--tls-cert"), std::string::npos) << output;
    // A certificate without its key is also a 2, even with no --listen given here.
    EXPECT_EQ(EngineProcess::run(engine.serveArgs({"--tls-cert", kTlsDir + "/cert.pem"}), &output), 2);
    // Here the options are complete and the address is loopback, so only the missing certificate
    // file can stop the start: exit code 1 instead of 2.
    EXPECT_EQ(EngineProcess::run(engine.serveArgs({"--listen", "127.0.0.1:0", "--tls-cert", kTlsDir + "/missing.pem",
                                                    "--tls-key", kTlsDir + "/key.pem"}),
                                 &output),
              1);
    EXPECT_NE(output.find("TLS"), std::string::npos) << output;
}
