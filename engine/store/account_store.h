#pragma once

#include "engine/http/api_error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::engine {

class Store;
class LoginThrottle;

struct Session
{
    std::int64_t sessionId = 0;
    std::int64_t accountId = 0;
    std::string email;
};

struct IssuedTokens
{
    std::string accessToken;
    std::string refreshToken;
    std::string email;
};

// Mailboxes on a provider's servers: their server checks a password instead of a stored hash.
class RemoteMailboxes
{
public:
    virtual ~RemoteMailboxes() = default;
    // The mailbox at this address once its server accepted the password, or none when the
    // address lives in the engine. Throws ApiError (403 refused, 502 unreachable, 422 provider).
    virtual std::optional<std::int64_t> link(const std::string &provider, const std::string &email,
                                             const std::string &password) = 0;
    // False for a mailbox the engine holds. Throws ApiError like link().
    virtual bool updatePassword(std::int64_t mailboxId, const std::string &password) = 0;
    // The account no longer links it.
    virtual void unlinked(std::int64_t mailboxId) = 0;
};

struct MailboxAccess
{
    std::int64_t mailboxId = 0;
    std::string email;
};

// A refresh token presented again after it was replaced: its session has been ended.
class RefreshTokenReused : public ApiError
{
public:
    explicit RefreshTokenReused(std::int64_t sessionId)
        : ApiError(401, "Sua sessão foi encerrada por segurança: o acesso dela foi usado em outro lugar. Entre de novo.")
        , m_sessionId(sessionId)
    {
    }
    [[nodiscard]] std::int64_t sessionId() const { return m_sessionId; }

private:
    std::int64_t m_sessionId;
};

// Accounts, their sessions, spaces and linked mailboxes. Password checks (Argon2id, slow) run
// outside the store's lock.
class AccountStore
{
public:
    explicit AccountStore(Store &store);

    static constexpr std::int64_t kRefreshLifetime = 30LL * 24 * 3600;

    // Command-line setup. Throw ApiError when the address is taken or malformed.
    std::int64_t createAccount(const std::string &email, const std::string &password);
    std::int64_t createMailbox(const std::string &email, const std::string &password);
    // Links an existing mailbox without asking for its password (setup and demo data only).
    void linkDirect(std::int64_t accountId, std::int64_t mailboxId, std::int64_t spaceId);
    std::int64_t createSpaceRow(std::int64_t accountId, const std::string &name, const std::string &color,
                                const std::string &icon, const nlohmann::json &notify);
    [[nodiscard]] std::optional<std::int64_t> accountId(const std::string &email);

    // Sessions.
    [[nodiscard]] std::optional<std::int64_t> checkPassword(const std::string &email, const std::string &password);
    IssuedTokens openSession(std::int64_t accountId, std::int64_t accessTtl);
    // Replaces the refresh token and issues an access token. Throws ApiError 401 for an unknown,
    // revoked or expired refresh token, and RefreshTokenReused (a 401) after ending the session
    // when the token is one this session already replaced.
    IssuedTokens refresh(const std::string &refreshToken, std::int64_t accessTtl);
    // `validUntil`, when given, gets the second from which the answer no longer holds by time
    // alone (the token's or the session's end, whichever comes first).
    [[nodiscard]] std::optional<Session> authorize(const std::string &accessToken, std::int64_t *validUntil = nullptr);
    void revoke(std::int64_t sessionId);
    [[nodiscard]] bool sessionAlive(std::int64_t sessionId);
    enum class LinkState { Linked, SessionEnded, PasswordChanged, NotLinked };
    // Whether an events stream of this session on this mailbox may go on.
    [[nodiscard]] LinkState linkState(std::int64_t sessionId, std::int64_t mailboxId);
    // Sets a mailbox's password; accounts that linked it must give the new one (setup command).
    // For an account's primary mailbox the account's sign-in password changes with it and the
    // account's sessions are revoked. Returns the revoked sessions.
    std::vector<std::int64_t> setMailboxPassword(const std::string &email, const std::string &password);

    // The account as the client reads it.
    [[nodiscard]] nlohmann::json account(std::int64_t accountId);

    nlohmann::json createSpace(std::int64_t accountId, const nlohmann::json &body);
    nlohmann::json updateSpace(std::int64_t accountId, const std::string &spaceId, const nlohmann::json &body);
    nlohmann::json deleteSpace(std::int64_t accountId, const std::string &spaceId);
    // Both check a mailbox password through the login throttle (429 with Retry-After).
    // `client`: the address of the client asking (keys the throttle with the mailbox's).
    nlohmann::json linkMailbox(std::int64_t accountId, const nlohmann::json &body, LoginThrottle &throttle,
                               const std::string &client = {}, RemoteMailboxes *remote = nullptr);
    nlohmann::json updateMailbox(std::int64_t accountId, const std::string &email, const nlohmann::json &body,
                                 LoginThrottle &throttle, const std::string &client = {},
                                 RemoteMailboxes *remote = nullptr);
    nlohmann::json unlinkMailbox(std::int64_t accountId, const std::string &email, RemoteMailboxes *remote = nullptr);

    // The mailbox a request means: the selector when given (it must be linked to the account),
    // else the account's primary mailbox. Throws ApiError 403/404, or 403 "mailbox_password"
    // when the mailbox's password changed since it was linked.
    MailboxAccess mailbox(std::int64_t accountId, const std::optional<std::string> &selector);

private:
    std::int64_t spaceRowId(std::int64_t accountId, const std::string &publicId);
    // Under the store's lock: 409 when the account already links the mailbox.
    void refuseLinkedTwice(std::int64_t accountId, std::int64_t mailboxId);
    Store &m_store;
};

} // namespace ostrel::engine
