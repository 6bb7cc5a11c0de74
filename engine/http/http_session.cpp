/*
 * Drives one HTTP/1.1 connection as a chain of asynchronous steps: optional TLS handshake,
 * headers, checks, body, endpoint, response, then the next request. The callbacks hold a
 * shared_ptr to the session, so it lives while an operation is pending and is destroyed once a
 * path ends without starting another. The connection's place in the shared budget goes back in the
 * destructor, unless an events stream has taken it over. Endpoints run on the work executor, and
 * their response is posted back to the stream's executor, so the socket is used from one place at
 * a time.
 */
#include "engine/http/http_session.h"

#include "engine/events/event_hub.h"
#include "engine/events/event_stream.h"
#include "engine/http/api_error.h"
#include "engine/http/api_router.h"
#include "engine/http/connection_budget.h"
#include "engine/store/account_store.h"
#include "engine/store/store.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace ostrel::engine {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

HttpSession::HttpSession(ServerStream stream, std::string address, ApiRouter &router,
                         std::shared_ptr<ConnectionBudget> budget, net::any_io_executor work)
    : m_stream(std::move(stream))
    , m_router(router)
    , m_address(std::move(address))
    , m_budget(std::move(budget))
    , m_work(std::move(work))
{
}

HttpSession::~HttpSession()
{
    // Bytes are still reserved here when the session dies with a body half read, for instance when
    // the io_context is torn down.
    releaseBody();
    // After a hand-over the events stream gives the place back itself; closing it here too would
    // count this connection out twice.
    if (!m_handedOver)
        m_budget->close(m_address);
}

void HttpSession::start()
{
    // The caller may be on another thread, so the first use of the stream moves to its own
    // executor. shared_from_this() needs the session to be owned by a shared_ptr already.
    net::dispatch(m_stream.get_executor(), [self = shared_from_this()] {
        if (self->m_stream.isTls())
            self->handshake();
        else
            self->read();
    });
}

void HttpSession::handshake()
{
    // The handshake counts as part of the first request's headers.
    m_stream.expires_after(kHeaderDeadline);
    m_stream.tls().async_handshake(net::ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
        if (ec) {
            self->close();
            return;
        }
        self->read();
    });
}

void HttpSession::read()
{
    // Bytes left in the buffer already belong to a pipelined request, so waiting on the socket
    // could stall it. A first request skips the idle wait too: a client that connects and stays
    // silent is dropped after 10 seconds, not 120.
    if (m_buffer.size() > 0 || !m_servedOne) {
        readHeader();
        return;
    }
    // Between requests a kept-alive connection may idle for a while; once a request starts,
    // its headers must arrive within the header deadline.
    m_stream.expires_after(kIdleBetweenRequests);
    m_stream.async_read_some(m_buffer.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        if (ec) {
            self->close();
            return;
        }
        // The bytes read while idle stay in m_buffer, where the header parser takes them up before
        // it reads more from the socket.
        self->m_buffer.commit(n);
        self->readHeader();
    });
}

void HttpSession::readHeader()
{
    // A parser handles one message only, so each request gets a fresh one. This also drops what
    // the previous request left in it.
    m_parser.emplace();
    // The largest body any route takes; the route's own limit is set once the headers are in.
    m_parser->body_limit(ApiRouter::kMaxSendBody);
    m_parser->header_limit(kMaxHeader);
    // Starts the clock for the request's total deadline in readBody(). Idle time before the
    // request is not counted.
    m_requestStarted = std::chrono::steady_clock::now();
    m_stream.expires_after(kHeaderDeadline);
    http::async_read_header(m_stream, m_buffer, *m_parser,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
}

std::optional<ApiResponse> HttpSession::readFailure(beast::error_code ec) const
{
    // The specific errors must be tested before the category check below: the limits and
    // end_of_stream belong to the same HTTP category and would otherwise be answered as a
    // malformed request.
    if (ec == http::error::body_limit)
        return ApiResponse::error(413, "A requisição passa do limite de tamanho deste endereço.");
    if (ec == http::error::header_limit)
        return ApiResponse::error(431, "Cabeçalhos grandes demais.");
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted
        || ec == net::error::connection_reset || ec == net::error::eof)
        return std::nullopt;
    // A malformed request gets a plain refusal before the connection closes.
    if (ec.category() == beast::error_code(http::error::bad_target).category())
        return ApiResponse::error(400, "Requisição HTTP malformada.");
    // Failures from the socket or TLS layer leave nobody to answer.
    return std::nullopt;
}

