#include "engine/http/http_session.h"

#include "engine/events/event_stream.h"
#include "engine/http/api_error.h"
#include "engine/http/api_router.h"
#include "engine/store/account_store.h"
#include "engine/store/store.h"

#include <boost/asio/dispatch.hpp>

#include <chrono>

namespace ostrel::engine {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

HttpSession::HttpSession(net::ip::tcp::socket socket, ApiRouter &router)
    : m_stream(std::move(socket))
    , m_router(router)
{
}

void HttpSession::start()
{
    net::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->read(); });
}

void HttpSession::read()
{
    m_parser.emplace();
    m_parser->body_limit(kMaxBody);
    m_parser->header_limit(64 * 1024);
    m_stream.expires_after(std::chrono::seconds(120));
    http::async_read(m_stream, m_buffer, *m_parser,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
}

void HttpSession::onRead(beast::error_code ec)
{
    if (ec == http::error::body_limit) {
        m_drainAfterWrite = true;
        write(ApiResponse::error(413, "A requisição passa do limite de 40 MB."), false);
        return;
    }
    if (ec == http::error::header_limit) {
        write(ApiResponse::error(431, "Cabeçalhos grandes demais."), false);
        return;
    }
    if (ec) {
        if (ec != http::error::end_of_stream && ec != beast::error::timeout && ec != net::error::operation_aborted
            && ec != net::error::connection_reset && ec != net::error::eof) {
            // A malformed request gets a plain refusal before the connection closes.
            if (ec.category() == beast::error_code(http::error::bad_target).category()) {
                write(ApiResponse::error(400, "Requisição HTTP malformada."), false);
                return;
            }
        }
        close();
        return;
    }
    auto request = m_parser->release();
    const bool keepAlive = request.keep_alive();
    const std::string target(request.target());
    const std::string method(request.method_string());
    const std::string authorization(request[http::field::authorization]);
    try {
        ApiRequest api(method, target, std::move(request.body()), authorization);
        const auto &segments = api.segments();
        if (segments.size() == 2 && segments[0] == "v1" && segments[1] == "events") {
            if (method != "GET")
                throw ApiError(405, "Método não permitido neste endereço.");
            const EventsGrant grant = m_router.authorizeEvents(api);
            ApiContext &context = m_router.context();
            Store &store = context.store;
            auto stream = std::make_shared<EventStream>(
                std::move(m_stream), context.hub, grant.mailboxId, grant.sessionId, context.settings.keepAlive,
                [&store](std::int64_t session, std::int64_t mailbox) {
                    switch (AccountStore(store).linkState(session, mailbox)) {
                    case AccountStore::LinkState::Linked:
                        return EventStream::Standing::Alive;
                    case AccountStore::LinkState::SessionEnded:
                        return EventStream::Standing::Expired;
                    case AccountStore::LinkState::PasswordChanged:
                        return EventStream::Standing::MailboxPassword;
                    case AccountStore::LinkState::NotLinked:
                        break;
                    }
                    return EventStream::Standing::Gone;
                });
            stream->start();
            return;
        }
        write(m_router.handle(api), keepAlive);
    } catch (const ApiError &e) {
        write(ApiResponse::error(e.status(), e.what(), e.code()), keepAlive);
    } catch (const std::exception &) {
        write(ApiResponse::error(500, "Erro interno do servidor."), false);
    }
}

void HttpSession::write(ApiResponse response, bool keepAlive)
{
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(response.status), 11);
    res->set(http::field::server, "ostrel-engine");
    res->set(http::field::content_type, response.contentType);
    res->set(http::field::cache_control, "no-store");
    for (const auto &[name, value] : response.headers)
        res->set(name, value);
    res->body() = std::move(response.body);
    res->keep_alive(keepAlive);
    res->prepare_payload();
    m_stream.expires_after(std::chrono::seconds(120));
    http::async_write(m_stream, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
        if (!ec && self->m_drainAfterWrite) {
            self->drain();
            return;
        }
        if (ec || !res->keep_alive()) {
            self->close();
            return;
        }
        self->read();
    });
}

void HttpSession::drain()
{
    if (m_drained == 0) {
        beast::error_code ignored;
        m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
        m_stream.expires_after(std::chrono::seconds(30));
    }
    m_stream.async_read_some(net::buffer(m_drainBuffer), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        self->m_drained += n + 1;
        if (ec || self->m_drained > 2 * kMaxBody) {
            beast::error_code ignored;
            self->m_stream.socket().close(ignored);
            return;
        }
        self->drain();
    });
}

void HttpSession::close()
{
    beast::error_code ec;
    m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ec);
}

} // namespace ostrel::engine
