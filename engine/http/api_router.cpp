/*
 * Maps the method and path segments of a request to an endpoint call and turns exceptions into
 * error responses. Control runs from handle into route, which serves the auth paths first, then
 * authenticates once and passes that Session to the mail, account, send and contact calls. The
 * account therefore comes from the token, not from the path. bodyLimit and authorizeEvents stand
 * outside this path: they authenticate on their own and let ApiError reach their caller.
 */
#include "engine/http/api_router.h"

#include "engine/http/access_cache.h"
#include "engine/http/api_error.h"
#include "engine/http/auth_api.h"
#include "engine/http/mail_api.h"
#include "engine/http/send_api.h"
#include "engine/store/contact_store.h"
#include "engine/store/store.h"
#include "engine/sync/sync_manager.h"

#include <iostream>

namespace ostrel::engine {

ApiRouter::ApiRouter(ApiContext &context)
    : m_context(context)
{
}

Session ApiRouter::authenticate(const ApiRequest &request)
{
    return authenticatedSession(m_context, request);
}

// Without a "mailbox" parameter the grant is for the account's primary mailbox. A refusal leaves
// as an ApiError, 401 for the session or 403 for the mailbox, which the caller has to turn into an
// answer.
EventsGrant ApiRouter::authorizeEvents(const ApiRequest &request)
{
    const Session session = authenticate(request);
    const MailboxAccess mailbox = mailboxAccess(m_context, request, session.accountId, request.query("mailbox"));
    return {session.sessionId, mailbox.mailboxId};
}

// Decides from the path and token alone, without looking at the method or body. Login and refresh
// come before the token check because they must work without a session. Other paths under "v1"
// throw 401 without one, before a limit is given; logout is among them and gets kMaxOtherBody.
std::uint64_t ApiRouter::bodyLimit(const ApiRequest &headers)
{
    const auto &s = headers.segments();
    if (s.size() < 2 || s[0] != "v1")
        return kMaxAuthBody; // answered 404 whatever it holds
    if (s.size() == 3 && s[1] == "auth" && (s[2] == "login" || s[2] == "refresh"))
        return kMaxAuthBody;
    (void)authenticate(headers);
    if (s.size() == 2 && s[0] == "v1" && s[1] == "send")
        return kMaxSendBody;
    return kMaxOtherBody;
}

ApiResponse ApiRouter::handle(ApiRequest &request)
{
    try {
        return route(request);
    } catch (const ApiError &e) {
        // ApiError is itself a std::exception, so its handler has to come first; otherwise a 401
        // or 404 would reach the client as a 500.
        return ApiResponse::error(e.status(), e.what(), e.code(), e.retryAfter());
    } catch (const std::exception &e) {
        // The exception text goes to stderr only, and the client gets a fixed message without
        // internal details.
        std::cerr << "ostrel-engine: " << request.method() << " failed: " << e.what() << "\n";
        return ApiResponse::error(500, "Erro interno do servidor.");
    }
}

ApiResponse ApiRouter::route(ApiRequest &request)
{
    const auto &s = request.segments();
    const std::string &m = request.method();
    const std::size_t n = s.size();
    // The length test comes first because s[0] here and s[1] below are read without another check.
    if (n < 2 || s[0] != "v1")
        throw ApiError(404, "Endereço desconhecido.");
    auto methodNotAllowed = [] { return ApiError(405, "Método não permitido neste endereço."); };

    // Handled ahead of the session check so that login and refresh work without one; logout asks
    // for it itself. The method is tested before the name, so a GET on an unknown auth path
    // answers 405, not 404.
    if (s[1] == "auth" && n == 3) {
        AuthApi auth(m_context);
        if (m != "POST")
            throw methodNotAllowed();
        if (s[2] == "login")
            return auth.login(request);
        if (s[2] == "refresh")
            return auth.refresh(request);
        if (s[2] == "logout")
            return auth.logout(authenticate(request));
        throw ApiError(404, "Endereço desconhecido.");
    }

    // Everything below needs a session, so an unknown path such as "/v1/foo" answers 401 without
    // one and 404 with one.
    const Session session = authenticate(request);
    AccountStore accounts(m_context.store);
    MailApi mail(m_context);

    if (s[1] == "me") {
        if (n == 2) {
            if (m != "GET")
                throw methodNotAllowed();
            return ApiResponse::json(accounts.account(session.accountId));
        }
        // The branch for n == 2 has already returned or thrown, so n is at least 3 and s[2]
        // exists.
        if (s[2] == "spaces" && n == 3) {
            if (m != "POST")
                throw methodNotAllowed();
            return ApiResponse::json(accounts.createSpace(session.accountId, request.jsonBody()));
        }
        if (s[2] == "spaces" && n == 4) {
            if (m == "PATCH")
                return ApiResponse::json(accounts.updateSpace(session.accountId, s[3], request.jsonBody()));
            if (m == "DELETE")
                return ApiResponse::json(accounts.deleteSpace(session.accountId, s[3]));
            throw methodNotAllowed();
        }
        if (s[2] == "mailboxes" && n == 3) {
            if (m != "POST")
                throw methodNotAllowed();
            // The sync pointer may be null, where the engine runs without providers, and is passed
            // on as it is.
            return ApiResponse::json(
                accounts.linkMailbox(session.accountId, request.jsonBody(), m_context.throttle, request.client(), m_context.sync));
        }
        if (s[2] == "mailboxes" && n == 4) {
            if (m == "PATCH")
                return ApiResponse::json(accounts.updateMailbox(session.accountId, s[3], request.jsonBody(), m_context.throttle,
                                                                  request.client(), m_context.sync));
            if (m == "DELETE")
                return ApiResponse::json(accounts.unlinkMailbox(session.accountId, s[3], m_context.sync));
            throw methodNotAllowed();
        }
        if (s[2] == "tabs" && n == 3) {
            if (m == "GET")
                return mail.tabs(request, session);
            if (m == "PUT")
                return mail.saveTabs(request, session);
            throw methodNotAllowed();
        }
        if (s[2] == "rules" && n == 3) {
            if (m != "PUT")
                throw methodNotAllowed();
            return mail.rules(request, session);
        }
        if (s[2] == "images" && n == 3) {
            if (m != "PUT")
                throw methodNotAllowed();
            return mail.images(request, session);
        }
        throw ApiError(404, "Endereço desconhecido.");
    }

    if (s[1] == "folders") {
        if (n == 2) {
            if (m != "GET")
                throw methodNotAllowed();
            return mail.folders(request, session);
        }
        // n must be tested before s[3] is read. Segments are already decoded, so a folder name may
        // itself contain a slash that was sent as "%2F".
        if (n >= 4 && s[3] == "messages") {
            const std::string &folder = s[2];
            if (n == 4) {
                if (m != "GET")
                    throw methodNotAllowed();
                return mail.messages(request, session, folder);
            }
            // Must stand before the message branch, which takes any fifth segment as a message id.
            // Only POST matches here: a GET on the same path goes on and asks for a message called
            // "actions".
            if (n == 5 && s[4] == "actions" && m == "POST")
                return mail.actions(request, session, folder);
            if (n == 5) {
                if (m != "GET")
                    throw methodNotAllowed();
                return mail.message(request, session, folder, s[4]);
            }
            // "/v1/folders/inbox/messages/12/attachments/0" has 7 segments, with the message in
            // s[4] and the attachment in s[6]. With 6 segments, the attachment missing, the
            // request falls to the 404 below.
            if (n == 7 && s[5] == "attachments") {
                if (m != "GET")
                    throw methodNotAllowed();
                return mail.attachment(request, session, folder, s[4], s[6]);
            }
        }
        throw ApiError(404, "Endereço desconhecido.");
    }

    if (s[1] == "send" && n == 2) {
        if (m != "POST")
            throw methodNotAllowed();
        return SendApi(m_context).send(request, session);
    }

    if (s[1] == "contacts" && n == 2) {
        if (m != "GET")
            throw methodNotAllowed();
        // A limit of 0 or 201 is refused with 400, not clamped, and a missing one means 20. A
        // missing "q" searches with empty text.
        const int limit = request.intQuery("limit", 20, 1, 200);
        return ApiResponse::json(ContactStore(m_context.store).search(session.accountId, request.query("q").value_or(""), limit));
    }

    // Known names with the wrong number of segments end here too, such as "/v1/send/x".
    throw ApiError(404, "Endereço desconhecido.");
}

} // namespace ostrel::engine