std::optional<ApiResponse> HttpSession::crossSiteRefusal(bool hasBody) const
{
    const auto &head = m_parser->get();
    const EngineSettings &settings = m_router.context().settings;
    const auto lower = [](beast::string_view text) {
        std::string out(text.data(), text.size());
        for (char &c : out)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    // The Host a browser sends names the site it thinks it talks to: a page of another site
    // whose name now resolves here (DNS rebinding) still sends its own name.
    std::string host = lower(head[http::field::host]);
    // An IPv6 host has colons of its own, so the brackets mark its end: in "[::1]:8080" the
    // bracket is at 4 and substr(1, 3) gives "::1". A missing bracket gives an empty host, which
    // is refused.
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        host = close == std::string::npos ? std::string() : host.substr(1, close - 1);
    } else if (const auto colon = host.rfind(':'); colon != std::string::npos) {
        // Drops the port: "localhost:8080" becomes "localhost". The allowed hosts must therefore
        // be listed in lower case and without a port.
        host.resize(colon);
    }
    if (host.empty() || std::find(settings.allowedHosts.begin(), settings.allowedHosts.end(), host) == settings.allowedHosts.end())
        return ApiResponse::error(421, "Este servidor não atende por este nome (cabeçalho Host).");
    // A web page's request carries its Origin; only the pages allowed may call the API.
    const auto origin = head.find(http::field::origin);
    // A request without an Origin passes, as programs other than browsers seldom send one. The
    // whole value is compared in lower case, scheme and port included.
    if (origin != head.end()
        && std::find(settings.allowedOrigins.begin(), settings.allowedOrigins.end(), lower(origin->value()))
            == settings.allowedOrigins.end())
        return ApiResponse::error(403, "Requisições desta origem não são aceitas.");
    // A form or a "no-cors" request of a page can only send text/plain, form or multipart
    // bodies: demanding JSON shuts them out.
    if (hasBody) {
        // Parameters do not matter: "Application/JSON ; charset=utf-8" is lowered, cut at the
        // semicolon and stripped of the space before it. A missing header gives an empty type and
        // is refused.
        std::string type = lower(head[http::field::content_type]);
        type = type.substr(0, type.find(';'));
        while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
            type.pop_back();
        if (type != "application/json")
            return ApiResponse::error(415, "O corpo da requisição deve ser JSON (Content-Type: application/json).");
    }
    return std::nullopt;
}

