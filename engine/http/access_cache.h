#pragma once

#include "engine/store/account_store.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace ostrel::engine {

class ApiRequest;
struct ApiContext;

// Who a token belongs to and which mailbox an account's request names, as the store answered
// at one generation (Store::generation()), for a store where each check is a round trip to a
// database server: a request then costs one read of the change counter instead of three. Any
// change to the database (a session ended, a mailbox unlinked or its password changed) makes
// every entry stale, as in PageCache; time alone ends a session too, so that is checked on
// every hit. Only successful checks are kept. Bounded: it starts over when full.
class AccessCache
{
public:
    explicit AccessCache(std::size_t maxEntries = 20000);

    // The session of a token (by its digest) at this generation, if kept and not run out at `now`.
    [[nodiscard]] std::optional<Session> session(const std::string &tokenDigest, std::uint64_t generation,
                                                 std::int64_t now);
    // Keeps a session read at `generation` (taken before the read), valid until `validUntil`.
    void keepSession(const std::string &tokenDigest, std::uint64_t generation, const Session &session,
                     std::int64_t validUntil);

    // The mailbox an account's selector (none: its primary mailbox) names, at this generation.
    [[nodiscard]] std::optional<MailboxAccess> mailbox(std::int64_t accountId, const std::optional<std::string> &selector,
                                                       std::uint64_t generation);
    void keepMailbox(std::int64_t accountId, const std::optional<std::string> &selector, std::uint64_t generation,
                     const MailboxAccess &access);

private:
    // Whether `generation` is the one kept; a newer one empties the cache first.
    bool current(std::uint64_t generation);
    void makeRoom();

    struct KeptSession
    {
        Session session;
        std::int64_t validUntil = 0;
    };
    using MailboxKey = std::pair<std::int64_t, std::optional<std::string>>;

    std::mutex m_mutex;
    const std::size_t m_maxEntries;
    std::uint64_t m_generation = 0;
    std::unordered_map<std::string, KeptSession> m_sessions;
    std::map<MailboxKey, MailboxAccess> m_mailboxes;
};

// The session of the request's bearer token, through the context's cache where it has one.
// Throws ApiError 401.
[[nodiscard]] Session authenticatedSession(ApiContext &context, const ApiRequest &request);
// The mailbox `selector` names for the account (none: its primary), as AccountStore::mailbox
// (throws ApiError 403), through the context's cache where it has one.
[[nodiscard]] MailboxAccess mailboxAccess(ApiContext &context, const ApiRequest &request, std::int64_t accountId,
                                          const std::optional<std::string> &selector);

} // namespace ostrel::engine
