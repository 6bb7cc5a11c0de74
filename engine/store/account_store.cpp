/*
 * Keeps accounts, their sign-in sessions, their spaces and the mailboxes linked to them, all in
 * the database behind one Store. Changes are made inside a Store::Transaction, and several methods
 * open one while their caller's is still open. Access to a mailbox rests on a generation number: a
 * link stores the mailbox's password_gen from when the password was last proved, and stops working
 * once the two differ. Password hashes are copied out under the lock and verified after it is
 * released. Methods that change spaces or links commit first and then return the fresh account()
 * document.
 */
#include "engine/store/account_store.h"

#include "engine/auth/login_throttle.h"
#include "engine/auth/password_hasher.h"
#include "engine/auth/token_codec.h"
#include "engine/http/api_error.h"
#include "engine/http/field_syntax.h"
#include "engine/store/mail_store.h"
#include "engine/store/store.h"

#include <algorithm>
#include <array>

namespace ostrel::engine {

namespace {

std::string lowerTrim(std::string s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    const auto e = s.find_last_not_of(" \t\r\n");
    s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Used for new spaces that bring no settings and by account() when the stored text cannot be
// parsed.
nlohmann::json defaultNotify()
{
    return {{"mode", "always"}, {"tabs", "primary"}, {"silent", false}};
}

// The type must match kind exactly, so null is refused like a missing member. The result refers
// into body and is valid only as long as body is. contains() is tested first because operator[] on
// a const object must not be given a missing key.
const nlohmann::json &requireMember(const nlohmann::json &body, const char *name, nlohmann::json::value_t kind,
                                    const char *kindText)
{
    if (!body.contains(name) || body[name].type() != kind)
        throw ApiError(400, std::string("\"") + name + "\" deve ser " + kindText + ".");
    return body[name];
}

// Checks and normalises notification settings; throws ApiError 400.
nlohmann::json validNotify(const nlohmann::json &n)
{
    if (!n.is_object())
        throw ApiError(400, "\"notify\" deve ser um objeto.");
    // The result is built afresh from the known members, so unknown ones sent by a client are
    // never stored.
    nlohmann::json out;
    // The type is looked at before the value is read as a string, because value() throws the
    // library's own type_error on a mismatch. A missing mode means "always"; a mode that is not
    // text becomes "" and gets the 400 below.
    const std::string mode = n.value("mode", nlohmann::json("always")).is_string() ? n.value("mode", std::string("always")) : "";
    if (mode != "always" && mode != "schedule" && mode != "off")
        throw ApiError(400, "Modo de notificação inválido.");
    out["mode"] = mode;
    if (n.contains("days")) {
        if (!n["days"].is_array())
            throw ApiError(400, "\"days\" deve ser uma lista.");
        std::vector<int> days;
        for (const auto &d : n["days"]) {
            // The range is tested as a double, before the conversion to int, so a huge number is
            // refused rather than converted.
            if (!d.is_number() || d.get<double>() < 0 || d.get<double>() > 6)
                throw ApiError(400, "Dias devem ser números de 0 a 6.");
            days.push_back(d.get<int>());
        }
        // Sorting comes first because unique only drops neighbours: [5, 1, 5] becomes [1, 5, 5]
        // and then [1, 5].
        std::sort(days.begin(), days.end());
        days.erase(std::unique(days.begin(), days.end()), days.end());
        out["days"] = days;
    }
    for (const char *key : {"start", "end"}) {
        if (!n.contains(key))
            continue;
        if (!n[key].is_string() || !FieldSyntax::isClockTime(n[key].get<std::string>()))
            throw ApiError(400, std::string("\"") + key + "\" deve ser um horário HH:MM.");
        out[key] = n[key];
    }
    if (n.contains("tabs")) {
        if (!n["tabs"].is_string())
            throw ApiError(400, "\"tabs\" deve ser texto.");
        // Any text other than "all" falls back to "primary" without an error.
        out["tabs"] = n["tabs"].get<std::string>() == "all" ? "all" : "primary";
    } else {
        out["tabs"] = "primary";
    }
    if (n.contains("silent") && !n["silent"].is_boolean())
        throw ApiError(400, "\"silent\" deve ser verdadeiro ou falso.");
    out["silent"] = n.value("silent", false);
    return out;
}

// Shared by createSpace, which requires a name, and updateSpace, where each member may be left
// out. It only checks and changes nothing, so callers trim the name themselves.
void checkSpaceFields(const nlohmann::json &body, bool requireName)
{
    if (requireName || body.contains("name")) {
        const std::string name = requireMember(body, "name", nlohmann::json::value_t::string, "texto").get<std::string>();
        if (name.find_first_not_of(" \t") == std::string::npos)
            throw ApiError(400, "Dê um nome ao espaço.");
        // size() counts bytes of the untrimmed name, so an accented letter such as "ã" uses two of
        // the 100.
        if (name.size() > 100)
            throw ApiError(400, "Nome de espaço longo demais.");
    }
    if (body.contains("color")) {
        if (!body["color"].is_string() || !FieldSyntax::isHexColor(body["color"].get<std::string>()))
            throw ApiError(400, "Cor inválida: use # e seis dígitos hexadecimais.");
    }
    if (body.contains("icon")) {
        if (!body["icon"].is_string() || body["icon"].get<std::string>().size() > 64)
            throw ApiError(400, "\"icon\" deve ser texto.");
    }
}

// Mailbox passwords can be guessed through linking as well as through sign-in (a primary
// mailbox's password is its owner's login password), so both share the login throttle, keyed by
// the target address and by the account asking.
class MailboxGuard
{
public:
    // The attempt is counted here, before the password is looked at. If the wait makes the
    // constructor throw, the destructor does not run and nothing is taken back.
    MailboxGuard(LoginThrottle &throttle, const std::string &mailbox, std::int64_t accountId, const std::string &client)
        : m_throttle(throttle)
        , m_keys(LoginThrottle::keysFor(mailbox, client))
    {
        m_keys.push_back({"account:" + std::to_string(accountId), LoginThrottle::kFreeAttempts, true});
        if (const long long wait = m_throttle.begin(m_keys); wait > 0)
            throw ApiError(429, "Muitas tentativas com senha errada. Aguarde " + std::to_string(wait)
                                    + " segundos e tente de novo.")
                .withRetryAfter(wait);
    }
    // A guess that was never checked (busy, or the request failed before) does not count.
    ~MailboxGuard()
    {
        // Reached without failed() or succeeded() when an exception leaves the caller early, for
        // example for an unknown space or a provider error other than 403.
        if (!m_done)
            m_throttle.takeBack(m_keys);
    }
    // A copy would have its own m_done, and its destructor could take the same attempt back a
    // second time.
    MailboxGuard(const MailboxGuard &) = delete;
    MailboxGuard &operator=(const MailboxGuard &) = delete;
    // Counted as failed when it began; nothing more to record.
    void failed() { m_done = true; }
    void succeeded()
    {
        m_done = true;
        m_throttle.succeeded(m_keys);
    }

private:
    // Held by reference, so the throttle must outlive the guard.
    LoginThrottle &m_throttle;
    std::vector<LoginThrottle::Key> m_keys;
    bool m_done = false;
};

// As lowerTrim but with the case kept, for space names that people read.
std::string trimmed(const std::string &s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    const auto e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

} // namespace

AccountStore::AccountStore(Store &store)
    : m_store(store)
{
}

// Creates a mailbox with its default folders and returns its row id. It commits its own
// transaction, which is nested when createAccount calls it.
std::int64_t AccountStore::createMailbox(const std::string &rawEmail, const std::string &password)
{
    const std::string email = lowerTrim(rawEmail);
    if (!FieldSyntax::isAddress(email))
        throw ApiError(400, "Endereço inválido: " + rawEmail);
    if (password.size() < 8)
        throw ApiError(400, "A senha precisa de pelo menos 8 caracteres.");
    // Password hashing is slow by design, so it is done before the transaction is opened.
    const std::string hash = PasswordHasher::hash(password);
    Store::Transaction tx(m_store);
    // Looked up inside the transaction, so that the check and the insert belong together.
    if (m_store.mailboxId(email))
        throw ApiError(409, "Já existe uma caixa " + email + ".");
    Statement &st = m_store.db().prepare("INSERT INTO mailboxes (email, password_hash, created_at) VALUES (?, ?, ?)");
    st.bindAll(email, hash, Store::now());
    st.run();
    // Read straight after the insert, because a later insert on the same connection would replace
    // the value.
    const std::int64_t id = m_store.db().lastInsertId();
    MailStore(m_store).ensureDefaultFolders(id);
    tx.commit();
    return id;
}

// Returns the internal row id; clients are given the public_id instead. The subquery puts the
// space after the account's others: positions 1, 2 and 5 lead to 6, and a first space gets 1. The
// fields are stored as given, so callers validate them beforehand.
std::int64_t AccountStore::createSpaceRow(std::int64_t accountId, const std::string &name, const std::string &color,
                                          const std::string &icon, const nlohmann::json &notify)
{
    std::lock_guard lock(m_store.mutex());
    Statement &st = m_store.db().prepare(
        "INSERT INTO spaces (public_id, account_id, name, color, icon, notify, position) VALUES (?, ?, ?, ?, ?, ?, "
        "(SELECT COALESCE(MAX(position), 0) + 1 FROM spaces WHERE account_id = ?))");
    st.bindAll("s" + TokenCodec::generate().substr(0, 10), accountId, name, color, icon, notify.dump(), accountId);
    st.run();
    return m_store.db().lastInsertId();
}

// Creates the account together with a mailbox of the same address and password, a first space and
// the primary link. An existing mailbox of that address also stops it, through the 409 of
// createMailbox.
std::int64_t AccountStore::createAccount(const std::string &rawEmail, const std::string &password)
{
    const std::string email = lowerTrim(rawEmail);
    if (!FieldSyntax::isAddress(email))
        throw ApiError(400, "Endereço inválido: " + rawEmail);
    if (password.size() < 8)
        throw ApiError(400, "A senha precisa de pelo menos 8 caracteres.");
    const std::string hash = PasswordHasher::hash(password);
    Store::Transaction tx(m_store);
    if (accountId(email))
        throw ApiError(409, "Já existe uma conta " + email + ".");
    // The order follows the ids: the account row needs the mailbox's id, the space needs the
    // account's, and the link needs all three.
    const std::int64_t mailboxId = createMailbox(email, password);
    Statement &st = m_store.db().prepare(
        "INSERT INTO accounts (email, password_hash, primary_mailbox_id, created_at) VALUES (?, ?, ?, ?)");
    st.bindAll(email, hash, mailboxId, Store::now());
    st.run();
    const std::int64_t id = m_store.db().lastInsertId();
    const std::int64_t space = createSpaceRow(id, "Pessoal", "#E0A526", "person", defaultNotify());
    linkDirect(id, mailboxId, space);
    // linkDirect writes is_primary = 0 for every link, so the account's own mailbox is marked
    // afterwards. unlinkMailbox and setMailboxPassword depend on this mark.
    Statement &primary = m_store.db().prepare("UPDATE links SET is_primary = 1 WHERE account_id = ? AND mailbox_id = ?");
    primary.bindAll(id, mailboxId);
    primary.run();
    tx.commit();
    return id;
}

// Checks no password and no ownership: the caller must have done both. Copying the mailbox's
// current password_gen is what makes the link valid, and it stays so until setMailboxPassword
// raises the mailbox's number.
void AccountStore::linkDirect(std::int64_t accountId, std::int64_t mailboxId, std::int64_t spaceId)
{
    std::lock_guard lock(m_store.mutex());
    Statement &st = m_store.db().prepare(
        "INSERT INTO links (account_id, mailbox_id, space_id, is_primary, password_gen, position) "
        "VALUES (?, ?, ?, 0, (SELECT password_gen FROM mailboxes WHERE id = ?), "
        "(SELECT COALESCE(MAX(position), 0) + 1 FROM links WHERE account_id = ?))");
    st.bindAll(accountId, mailboxId, spaceId, mailboxId, accountId);
    st.run();
}

// The address is normalised here, so callers may pass it as typed. Returns nullopt when no account
// has it.
std::optional<std::int64_t> AccountStore::accountId(const std::string &email)
{
    std::lock_guard lock(m_store.mutex());
    Statement &st = m_store.db().prepare("SELECT id FROM accounts WHERE email = ?");
    st.bindAll(lowerTrim(email));
    std::optional<std::int64_t> out;
    if (st.step())
        out = st.integer(0);
    st.reset();
    return out;
}

// Returns the account's id, or nullopt for an unknown address and a wrong password alike, so the
// caller cannot tell the two apart.
std::optional<std::int64_t> AccountStore::checkPassword(const std::string &email, const std::string &password)
{
    std::int64_t id = 0;
    std::string hash;
    {
        // The lock covers only the lookup. Verifying a password is slow, and holding the lock for
        // it would make other users of the store wait.
        std::lock_guard lock(m_store.mutex());
        Statement &st = m_store.db().prepare("SELECT id, password_hash FROM accounts WHERE email = ?");
        st.bindAll(lowerTrim(email));
        if (st.step()) {
            id = st.integer(0);
            hash = st.text(1);
        }
        st.reset();
    }
    // No row, or a row without a hash. The hasher is still called, so this path does not simply
    // return early.
    if (hash.empty()) {
        (void)PasswordHasher::verifyNothing(password);
        return std::nullopt;
    }
    if (!PasswordHasher::verify(hash, password))
        return std::nullopt;
    return id;
}

// Checks no credentials, so it must follow a successful sign-in. Only digests of the tokens are
// stored; the tokens themselves exist solely in the returned value and cannot be read back later.
IssuedTokens AccountStore::openSession(std::int64_t accountId, std::int64_t accessTtl)
{
    IssuedTokens out;
    out.accessToken = TokenCodec::generate();
    out.refreshToken = TokenCodec::generate();
    Store::Transaction tx(m_store);
    const std::int64_t now = Store::now();
    Statement &st = m_store.db().prepare(
        "INSERT INTO sessions (account_id, refresh_hash, created_at, last_used) VALUES (?, ?, ?, ?)");
    st.bindAll(accountId, TokenCodec::digest(out.refreshToken), now, now);
    st.run();
    const std::int64_t session = m_store.db().lastInsertId();
    Statement &at = m_store.db().prepare("INSERT INTO access_tokens (token_hash, session_id, expires_at) VALUES (?, ?, ?)");
    // The access token has a fixed end: with now = 1000 and accessTtl = 3600 it stops at 4600. The
    // refresh token has no stored end and is measured from last_used.
    at.bindAll(TokenCodec::digest(out.accessToken), session, now + accessTtl);
    at.run();
    Statement &email = m_store.db().prepare("SELECT email FROM accounts WHERE id = ?");
    email.bindAll(accountId);
    if (email.step())
        out.email = email.text(0);
    email.reset();
    tx.commit();
    return out;
}

// Exchanges a refresh token for a new pair. Each refresh token works once: after A is exchanged
// for B, A sits in retired_refresh_tokens, and sending A again ends the session, so B stops
// working too. Clients must therefore not send the same token twice, even in parallel.
IssuedTokens AccountStore::refresh(const std::string &refreshToken, std::int64_t accessTtl)
{
    const std::string digest = TokenCodec::digest(refreshToken);
    // Anyone may call this without signing in: a token that names no session, live or
    // replaced, is refused on a read connection, without taking the writer.
    {
        Store::Read read(m_store);
        Statement &known = read.db().prepare(
            "SELECT 1 FROM sessions WHERE refresh_hash = ? AND revoked = 0 AND last_used > ? "
            "UNION ALL SELECT 1 FROM retired_refresh_tokens WHERE token_hash = ?");
        known.bindAll(digest, Store::now() - kRefreshLifetime, digest);
        const bool found = known.step();
        known.reset();
        if (!found)
            throw ApiError(401, "Sua sessão terminou. Entre de novo.");
    }
    Store::Transaction tx(m_store);
    const std::int64_t now = Store::now();
    Database &db = m_store.db();
    // Looked up again because another request may have replaced the token or revoked the session
    // since the read above. Only this answer, taken inside the transaction, decides.
    Statement &st = db.prepare(
        "SELECT s.id, a.email FROM sessions s JOIN accounts a ON a.id = s.account_id "
        "WHERE s.refresh_hash = ? AND s.revoked = 0 AND s.last_used > ?");
    st.bindAll(digest, now - kRefreshLifetime);
    if (!st.step()) {
        st.reset();
        // A replaced token used again: whoever holds it and whoever holds its successor cannot
        // be told apart, so the session ends for both.
        Statement &retired = db.prepare(
            "SELECT r.session_id FROM retired_refresh_tokens r JOIN sessions s ON s.id = r.session_id "
            "WHERE r.token_hash = ? AND s.revoked = 0");
        retired.bindAll(digest);
        // 0 stands for no live session. This also covers a retired token whose session was already
        // revoked, which passes the first check and is refused here.
        const std::int64_t reused = retired.step() ? retired.integer(0) : 0;
        retired.reset();
        if (reused == 0)
            throw ApiError(401, "Sua sessão terminou. Entre de novo.");
        revoke(reused);
        // The commit has to come before the throw, or the revocation would be lost with the
        // transaction.
        tx.commit();
        throw RefreshTokenReused(reused);
    }
    const std::int64_t session = st.integer(0);
    IssuedTokens out;
    out.email = st.text(1);
    st.reset();
    out.accessToken = TokenCodec::generate();
    out.refreshToken = TokenCodec::generate();
    // The old digest is recorded in the same transaction that overwrites refresh_hash below.
    // Without this row a second use of the token would look like an unknown one and the session
    // would carry on.
    Statement &retire =
        db.prepare("INSERT INTO retired_refresh_tokens (token_hash, session_id) VALUES (?, ?) ON CONFLICT DO NOTHING");
    retire.bindAll(digest, session);
    retire.run();
    // Setting last_used also starts the kRefreshLifetime window again, so a session that keeps
    // refreshing does not run out.
    Statement &touch = db.prepare("UPDATE sessions SET last_used = ?, refresh_hash = ? WHERE id = ?");
    touch.bindAll(now, TokenCodec::digest(out.refreshToken), session);
    touch.run();
    // Expired access tokens of this session are no longer needed.
    Statement &prune = db.prepare("DELETE FROM access_tokens WHERE session_id = ? AND expires_at <= ?");
    prune.bindAll(session, now);
    prune.run();
    Statement &at = db.prepare("INSERT INTO access_tokens (token_hash, session_id, expires_at) VALUES (?, ?, ?)");
    at.bindAll(TokenCodec::digest(out.accessToken), session, now + accessTtl);
    at.run();
    tx.commit();
    return out;
}

// Resolves an access token to its session on a read connection. The token must be unexpired, and
// its session neither revoked nor idle for longer than kRefreshLifetime; any failure gives the
// same nullopt.
std::optional<Session> AccountStore::authorize(const std::string &accessToken, std::int64_t *validUntil)
{
    Store::Read read(m_store);
    Database &db = read.db();
    Statement &st = db.prepare(
        "SELECT s.id, s.account_id, a.email, t.expires_at, s.last_used FROM access_tokens t "
        "JOIN sessions s ON s.id = t.session_id JOIN accounts a ON a.id = s.account_id "
        "WHERE t.token_hash = ? AND t.expires_at > ? AND s.revoked = 0 AND s.last_used > ?");
    const std::int64_t now = Store::now();
    st.bindAll(TokenCodec::digest(accessToken), now, now - kRefreshLifetime);
    std::optional<Session> out;
    if (st.step()) {
        out = Session{st.integer(0), st.integer(1), st.text(2)};
        // The earlier of the two limits counts: a token good until 5000 in a session that lapses
        // at 4000 is valid until 4000. On failure *validUntil is left as it was.
        if (validUntil)
            *validUntil = std::min(st.integer(3), st.integer(4) + kRefreshLifetime);
    }
    st.reset();
    return out;
}

// Flags the session and deletes its access tokens in one transaction. The session row stays,
// because refresh() joins retired tokens to it. An unknown or already revoked id changes nothing
// and raises no error.
void AccountStore::revoke(std::int64_t sessionId)
{
    Store::Transaction tx(m_store);
    Statement &st = m_store.db().prepare("UPDATE sessions SET revoked = 1 WHERE id = ?");
    st.bindAll(sessionId);
    st.run();
    Statement &del = m_store.db().prepare("DELETE FROM access_tokens WHERE session_id = ?");
    del.bindAll(sessionId);
    del.run();
    tx.commit();
}

// Stricter than the refresh check: besides a live session it wants at least one unexpired access
// token.
bool AccountStore::sessionAlive(std::int64_t sessionId)
{
    Store::Read read(m_store);
    Database &db = read.db();
    // A session whose last access token ran out without a refresh has nobody behind it: its
    // event streams must not outlive the token that opened them.
    Statement &st = db.prepare(
        "SELECT 1 FROM sessions s WHERE s.id = ? AND s.revoked = 0 AND s.last_used > ? "
        "AND EXISTS (SELECT 1 FROM access_tokens t WHERE t.session_id = s.id AND t.expires_at > ?)");
    const std::int64_t now = Store::now();
    st.bindAll(sessionId, now - kRefreshLifetime, now);
    const bool alive = st.step();
    st.reset();
    return alive;
}

// Tells why a session may or may not use a mailbox. An ended session is reported first, whatever
// the state of the link.
AccountStore::LinkState AccountStore::linkState(std::int64_t sessionId, std::int64_t mailboxId)
{
    if (!sessionAlive(sessionId))
        return LinkState::SessionEnded;
    Store::Read read(m_store);
    Database &db = read.db();
    Statement &st = db.prepare(
        "SELECT l.password_gen, m.password_gen FROM sessions s JOIN links l ON l.account_id = s.account_id "
        "JOIN mailboxes m ON m.id = l.mailbox_id WHERE s.id = ? AND l.mailbox_id = ?");
    st.bindAll(sessionId, mailboxId);
    LinkState out = LinkState::NotLinked;
    // Equal generations mean the password has not changed since this link last proved it: 4 and 4
    // is Linked, 4 and 5 is PasswordChanged.
    if (st.step())
        out = st.integer(0) == st.integer(1) ? LinkState::Linked : LinkState::PasswordChanged;
    st.reset();
    return out;
}

// Sets a mailbox's password and returns the ids of the sessions this ended, which is empty when
// the mailbox is nobody's primary one. Raising password_gen from 4 to 5 leaves links in other
// accounts at 4, so mailbox() refuses them until updateMailbox proves the new password.
std::vector<std::int64_t> AccountStore::setMailboxPassword(const std::string &rawEmail, const std::string &password)
{
    if (password.size() < 8)
        throw ApiError(400, "A senha precisa de pelo menos 8 caracteres.");
    const std::string email = lowerTrim(rawEmail);
    const std::string hash = PasswordHasher::hash(password);
    Store::Transaction tx(m_store);
    Database &db = m_store.db();
    Statement &st = db.prepare("UPDATE mailboxes SET password_hash = ?, password_gen = password_gen + 1 WHERE email = ?");
    st.bindAll(hash, email);
    st.run();
    // Tells an unknown address from a successful update. It must be read before another statement
    // changes rows.
    if (db.changes() == 0)
        throw ApiError(404, "Caixa não encontrada: " + rawEmail);
    // The account whose own mailbox this is keeps access: its link follows.
    Statement &own = db.prepare(
        "UPDATE links SET password_gen = (SELECT password_gen FROM mailboxes WHERE id = links.mailbox_id) "
        "WHERE is_primary = 1 AND mailbox_id = (SELECT id FROM mailboxes WHERE email = ?)");
    own.bindAll(email);
    own.run();
    // A primary mailbox's password is its owner's sign-in password: a reset (after a leak, say)
    // must change that too and end every session opened with the old one.
    std::vector<std::int64_t> revoked;
    Statement &owner = db.prepare(
        "SELECT a.id FROM accounts a JOIN mailboxes m ON m.id = a.primary_mailbox_id WHERE m.email = ?");
    owner.bindAll(email);
    std::optional<std::int64_t> accountId;
    if (owner.step())
        accountId = owner.integer(0);
    owner.reset();
    if (accountId) {
        Statement &login = db.prepare("UPDATE accounts SET password_hash = ? WHERE id = ?");
        login.bindAll(hash, *accountId);
        login.run();
        Statement &sessions = db.prepare("SELECT id FROM sessions WHERE account_id = ? AND revoked = 0");
        sessions.bindAll(*accountId);
        // The ids are collected first and revoked afterwards, so the sessions table is not changed
        // while it is still being read.
        while (sessions.step())
            revoked.push_back(sessions.integer(0));
        sessions.reset();
        for (const std::int64_t session : revoked)
            revoke(session);
    }
    tx.commit();
    return revoked;
}

// Builds the document that the space and link methods return: the address, and the spaces in
// order, each with its mailboxes. It reads through Store::Read, so those methods commit before
// calling it.
nlohmann::json AccountStore::account(std::int64_t accountId)
{
    Store::Read read(m_store);
    Database &db = read.db();
    nlohmann::json out;
    {
        Statement &st = db.prepare("SELECT email FROM accounts WHERE id = ?");
        st.bindAll(accountId);
        if (!st.step()) {
            st.reset();
            throw ApiError(404, "Conta não encontrada.");
        }
        out["email"] = st.text(0);
        st.reset();
    }
    nlohmann::json spaces = nlohmann::json::array();
    Statement &sp = db.prepare(
        "SELECT id, public_id, name, color, icon, notify FROM spaces WHERE account_id = ? ORDER BY position, id");
    sp.bindAll(accountId);
    std::vector<std::pair<std::int64_t, nlohmann::json>> rows;
    while (sp.step()) {
        // With exceptions turned off, unreadable text gives a discarded value, and the defaults
        // take its place. One bad row then does not make the whole account unreadable.
        nlohmann::json notify = nlohmann::json::parse(sp.text(5), nullptr, false);
        rows.emplace_back(sp.integer(0), nlohmann::json{{"id", sp.text(1)},
                                                        {"name", sp.text(2)},
                                                        {"color", sp.text(3)},
                                                        {"icon", sp.text(4)},
                                                        {"notify", notify.is_discarded() ? defaultNotify() : notify}});
    }
    // The LEFT JOIN keeps mailboxes without a remote_accounts row, and COALESCE reports those as
    // "ostrel". The statement is prepared once and bound again for each space.
    Statement &mb = db.prepare(
        "SELECT m.email, l.is_primary, COALESCE(r.provider, 'ostrel') FROM links l JOIN mailboxes m ON m.id = l.mailbox_id "
        "LEFT JOIN remote_accounts r ON r.mailbox_id = m.id WHERE l.account_id = ? AND l.space_id = ? "
        "ORDER BY l.position, m.email");
    for (auto &[rowId, space] : rows) {
        nlohmann::json mailboxes = nlohmann::json::array();
        mb.bindAll(accountId, rowId);
        while (mb.step())
            mailboxes.push_back({{"email", mb.text(0)}, {"primary", mb.integer(1) != 0}, {"provider", mb.text(2)}});
        space["mailboxes"] = mailboxes;
        spaces.push_back(space);
    }
    out["spaces"] = spaces;
    return out;
}

// Takes no lock of its own: callers hold the store's mutex or an open transaction.
void AccountStore::refuseLinkedTwice(std::int64_t accountId, std::int64_t mailboxId)
{
    Statement &exists = m_store.db().prepare("SELECT 1 FROM links WHERE account_id = ? AND mailbox_id = ?");
    exists.bindAll(accountId, mailboxId);
    const bool linked = exists.step();
    exists.reset();
    if (linked)
        throw ApiError(409, "Esta caixa já está ligada à sua conta.");
}

// Turns a client's public_id into the row id. Filtering by account makes another account's space a
// 404, just like one that does not exist, so later statements can go by row id alone. Like
// refuseLinkedTwice, it relies on the caller's lock or transaction.
std::int64_t AccountStore::spaceRowId(std::int64_t accountId, const std::string &publicId)
{
    Statement &st = m_store.db().prepare("SELECT id FROM spaces WHERE account_id = ? AND public_id = ?");
    st.bindAll(accountId, publicId);
    if (!st.step()) {
        st.reset();
        throw ApiError(404, "Espaço não encontrado.");
    }
    const std::int64_t id = st.integer(0);
    st.reset();
    return id;
}

nlohmann::json AccountStore::createSpace(std::int64_t accountId, const nlohmann::json &body)
{
    checkSpaceFields(body, true);
    // Settings are validated before the transaction opens, so a bad request never starts one.
    nlohmann::json notify = body.contains("notify") ? validNotify(body["notify"]) : defaultNotify();
    Store::Transaction tx(m_store);
    // checkSpaceFields has made sure that name is present and that colour and icon, if given, are
    // text, so these reads cannot fail on type.
    createSpaceRow(accountId, trimmed(body["name"].get<std::string>()), body.value("color", std::string("#E0A526")),
                   body.value("icon", std::string("folder")), notify);
    tx.commit();
    return account(accountId);
}

// Changes only the members present in body and leaves the others alone. notify is the exception
// within itself: it is replaced whole, so sending just {"mode": "off"} drops stored days and hours
// and sets tabs and silent to their defaults.
nlohmann::json AccountStore::updateSpace(std::int64_t accountId, const std::string &spaceId, const nlohmann::json &body)
{
    checkSpaceFields(body, false);
    std::optional<nlohmann::json> notify;
    if (body.contains("notify"))
        notify = validNotify(body["notify"]);
    Store::Transaction tx(m_store);
    const std::int64_t id = spaceRowId(accountId, spaceId);
    Database &db = m_store.db();
    if (body.contains("name")) {
        Statement &st = db.prepare("UPDATE spaces SET name = ? WHERE id = ?");
        st.bindAll(trimmed(body["name"].get<std::string>()), id);
        st.run();
    }
    if (body.contains("color")) {
        Statement &st = db.prepare("UPDATE spaces SET color = ? WHERE id = ?");
        st.bindAll(body["color"].get<std::string>(), id);
        st.run();
    }
    if (body.contains("icon")) {
        Statement &st = db.prepare("UPDATE spaces SET icon = ? WHERE id = ?");
        st.bindAll(body["icon"].get<std::string>(), id);
        st.run();
    }
    if (notify) {
        Statement &st = db.prepare("UPDATE spaces SET notify = ? WHERE id = ?");
        st.bindAll(notify->dump(), id);
        st.run();
    }
    tx.commit();
    return account(accountId);
}

// Deletes a space only when it is empty and not the account's last. Both checks share the
// transaction with the delete, so the answers still hold when the row goes.
nlohmann::json AccountStore::deleteSpace(std::int64_t accountId, const std::string &spaceId)
{
    Store::Transaction tx(m_store);
    const std::int64_t id = spaceRowId(accountId, spaceId);
    Database &db = m_store.db();
    Statement &links = db.prepare("SELECT COUNT(*) FROM links WHERE space_id = ?");
    links.bindAll(id);
    // Links point at their space by row id, and account() lists mailboxes space by space, so a
    // link left behind would vanish from the document.
    const bool hasLinks = links.step() && links.integer(0) > 0;
    links.reset();
    if (hasLinks)
        throw ApiError(409, "Só é possível excluir um espaço vazio. Mova ou remova as caixas dele antes.");
    Statement &count = db.prepare("SELECT COUNT(*) FROM spaces WHERE account_id = ?");
    count.bindAll(accountId);
    const bool last = count.step() && count.integer(0) <= 1;
    count.reset();
    if (last)
        throw ApiError(409, "A conta precisa de pelo menos um espaço.");
    Statement &del = db.prepare("DELETE FROM spaces WHERE id = ?");
    del.bindAll(id);
    del.run();
    tx.commit();
    return account(accountId);
}

// Links a mailbox to the account after proving its password, either against the local hash or
// through the remote provider. Without remote, only the provider "ostrel" or an empty one is
// accepted. Cheap checks come first, then the throttle, then the password, and the link is written
// last.
nlohmann::json AccountStore::linkMailbox(std::int64_t accountId, const nlohmann::json &body, LoginThrottle &throttle,
                                         const std::string &client, RemoteMailboxes *remote)
{
    const std::string email = lowerTrim(requireMember(body, "email", nlohmann::json::value_t::string, "texto").get<std::string>());
    const std::string password = requireMember(body, "password", nlohmann::json::value_t::string, "texto").get<std::string>();
    const std::string spaceId = requireMember(body, "space_id", nlohmann::json::value_t::string, "texto").get<std::string>();
    std::string provider = "ostrel";
    if (body.contains("provider") && !body["provider"].is_null()) {
        if (!body["provider"].is_string())
            throw ApiError(400, "\"provider\" deve ser texto.");
        provider = body["provider"].get<std::string>();
    }
    if (!remote && provider == "gmail")
        throw ApiError(422, "Caixas do Gmail ainda não são aceitas por este servidor. Use uma caixa Ostrel.");
    if (!remote && !provider.empty() && provider != "ostrel")
        throw ApiError(422, "Provedor não suportado: " + provider);
    // Length and form are checked before the guard is built, so malformed addresses never become
    // throttle keys.
    if (email.size() > FieldSyntax::kMaxAddress)
        throw ApiError(400, "Endereço longo demais.");
    if (!FieldSyntax::isAddress(email))
        throw ApiError(400, "Endereço inválido: " + email);
    // Lives until the method returns. Each way out from here either records a result or lets the
    // destructor take the attempt back.
    MailboxGuard guard(throttle, email, accountId, client);

    std::int64_t mailboxId = 0;
    std::string hash;
    {
        // An unknown space is refused here, before the slow password work. The lock ends with the
        // block, so neither the hasher nor the provider runs under it.
        std::lock_guard lock(m_store.mutex());
        (void)spaceRowId(accountId, spaceId);
        Statement &st = m_store.db().prepare("SELECT id, password_hash FROM mailboxes WHERE email = ?");
        st.bindAll(email);
        if (st.step()) {
            mailboxId = st.integer(0);
            hash = st.text(1);
        }
        st.reset();
    }
    std::optional<std::int64_t> remoteId;
    // An address the engine holds itself keeps its own password check.
    if (remote && hash.empty()) {
        if (mailboxId != 0) {
            std::lock_guard lock(m_store.mutex());
            refuseLinkedTwice(accountId, mailboxId); // before asking the provider
        }
        try {
            remoteId = remote->link(provider, email, password);
        } catch (const ApiError &e) {
            // 403 is the provider's refusal of the password and counts as a wrong guess. Other
            // errors say nothing about the password, so the guard takes the attempt back. The
            // exception is passed on unchanged in both cases.
            if (e.status() == 403)
                guard.failed();
            throw;
        }
        if (remoteId)
            mailboxId = *remoteId;
    }
    // Reached for mailboxes with a local hash, and when the provider link returned no id. Other
    // providers are refused before any password is checked.
    if (!remoteId) {
        if (provider == "gmail" || (!provider.empty() && provider != "ostrel"))
            throw ApiError(422, "Provedor não suportado: " + provider);
        // One answer for an unknown address and a wrong password: nobody learns which mailboxes exist.
        const bool right = hash.empty() ? PasswordHasher::verifyNothing(password) : PasswordHasher::verify(hash, password);
        if (!right) {
            guard.failed();
            throw ApiError(403, "Endereço ou senha da caixa incorretos.");
        }
    }
    // Reported before the link is written: the password was right, even if the checks below still
    // refuse the link.
    guard.succeeded();
    Store::Transaction tx(m_store);
    // Both checks are repeated because the password was verified without the lock; meanwhile the
    // space may have been deleted or the same mailbox linked by another request.
    const std::int64_t space = spaceRowId(accountId, spaceId);
    refuseLinkedTwice(accountId, mailboxId);
    linkDirect(accountId, mailboxId, space);
    tx.commit();
    return account(accountId);
}

// Renews a link after a password change, moves it to another space, or both. A mailbox with a
// local hash keeps its password: the given one is only compared, and the link's generation is then
// brought up to date.
nlohmann::json AccountStore::updateMailbox(std::int64_t accountId, const std::string &rawEmail, const nlohmann::json &body,
                                           LoginThrottle &throttle, const std::string &client, RemoteMailboxes *remote)
{
    const std::string email = lowerTrim(rawEmail);
    std::optional<std::string> password;
    std::optional<std::string> spaceId;
    if (body.contains("password"))
        password = requireMember(body, "password", nlohmann::json::value_t::string, "texto").get<std::string>();
    if (body.contains("space_id"))
        spaceId = requireMember(body, "space_id", nlohmann::json::value_t::string, "texto").get<std::string>();
    if (!password && !spaceId)
        throw ApiError(400, "Informe \"password\" ou \"space_id\".");
    std::int64_t mailboxId = 0;
    std::string hash;
    {
        std::lock_guard lock(m_store.mutex());
        Statement &st = m_store.db().prepare(
            "SELECT m.id, m.password_hash FROM links l JOIN mailboxes m ON m.id = l.mailbox_id "
            "WHERE l.account_id = ? AND m.email = ?");
        st.bindAll(accountId, email);
        // Only mailboxes already linked to this account are found, so a stranger's mailbox gets
        // the same 404 as an unknown address.
        if (!st.step()) {
            st.reset();
            throw ApiError(404, "Caixa não encontrada nesta conta.");
        }
        mailboxId = st.integer(0);
        hash = st.text(1);
        st.reset();
    }
    if (password) {
        // The guard lives only in this block, so the attempt is settled before the transaction
        // below opens. A request that only moves the mailbox is not throttled.
        MailboxGuard guard(throttle, email, accountId, client);
        bool right = false;
        if (hash.empty() && remote) {
            try {
                right = remote->updatePassword(mailboxId, *password);
            } catch (const ApiError &e) {
                if (e.status() == 403)
                    guard.failed();
                throw;
            }
        } else {
            right = PasswordHasher::verify(hash, *password);
        }
        if (!right) {
            guard.failed();
            throw ApiError(403, "Senha da caixa incorreta.");
        }
        guard.succeeded();
    }
    Store::Transaction tx(m_store);
    // Copies the mailbox's generation into the link: with the link at 4 and the mailbox at 5, both
    // are 5 afterwards and mailbox() accepts it again. An unknown space below throws before the
    // commit, so neither change is kept.
    if (password) {
        Statement &st = m_store.db().prepare(
            "UPDATE links SET password_gen = (SELECT password_gen FROM mailboxes WHERE id = ?) "
            "WHERE account_id = ? AND mailbox_id = ?");
        st.bindAll(mailboxId, accountId, mailboxId);
        st.run();
    }
    if (spaceId) {
        const std::int64_t space = spaceRowId(accountId, *spaceId);
        Statement &st = m_store.db().prepare("UPDATE links SET space_id = ? WHERE account_id = ? AND mailbox_id = ?");
        st.bindAll(space, accountId, mailboxId);
        st.run();
    }
    tx.commit();
    return account(accountId);
}

// Removes the link only; the mailbox row is not touched. The primary mailbox is refused, since the
// account row refers to it and its password is the sign-in password.
nlohmann::json AccountStore::unlinkMailbox(std::int64_t accountId, const std::string &rawEmail, RemoteMailboxes *remote)
{
    const std::string email = lowerTrim(rawEmail);
    Store::Transaction tx(m_store);
    Statement &st = m_store.db().prepare(
        "SELECT m.id, l.is_primary FROM links l JOIN mailboxes m ON m.id = l.mailbox_id "
        "WHERE l.account_id = ? AND m.email = ?");
    st.bindAll(accountId, email);
    if (!st.step()) {
        st.reset();
        throw ApiError(404, "Caixa não encontrada nesta conta.");
    }
    const std::int64_t mailboxId = st.integer(0);
    const bool primary = st.integer(1) != 0;
    st.reset();
    if (primary)
        throw ApiError(409, "A caixa principal da conta não pode ser removida.");
    Statement &del = m_store.db().prepare("DELETE FROM links WHERE account_id = ? AND mailbox_id = ?");
    del.bindAll(accountId, mailboxId);
    del.run();
    tx.commit();
    // Told only after the commit, so the remote side never hears of a removal that did not happen.
    if (remote)
        remote->unlinked(mailboxId);
    return account(accountId);
}

// Finds the mailbox a request works on and checks that the link is still valid. Without a selector
// the primary link comes first, then the lowest position. That one link is tested alone: if it is
// stale the call fails and does not move on to the next.
MailboxAccess AccountStore::mailbox(std::int64_t accountId, const std::optional<std::string> &selector)
{
    Store::Read read(m_store);
    Database &db = read.db();
    Statement &st = selector ? db.prepare(
                                   "SELECT m.id, m.email, l.password_gen, m.password_gen FROM links l "
                                   "JOIN mailboxes m ON m.id = l.mailbox_id WHERE l.account_id = ? AND m.email = ?")
                             : db.prepare(
                                   "SELECT m.id, m.email, l.password_gen, m.password_gen FROM links l "
                                   "JOIN mailboxes m ON m.id = l.mailbox_id WHERE l.account_id = ? "
                                   "ORDER BY l.is_primary DESC, l.position LIMIT 1");
    if (selector)
        st.bindAll(accountId, lowerTrim(*selector));
    else
        st.bindAll(accountId);
    if (!st.step()) {
        st.reset();
        throw ApiError(403, "Esta caixa não está ligada à sua conta.");
    }
    // Values are copied out before the reset, after which the row can no longer be read.
    MailboxAccess out{st.integer(0), st.text(1)};
    const bool stale = st.integer(2) != st.integer(3);
    st.reset();
    // The extra code "mailbox_password" sets this 403 apart from the one for an unlinked mailbox,
    // so a client can ask for the new password and send it to updateMailbox.
    if (stale)
        throw ApiError(403, "A senha da caixa " + out.email + " mudou. Informe a nova senha.", "mailbox_password");
    return out;
}

} // namespace ostrel::engine