// The checks run from cheap to costly, and the budget is touched last, so the earlier refusals
// have nothing to give back.
void HttpSession::onHeader(beast::error_code ec)
{
    if (ec) {
        if (auto refusal = readFailure(ec))
            refuse(std::move(*refusal), ec == http::error::body_limit ? kMaxDrain : 0);
        else
            close();
        return;
    }
    const auto &head = m_parser->get();
    const bool chunked = m_parser->chunked();
    const auto length = m_parser->content_length();
    // A chunked body declares no length, so it counts as a body even if it turns out empty.
    // "Content-Length: 0" counts as none.
    const bool hasBody = chunked || (length && *length > 0);
    if (auto refusal = crossSiteRefusal(hasBody)) {
        refuse(std::move(*refusal), hasBody ? 64 * 1024 : 0);
        return;
    }
    if (!hasBody) {
        handle();
        return;
    }
    // Route and token before a single body byte is read: nobody may make the service hold
    // megabytes without being signed in.
    try {
        const ApiRequest headOnly(std::string(head.method_string()), std::string(head.target()), std::string(),
                                  std::string(head[http::field::authorization]));
        m_bodyLimit = m_router.bodyLimit(headOnly);
    } catch (const ApiError &e) {
        refuse(ApiResponse::error(e.status(), e.what(), e.code(), e.retryAfter()), 64 * 1024);
        return;
    } catch (const std::exception &) {
        refuse(ApiResponse::error(500, "Erro interno do servidor."), 0);
        return;
    }
    // Only a declared length can be refused here. A chunked body that grows too large is stopped
    // by the parser's limit while it is read, and onRead() answers it.
    if (length && *length > m_bodyLimit) {
        refuse(ApiResponse::error(413, "A requisição passa do limite de tamanho deste endereço."), kMaxDrain);
        return;
    }
    // The reservation must cover the worst case: with a route limit of 1 MB, a declared length of
    // 2000 reserves 2000 bytes, while a chunked body reserves the whole 1 MB.
    const std::uint64_t expected = length ? *length : m_bodyLimit;
    if (!m_budget->reserve(expected)) {
        ApiResponse busy = ApiResponse::error(503, "O servidor está ocupado. Tente de novo em instantes.");
        busy.headers.emplace_back("Retry-After", "2");
        refuse(std::move(busy), 64 * 1024);
        return;
    }
    // Recorded only once the budget has agreed, so that releaseBody() returns exactly what was
    // taken.
    m_reserved = expected;
    m_parser->body_limit(m_bodyLimit);
    readBody();
}

void HttpSession::readBody()
{
    // A body must keep arriving: each read that brings something renews the deadline, up to
    // the request's total deadline.
    const auto deadline = m_router.context().settings.requestDeadline;
    const auto total = m_bodyLimit > ApiRouter::kMaxOtherBody ? deadline * 10 : deadline;
    // The earlier deadline wins. With a total of 60 seconds and a request begun 50 seconds ago,
    // the idle limit would allow 30 more but only 10 are left.
    m_stream.expires_at(std::min(std::chrono::steady_clock::now() + kBodyIdle, m_requestStarted + total));
    // Reads one piece at a time instead of the whole body, so that control comes back here to
    // renew the deadline.
    http::async_read_some(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) {
            self->onRead(ec);
            return;
        }
        if (self->m_parser->is_done())
            self->handle();
        else
            self->readBody();
    });
}

void HttpSession::onRead(beast::error_code ec)
{
    releaseBody();
    if (auto refusal = readFailure(ec))
        refuse(std::move(*refusal), ec == http::error::body_limit ? kMaxDrain : 0);
    else
        close();
}

