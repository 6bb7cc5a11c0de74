/*
 * Keeps session and mailbox lookups in memory, tied to the store generation they were read at, so
 * that a repeated check can skip the account store. A request reads the generation first, asks the
 * cache, and on a miss asks AccountStore and hands the answer back under that same generation.
 * Both maps share one mutex, one generation and one size limit, and are emptied together. The two
 * free functions at the end run this sequence, or go straight to the store when the context has no
 * cache.
 */
#include "engine/http/access_cache.h"

#include "engine/auth/token_codec.h"
#include "engine/http/api_context.h"
#include "engine/http/api_error.h"
#include "engine/http/api_request.h"
#include "engine/store/store.h"

namespace ostrel::engine {

AccessCache::AccessCache(std::size_t maxEntries)
    : m_maxEntries(maxEntries)
{
}

// The caller must hold m_mutex. With generation 7 kept, a request at 8 empties both maps and gets
// true; a slower request still at 7 then gets false, so it neither reads nor writes entries.
bool AccessCache::current(std::uint64_t generation)
{
    if (generation > m_generation) {
        m_sessions.clear();
        m_mailboxes.clear();
        m_generation = generation;
    }
    return generation == m_generation;
}

// Runs under the caller's lock, before an insert. The limit counts both maps together: at a limit
// of 3, two sessions and one mailbox are all dropped before the next entry goes in.
void AccessCache::makeRoom()
{
    if (m_sessions.size() + m_mailboxes.size() >= m_maxEntries) {
        m_sessions.clear();
        m_mailboxes.clear();
    }
}

std::optional<Session> AccessCache::session(const std::string &tokenDigest, std::uint64_t generation, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    if (!current(generation))
        return std::nullopt;
    const auto it = m_sessions.find(tokenDigest);
    // The end time is exclusive: an entry valid until 1000 is already a miss at 1000. It stays in
    // the map until it is overwritten or the maps are cleared.
    if (it == m_sessions.end() || now >= it->second.validUntil)
        return std::nullopt;
    return it->second.session;
}

void AccessCache::keepSession(const std::string &tokenDigest, std::uint64_t generation, const Session &session,
                              std::int64_t validUntil)
{
    std::lock_guard lock(m_mutex);
    if (!current(generation))
        return; // read before a change that this cache already follows
    makeRoom();
    m_sessions[tokenDigest] = {session, validUntil};
}

std::optional<MailboxAccess> AccessCache::mailbox(std::int64_t accountId, const std::optional<std::string> &selector,
                                                  std::uint64_t generation)
{
    std::lock_guard lock(m_mutex);
    if (!current(generation))
        return std::nullopt;
    // A missing selector is a key of its own, distinct from an empty string.
    const auto it = m_mailboxes.find({accountId, selector});
    if (it == m_mailboxes.end())
        return std::nullopt;
    return it->second;
}

void AccessCache::keepMailbox(std::int64_t accountId, const std::optional<std::string> &selector,
                              std::uint64_t generation, const MailboxAccess &access)
{
    std::lock_guard lock(m_mutex);
    if (!current(generation))
        return;
    makeRoom();
    m_mailboxes[{accountId, selector}] = access;
}

Session authenticatedSession(ApiContext &context, const ApiRequest &request)
{
    if (request.bearer().empty())
        throw ApiError(401, "Entre na sua conta para continuar.");
    AccessCache *cache = context.access;
    std::string digest;
    std::uint64_t generation = 0;
    if (cache) {
        // The generation must be read before the store. If a change lands in between, the answer
        // is filed under the old number and dropped when a newer one arrives; in the reverse
        // order, an outdated answer could pass as current.
        generation = request.generation(context.store);
        digest = TokenCodec::digest(request.bearer());
        if (auto kept = cache->session(digest, generation, Store::now()))
            return *kept;
    }
    std::int64_t validUntil = 0;
    auto session = AccountStore(context.store).authorize(request.bearer(), &validUntil);
    if (!session)
        throw ApiError(401, "Sua sessão expirou. Entre de novo.");
    if (cache)
        cache->keepSession(digest, generation, *session, validUntil);
    return *session;
}

MailboxAccess mailboxAccess(ApiContext &context, const ApiRequest &request, std::int64_t accountId,
                            const std::optional<std::string> &selector)
{
    AccessCache *cache = context.access;
    if (!cache)
        return AccountStore(context.store).mailbox(accountId, selector);
    const std::uint64_t generation = request.generation(context.store);
    if (auto kept = cache->mailbox(accountId, selector, generation))
        return *kept;
    MailboxAccess access = AccountStore(context.store).mailbox(accountId, selector);
    cache->keepMailbox(accountId, selector, generation, access);
    return access;
}

} // namespace ostrel::engine
