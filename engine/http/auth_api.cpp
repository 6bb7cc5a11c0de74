/*
 * Exchanges a password or a refresh token for a new token pair, and ends sessions. login()
 * registers the attempt with the shared throttle before the password is checked and settles it
 * afterwards: taken back when the check could not run, reported as succeeded when it passed, left
 * standing otherwise. Sessions ended by logout or by a reused refresh token are reported to the
 * event hub too.
 */
#include "engine/http/auth_api.h"

#include "engine/auth/login_throttle.h"
#include "engine/events/event_hub.h"
#include "engine/http/api_error.h"
#include "engine/http/field_syntax.h"
#include "engine/store/store.h"

#include <algorithm>

namespace ostrel::engine {

AuthApi::AuthApi(ApiContext &context)
    : m_context(context)
{
}

ApiResponse AuthApi::login(const ApiRequest &request)
{
    const nlohmann::json body = request.jsonBody();
    // Each contains() must precede its [], because body is const and the const operator[] is
    // undefined for a missing key.
    if (!body.contains("email") || !body["email"].is_string() || !body.contains("password")
        || !body["password"].is_string())
        throw ApiError(400, "Informe \"email\" e \"password\" como texto.");
    std::string email = body["email"].get<std::string>();
    email.erase(0, email.find_first_not_of(" \t\r\n"));
    email.erase(email.find_last_not_of(" \t\r\n") + 1);
    std::transform(email.begin(), email.end(), email.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // No account has a longer address; the throttle keeps its keys small.
    if (email.size() > FieldSyntax::kMaxAddress)
        throw ApiError(400, "Endereço longo demais.");
    const auto keys = LoginThrottle::keysFor(email, request.client());
    // A positive result is the wait in seconds, and the request ends before any password work.
    // With 30, the client gets 429, the number in the message and "Retry-After: 30".
    if (const long long wait = m_context.throttle.begin(keys); wait > 0) {
        ApiResponse r = ApiResponse::error(
            429, "Muitas tentativas de entrada com este e-mail. Aguarde " + std::to_string(wait)
                     + " segundos e tente de novo.");
        r.headers.emplace_back("Retry-After", std::to_string(wait));
        return r;
    }
    AccountStore accounts(m_context.store);
    std::optional<std::int64_t> account;
    try {
        account = accounts.checkPassword(email, body["password"].get<std::string>());
    } catch (const ApiError &e) {
        if (e.status() == 503)
            m_context.throttle.takeBack(keys); // not checked: not a guess
        throw;
    }
    // One message for every failed check, so the answer does not tell whether the address exists.
    if (!account)
        throw ApiError(401, "E-mail ou senha incorretos.");
    // Reported before openSession(), so a failure while issuing tokens does not leave a correct
    // password counted as a guess.
    m_context.throttle.succeeded(keys);
    const IssuedTokens tokens = accounts.openSession(*account, m_context.settings.accessTtlSeconds);
    return ApiResponse::json({{"access_token", tokens.accessToken},
                              {"refresh_token", tokens.refreshToken},
                              {"email", tokens.email},
                              {"token_type", "Bearer"},
                              {"expires_in", m_context.settings.accessTtlSeconds}});
}

ApiResponse AuthApi::refresh(const ApiRequest &request)
{
    const nlohmann::json body = request.jsonBody();
    // A missing or null token counts as a finished session (401); a value of another type is a
    // malformed request (400).
    if (!body.contains("refresh_token") || body["refresh_token"].is_null())
        throw ApiError(401, "Sua sessão terminou. Entre de novo.");
    if (!body["refresh_token"].is_string())
        throw ApiError(400, "\"refresh_token\" deve ser texto.");
    // The refresh token is replaced on every refresh; the old one, used again, ends the session.
    IssuedTokens tokens;
    try {
        tokens = AccountStore(m_context.store).refresh(body["refresh_token"].get<std::string>(),
                                                       m_context.settings.accessTtlSeconds);
    } catch (const RefreshTokenReused &e) {
        m_context.hub.endSession(e.sessionId());
        throw;
    }
    return ApiResponse::json({{"access_token", tokens.accessToken},
                              {"refresh_token", tokens.refreshToken},
                              {"email", tokens.email},
                              {"token_type", "Bearer"},
                              {"expires_in", m_context.settings.accessTtlSeconds}});
}

ApiResponse AuthApi::logout(const Session &session)
{
    // Revoked before the hub is told: in the reverse order, a new events grant could still be
    // authorized between the two calls.
    AccountStore(m_context.store).revoke(session.sessionId);
    m_context.hub.endSession(session.sessionId);
    return ApiResponse::json(nlohmann::json::object());
}

} // namespace ostrel::engine