void HttpSession::handle()
{
    // The budget covers bodies while they are being read, so the reservation ends before the
    // endpoint runs.
    releaseBody();
    m_servedOne = true;
    // Moves the message out of the parser, which must not be used again until readHeader()
    // replaces it.
    auto request = m_parser->release();
    const bool keepAlive = request.keep_alive();
    const std::string target(request.target());
    const std::string method(request.method_string());
    const std::string authorization(request[http::field::authorization]);
    try {
        ApiRequest api(method, target, std::move(request.body()), authorization);
        api.setClient(m_address);
        const auto &segments = api.segments();
        // The events route is caught before the router because it takes over the socket instead of
        // returning one response.
        if (segments.size() == 2 && segments[0] == "v1" && segments[1] == "events") {
            if (method != "GET")
                throw ApiError(405, "Método não permitido neste endereço.");
            // Authorised before a stream is counted, so a refused request leaves no count behind.
            const EventsGrant grant = m_router.authorizeEvents(api);
            ApiContext &context = m_router.context();
            if (!context.hub.reserveSessionStream(grant.sessionId))
                throw ApiError(429, "Há fluxos de eventos demais abertos nesta sessão. Feche algum e tente de novo.");
            // The stream keeps this connection's place in the budget and its session's count
            // until it closes.
            std::shared_ptr<void> place(nullptr, [budget = m_budget, address = m_address, hub = &context.hub,
                                                  session = grant.sessionId](void *) {
                // A shared_ptr runs its deleter even for a null pointer, so both counts are given
                // back when the last copy of `place` goes.
                hub->releaseSessionStream(session);
                budget->close(address);
            });
            // Set as soon as `place` exists: from here its deleter closes the budget entry, even
            // if building the stream throws.
            m_handedOver = true;
            // The callback below keeps a reference to the store, so the store must outlive the
            // stream.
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
            stream->holdUntilClosed(std::move(place));
            stream->start();
            return;
        }
        // No read is started while the endpoint runs, so pipelined requests are answered one by
        // one, in order.
        net::post(m_work, [self = shared_from_this(), api = std::move(api), keepAlive]() mutable {
            ApiResponse response = self->m_router.handle(api); // answers every failure itself
            net::post(self->m_stream.get_executor(), [self, response = std::move(response), keepAlive]() mutable {
                self->write(std::move(response), keepAlive);
            });
        });
    } catch (const ApiError &e) {
        write(ApiResponse::error(e.status(), e.what(), e.code(), e.retryAfter()), keepAlive);
    } catch (const std::exception &) {
        // An unexpected failure closes the connection whatever the client asked, while an ApiError
        // keeps it usable.
        write(ApiResponse::error(500, "Erro interno do servidor."), false);
    }
}

// The connection never survives a refusal: body bytes left unread would be taken for the next
// request. A drainLimit of 0 closes right after the response.
void HttpSession::refuse(ApiResponse response, std::uint64_t drainLimit)
{
    m_drainAfterWrite = drainLimit > 0;
    m_drainLimit = drainLimit;
    write(std::move(response), false);
}

void HttpSession::releaseBody()
{
    // Zeroing the count makes a repeated call harmless, since the destructor calls this again
    // after a normal request.
    if (m_reserved > 0) {
        m_budget->release(m_reserved);
        m_reserved = 0;
    }
}

void HttpSession::write(ApiResponse response, bool keepAlive)
{
    // async_write only refers to the response, so the callback holds it until the write ends. The
    // 11 stands for HTTP/1.1.
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(response.status), 11);
    res->set(http::field::server, "ostrel-engine");
    res->set(http::field::content_type, response.contentType);
    res->set(http::field::cache_control, "no-store");
    // set() replaces a field of the same name, so an endpoint's header overrides the defaults
    // above.
    for (const auto &[name, value] : response.headers)
        res->set(name, value);
    res->body() = std::move(response.body);
    res->keep_alive(keepAlive);
    // Derives Content-Length from the body, so it must follow the body assignment.
    res->prepare_payload();
    m_stream.expires_after(kIdleBetweenRequests);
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
    // True on the first round only, so the 30 seconds cover the whole drain and are not renewed by
    // a slow trickle.
    if (m_drained == 0) {
        beast::error_code ignored;
        m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
        m_stream.expires_after(kBodyIdle);
    }
    m_stream.async_read_some(net::buffer(m_drainBuffer), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        // The extra 1 keeps the count above zero even after an empty read. With a limit of 65536,
        // two reads of 40000 bytes count 40001 and then 80002, and the second one closes the
        // socket.
        self->m_drained += n + 1;
        if (ec || self->m_drained > self->m_drainLimit) {
            beast::error_code ignored;
            self->m_stream.socket().close(ignored);
            return;
        }
        self->drain();
    });
}

void HttpSession::close()
{
    // Only the sending side is shut here; the descriptor is freed when the last callback lets go
    // of the session. The error is ignored because the client may already have gone.
    beast::error_code ec;
    m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ec);
}

} // namespace ostrel::engine
