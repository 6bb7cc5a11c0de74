/*
 * Keeps a mailbox's folders and messages in the database: filing raw mail, finishing messages that
 * came in part, reading them back and applying user actions. A raw message is first parsed by
 * prepare, then filed under a folder's next UID, its bytes going into the message row or, from a
 * size limit up, into a sources table whose rows count the messages that use them. Changes to
 * folders that have a remote name are also written to sync_journal, where markSeen and applyAction
 * record them. Writing methods open a Store::Transaction, and these nest, since deliver holds one
 * while insertRow opens its own. Several steps depend on order, above all journal reading a row
 * before it is moved or deleted.
 */
#include "engine/store/mail_store.h"

#include "engine/http/api_error.h"
#include "engine/mail/message_parser.h"
#include "engine/mail/mail_json.h"
#include "engine/store/database.h"
#include "engine/store/store.h"
#include "engine/store/store_error.h"
#include "engine/store/tab_store.h"

#include "engine/mail/classifier.h"
#include "engine/search/search_pg.h"

#include <set>

namespace ostrel::engine {

namespace {

// A folder that ensureDefaultFolders gives a mailbox. Its place in the list becomes its place in
// the mailbox, as createFolder appends at the end.
struct DefaultFolder
{
    const char *name;
    // Other code finds folders by this string: applyAction looks up "archive", "junk" and "trash",
    // and tab choice tests for "inbox". Changing a value here breaks those lookups for newly made
    // mailboxes.
    const char *role;
};
constexpr DefaultFolder kDefaults[] = {
    {"INBOX", "inbox"}, {"Sent", "sent"}, {"Drafts", "drafts"}, {"Archive", "archive"}, {"Junk", "junk"}, {"Trash", "trash"},
};

// Works from the first From address and the headers. A message without a sender is classified with
// an empty address.
std::string classify(const ParsedMessage &parsed)
{
    const std::string from = parsed.from.empty() ? std::string() : parsed.from.front().email;
    ClassifierInput input;
    input.fromAddress = from;
    input.headers = parsed.headers;
    return classifyMessage(input);
}

// Joins the To and then the Cc recipients with spaces, each as the address followed by its name if
// it has one. The result fills the to_addrs column and, on PostgreSQL, is part of the search text.
std::string addressesText(const ParsedMessage &p)
{
    std::string out;
    auto add = [&](const std::vector<MailAddress> &list) {
        for (const auto &a : list) {
            if (!out.empty())
                out += ' ';
            out += a.email;
            if (!a.name.empty())
                out += ' ' + a.name;
        }
    };
    add(p.to);
    add(p.cc);
    return out;
}

// Builds the short preview stored with a message, folding runs of blanks and line breaks into one
// space.
std::string snippetOf(const std::string &text)
{
    std::string out;
    bool space = false;
    for (unsigned char c : text) {
        if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
            // The space is only remembered here and written before the next visible character, so
            // leading and trailing blanks vanish: "  a \r\n b " becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += static_cast<char>(c);
        // The limit counts bytes, not characters, and is tested after the append. With 199 bytes
        // held, a pending space plus one more byte gives 201.
        if (out.size() >= 200)
            break;
    }
    // Do not cut a UTF-8 sequence in half.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
        out.pop_back();
    if (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0xC0)
        out.pop_back();
    return out;
}

} // namespace

MailStore::MailStore(Store &store)
    : m_store(store)
{
}

// Can be run again on an existing mailbox: the check is by name, so just the missing names are
// created.
void MailStore::ensureDefaultFolders(std::int64_t mailboxId)
{
    // createFolder locks the same mutex again on this thread, so the store's mutex has to be
    // recursive. Holding it here keeps the check and the creation together.
    std::lock_guard lock(m_store.mutex());
    for (const auto &f : kDefaults)
        if (!folder(mailboxId, f.name))
            createFolder(mailboxId, f.name, f.role);
    TabStore(m_store).ensureDefaults(mailboxId);
}

// Adds the folder after the mailbox's last one: position 1 in an empty mailbox, 7 when the highest
// is 6. The returned reference has no remote name, which the rest of this class takes as a local
// folder.
FolderRef MailStore::createFolder(std::int64_t mailboxId, const std::string &name, const std::string &role)
{
    std::lock_guard lock(m_store.mutex());
    Statement &st = m_store.db().prepare(
        "INSERT INTO folders (mailbox_id, name, role, position) VALUES (?, ?, ?, "
        "(SELECT COALESCE(MAX(position), 0) + 1 FROM folders WHERE mailbox_id = ?))");
    st.bindAll(mailboxId, name, role, mailboxId);
    st.run();
    return {m_store.db().lastInsertId(), mailboxId, name, role};
}

// Gives an empty optional when the mailbox has no folder of that name. A NULL remote_name becomes
// an empty string, the value journal and applyAction test to tell local folders from remote ones.
std::optional<FolderRef> MailStore::folder(std::int64_t mailboxId, const std::string &name)
{
    Store::Read read(m_store);
    Statement &st = read.db().prepare(
        "SELECT id, role, COALESCE(remote_name, ''), uid_validity FROM folders WHERE mailbox_id = ? AND name = ?");
    st.bindAll(mailboxId, name);
    std::optional<FolderRef> out;
    if (st.step())
        out = FolderRef{st.integer(0), mailboxId, name, st.text(1), st.text(2), st.integer(3)};
    // A single step leaves the query open, and the statement is cached for the next caller, so it
    // is reset before returning.
    st.reset();
    return out;
}

// Roles need not be unique in a mailbox: when several folders share one, the lowest position wins.
std::optional<FolderRef> MailStore::folderByRole(std::int64_t mailboxId, const std::string &role)
{
    Store::Read read(m_store);
    Statement &st = read.db().prepare(
        "SELECT id, name, COALESCE(remote_name, ''), uid_validity FROM folders WHERE mailbox_id = ? AND role = ? "
        "ORDER BY position LIMIT 1");
    st.bindAll(mailboxId, role);
    std::optional<FolderRef> out;
    if (st.step())
        out = FolderRef{st.integer(0), mailboxId, st.text(1), role, st.text(2), st.integer(3)};
    st.reset();
    return out;
}

nlohmann::json MailStore::folders(std::int64_t mailboxId)
{
    Store::Read read(m_store);
    nlohmann::json out = nlohmann::json::array();
    // folder_counts can hold several rows for one folder, hence the sums. The left join keeps
    // folders without any count row, which are then reported with 0 messages.
    Statement &st = read.db().prepare(
        "SELECT f.name, f.role, COALESCE(SUM(c.total), 0), COALESCE(SUM(c.unseen), 0) "
        "FROM folders f LEFT JOIN folder_counts c ON c.folder_id = f.id WHERE f.mailbox_id = ? "
        "GROUP BY f.id ORDER BY f.position, f.name");
    st.bindAll(mailboxId);
    while (st.step()) {
        // The "role" key is left out for a folder without a role, so readers of this JSON must not
        // expect it.
        nlohmann::json f = {{"name", st.text(0)}};
        if (!st.text(1).empty())
            f["role"] = st.text(1);
        f["total"] = st.integer(2);
        f["unseen"] = st.integer(3);
        out.push_back(std::move(f));
    }
    return out;
}

// Takes the folder's next UID and moves the counter on in one statement: with uid_next at 7, the
// row is left at 8 and 7 is returned. Callers here hold a transaction, so the number and the
// message that uses it are committed together.
std::int64_t MailStore::nextUid(std::int64_t folderId)
{
    Statement &st = m_store.db().prepare("UPDATE folders SET uid_next = uid_next + 1 WHERE id = ? RETURNING uid_next - 1");
    st.bindAll(folderId);
    // No row came back, so the folder does not exist, for instance because it was removed after
    // the caller looked it up.
    if (!st.step())
        throw ApiError(404, "Pasta não encontrada.");
    const std::int64_t uid = st.integer(0);
    st.reset();
    return uid;
}

// Does the parsing that does not depend on the folder, so one result can serve several copies of a
// message. It touches no database state, and callers run it before opening their transaction to
// keep the writer free meanwhile.
PreparedMessage MailStore::prepare(const std::string &raw)
{
    PreparedMessage out;
    // Filing needs to know which parts are attachments, not their bytes (the source keeps them):
    // a 25 MB attachment is not decoded again while the copies are filed.
    out.parsed = MessageParser::parseForFiling(raw);
    out.category = classify(out.parsed);
    out.body = out.parsed.text;
    // The HTML part is converted only when there is no plain text. The snippet and the search text
    // are both made from this body.
    if (out.body.empty() && !out.parsed.html.empty())
        out.body = MailJson::htmlToText(out.parsed.html);
    return out;
}

// Files by folder name. Lookup and insert share one transaction, so the folder found is the one
// the message goes into.
std::int64_t MailStore::deliver(std::int64_t mailboxId, const std::string &folderName, const std::string &raw,
                                const PreparedMessage &prepared, bool seen)
{
    Store::Transaction tx(m_store);
    const auto f = folder(mailboxId, folderName);
    if (!f)
        throw ApiError(404, "Pasta não encontrada: " + folderName);
    const std::int64_t uid = insert(*f, raw, prepared, seen);
    tx.commit();
    return uid;
}


// Stores the bytes before any message uses them, with a count of 0. Passing the returned id to
// insert makes each filed copy add 1.
std::int64_t MailStore::storeSource(const StreamedSource &source)
{
    return newSource(nullptr, &source, 0);
}

std::int64_t MailStore::storeSource(const std::string &raw)
{
    return newSource(&raw, nullptr, 0);
}

// Exactly one of raw and streamed is non-null. The count given in refs is final for this call, so
// a caller that passes 1 must link exactly one message and not raise the count itself.
std::int64_t MailStore::newSource(const std::string *raw, const StreamedSource *streamed, int refs)
{
    Store::Transaction tx(m_store);
    Statement &st = m_store.db().prepare("INSERT INTO sources (raw, refs) VALUES (?, ?)");
    st.reset();
    // A string in memory is bound without a copy and must outlive run. A streamed source first
    // reserves a blob of its full size, which is written once the row exists.
    if (raw)
        st.bindBlobNoCopy(1, *raw);
    else
        st.bindZeroBlob(1, streamed->size);
    st.bind(2, refs);
    st.run();
    st.bindNull(1); // the cached statement must not keep pointing at the source
    const std::int64_t id = m_store.db().lastInsertId();
    if (!raw)
        m_store.db().writeBlob("sources", "raw", id, streamed->size, streamed->write);
    tx.commit();
    return id;
}

// For a message held in memory. A sourceId of 0 means no shared source exists yet, and a null
// remote means the message has no counterpart on another server.
std::int64_t MailStore::insert(const FolderRef &f, const std::string &raw, const PreparedMessage &prepared, bool seen,
                              bool flagged, std::int64_t sourceId, const RemoteCopy *remote)
{
    return insertRow(f, &raw, nullptr, prepared, seen, flagged, sourceId, remote);
}

std::int64_t MailStore::insert(const FolderRef &f, const StreamedSource &source, const PreparedMessage &prepared,
                              bool seen, bool flagged, std::int64_t sourceId)
{
    return insertRow(f, nullptr, &source, prepared, seen, flagged, sourceId, nullptr);
}

// Common path of both insert overloads, which ensure that exactly one of raw and streamed is set.
// The bytes end up in one of three places: a source the caller already stored, a new shared source
// made here, or the row itself.
std::int64_t MailStore::insertRow(const FolderRef &f, const std::string *raw, const StreamedSource *streamed,
                                 const PreparedMessage &prepared, bool seen, bool flagged, std::int64_t sourceId,
                                 const RemoteCopy *remote)
{
    const ParsedMessage &parsed = prepared.parsed;
    const std::string &category = prepared.category;
    const std::string fromAddr = parsed.from.empty() ? std::string() : parsed.from.front().email;
    const std::string fromName = parsed.from.empty() ? std::string() : parsed.from.front().name;
    const std::string toAddrs = addressesText(parsed);
    const std::string &body = prepared.body;
    // PostgreSQL has no index triggers: the row carries its words, split before the writer is
    // taken (when the caller does not hold it already).
    const bool postgres = m_store.dialect() == Database::Dialect::Postgres;
    const std::string searchDoc =
        postgres ? searchDocument({parsed.subject, fromAddr, fromName, toAddrs, body}) : std::string();
    std::string tab = "primary";
    Store::Transaction tx(m_store);
    // Counted as this message's at once: raising the count later would write the whole row of
    // the source again.
    const bool ownSource = sourceId == 0 && !(remote && remote->bodyPending)
        && (raw ? static_cast<std::int64_t>(raw->size()) : streamed->size) >= kSharedSourceFrom;
    // A source of exactly kSharedSourceFrom bytes is already shared; a smaller one leaves sourceId
    // at 0 and stays in the row. Messages whose body is pending never take this path, as their
    // bytes are not yet complete.
    if (ownSource)
        sourceId = newSource(raw, streamed, 1);
    // Only inbox messages are sorted into tabs. In other folders the tab stays "primary".
    if (f.role == "inbox")
        tab = TabStore(m_store).resolver(f.mailboxId).resolve(fromAddr, category);
    // Taken inside the transaction, so a failure further down does not use up the number.
    const std::int64_t uid = nextUid(f.id);
    bool hasAttachments = false;
    // Inline parts, such as pictures shown within the text, do not count as attachments.
    for (const auto &a : parsed.attachments)
        hasAttachments = hasAttachments || !a.isInline;
    Statement &st = m_store.db().prepare(
        postgres ? "INSERT INTO messages (folder_id, uid, date, from_addr, from_name, to_addrs, subject, seen, flagged, "
                   "has_attachments, category, tab, message_id, size, snippet, body_text, raw, source_id, remote_uid, "
                   "body_pending, gm_msgid, search_doc) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                   "?, ?, CAST(? AS tsvector))"
                 : "INSERT INTO messages (folder_id, uid, date, from_addr, from_name, to_addrs, subject, seen, flagged, "
                   "has_attachments, category, tab, message_id, size, snippet, body_text, raw, source_id, remote_uid, "
                   "body_pending, gm_msgid) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // A zero date counts as absent. The message's own date comes first, then the one the remote
    // server gave, then the current time.
    const std::int64_t date = parsed.date ? parsed.date : remote && remote->internalDate ? remote->internalDate : Store::now();
    // Fills parameters 1 to 16; those from 17 on are bound by number below. A column added before
    // raw shifts all of those numbers, in both SQL texts. For the size, a positive value from the
    // remote copy wins over the length of the bytes at hand, which may be only part of the
    // message.
    st.bindAll(f.id, uid, date, fromAddr, fromName, toAddrs,
               parsed.subject, seen, flagged, hasAttachments, category, tab, parsed.messageId,
               remote && remote->size > 0 ? remote->size
               : raw                      ? static_cast<std::int64_t>(raw->size())
                                          : streamed->size,
               snippetOf(body), body);
    if (sourceId != 0) {
        st.bindBlob(17, std::string_view("", 0)); // a non-null empty blob: the bytes are in sources
        st.bind(18, sourceId);
    } else if (raw) {
        st.bindBlobNoCopy(17, *raw); // no copy of a source of megabytes
        st.bindNull(18);
    } else {
        st.bindZeroBlob(17, streamed->size); // filled below, in the same transaction
        st.bindNull(18);
    }
    if (remote) {
        st.bind(19, remote->remoteUid);
        st.bind(20, remote->bodyPending);
    } else {
        st.bindNull(19);
        st.bind(20, false);
    }
    if (remote && remote->gmailId != 0)
        st.bind(21, static_cast<std::int64_t>(remote->gmailId));
    else
        st.bindNull(21);
    if (postgres)
        st.bind(22, searchDoc);
    st.run();
    st.bindNull(17); // the cached statement must not keep pointing at the source
    // The row must exist before its blob can be filled. No other insert is issued in between, so
    // the last id is still this message's.
    if (sourceId == 0 && streamed)
        m_store.db().writeBlob("messages", "raw", m_store.db().lastInsertId(), streamed->size, streamed->write);
    // A source made above was already stored with a count of 1; only one supplied by the caller
    // still needs this message added.
    if (sourceId != 0 && !ownSource) {
        Statement &ref = m_store.db().prepare("UPDATE sources SET refs = refs + 1 WHERE id = ?");
        ref.bindAll(sourceId);
        ref.run();
    }
    m_store.notifyChange(f.mailboxId, f.name);
    tx.commit();
    return uid;
}

// Turns a message filed without its full body into a whole one, from state 1 (nothing yet) or 2
// (text only). If the row is already whole or gone, nothing changes.
void MailStore::completeBody(std::int64_t messageRow, const std::string &raw)
{
    const PreparedMessage prepared = prepare(raw);
    bool hasAttachments = false;
    for (const auto &a : prepared.parsed.attachments)
        hasAttachments = hasAttachments || !a.isInline;
    const std::string &body = prepared.body;
    Store::Transaction tx(m_store);
    const bool postgres = m_store.dialect() == Database::Dialect::Postgres;
    std::string searchDoc;
    // PostgreSQL needs the search words rebuilt with the new body. The condition passed is the
    // same as in the UPDATE below; when no document comes back, the method ends without touching
    // the message.
    if (postgres && !searchDocumentWith(messageRow, "body_pending <> 0", body, &searchDoc)) {
        tx.commit();
        return;
    }
    // A large source goes to the shared table, as when it is filed whole at once.
    const std::int64_t sourceId =
        static_cast<std::int64_t>(raw.size()) >= kSharedSourceFrom ? newSource(&raw, nullptr, 1) : 0;
    // Parameters are numbered so that both texts share the same bind calls; ?7 exists only for
    // PostgreSQL. A NULL ?8 keeps the source_id the row already has.
    Statement &st = m_store.db().prepare(
        postgres ? "UPDATE messages SET raw = ?1, size = ?2, has_attachments = ?3, snippet = ?4, body_text = ?5, "
                   "body_pending = 0, search_doc = CAST(?7 AS tsvector), source_id = COALESCE(?8, source_id) "
                   "WHERE id = ?6 AND body_pending <> 0 RETURNING folder_id"
                 : "UPDATE messages SET raw = ?1, size = ?2, has_attachments = ?3, snippet = ?4, body_text = ?5, "
                   "body_pending = 0, source_id = COALESCE(?8, source_id) "
                   "WHERE id = ?6 AND body_pending <> 0 RETURNING folder_id");
    if (sourceId != 0)
        st.bindBlob(1, std::string_view("", 0));
    else
        st.bindBlobNoCopy(1, raw);
    st.bind(2, static_cast<std::int64_t>(raw.size()));
    st.bind(3, hasAttachments);
    st.bind(4, snippetOf(body));
    st.bind(5, body);
    st.bind(6, messageRow);
    if (postgres)
        st.bind(7, searchDoc);
    if (sourceId != 0)
        st.bind(8, sourceId);
    else
        st.bindNull(8);
    std::int64_t folderId = 0;
    // The returned folder id doubles as proof that a row was updated. It stays 0 when the
    // body_pending condition matched nothing.
    if (st.step())
        folderId = st.integer(0);
    st.reset();
    st.bindNull(1); // the cached statement must not keep pointing at the source
    if (sourceId != 0 && folderId == 0) {
        // Its row was completed meanwhile: the source has no message.
        Statement &drop = m_store.db().prepare("DELETE FROM sources WHERE id = ?");
        drop.bindAll(sourceId);
        drop.run();
    }
    notifyFolder(folderId);
    tx.commit();
}

// Looks up the mailbox and name that notifyChange needs. A folder id of 0 means the caller's
// update matched no row, so there is no change to announce.
void MailStore::notifyFolder(std::int64_t folderId)
{
    if (folderId == 0)
        return;
    Statement &f = m_store.db().prepare("SELECT mailbox_id, name FROM folders WHERE id = ?");
    f.bindAll(folderId);
    if (f.step())
        m_store.notifyChange(f.integer(0), f.text(1));
    f.reset();
}

// Files a message already held whole into another folder without its bytes being supplied or
// parsed again. Only the remote UID is used from remote; date, text, size and search words come
// from the original row.
std::int64_t MailStore::insertCopy(const FolderRef &f, std::int64_t originalRow, bool seen, bool flagged,
                                   const RemoteCopy &remote)
{
    Store::Transaction tx(m_store);
    Database &db = m_store.db();
    const bool postgres = db.dialect() == Database::Dialect::Postgres;
    // Only a whole original will do, since the copy is written with body_pending 0 and would
    // otherwise claim to be complete.
    Statement &orig = db.prepare("SELECT from_addr, category, source_id FROM messages WHERE id = ? AND body_pending = 0");
    orig.bindAll(originalRow);
    if (!orig.step()) {
        orig.reset();
        throw StoreError("no whole message to copy");
    }
    const std::string fromAddr = orig.text(0);
    const std::string category = orig.text(1);
    std::int64_t sourceId = orig.isNull(2) ? 0 : orig.integer(2);
    orig.reset();
    // Must come before the copy is inserted, because the INSERT below reads source_id from the
    // original row. The new source starts at 1 for the original, and the copy raises it to 2. An
    // original that already shares a source skips this step.
    if (sourceId == 0) {
        // The first copy: the source moves out of the row into the shared table.
        Statement &move = db.prepare("INSERT INTO sources (raw, refs) SELECT raw, 1 FROM messages WHERE id = ?");
        move.bindAll(originalRow);
        move.run();
        sourceId = db.lastInsertId();
        Statement &point = db.prepare(postgres ? "UPDATE messages SET source_id = ?, raw = ''::bytea WHERE id = ?"
                                               : "UPDATE messages SET source_id = ?, raw = X'' WHERE id = ?");
        point.bindAll(sourceId, originalRow);
        point.run();
    }
    const std::string tab = f.role == "inbox" ? TabStore(m_store).resolver(f.mailboxId).resolve(fromAddr, category) : "primary";
    const std::int64_t uid = nextUid(f.id);
    Statement &st = db.prepare(
        postgres ? "INSERT INTO messages (folder_id, uid, date, from_addr, from_name, to_addrs, subject, seen, flagged, "
                   "has_attachments, category, tab, message_id, size, snippet, body_text, raw, source_id, remote_uid, "
                   "body_pending, gm_msgid, search_doc) SELECT ?, ?, date, from_addr, from_name, to_addrs, subject, ?, ?, "
                   "has_attachments, category, ?, message_id, size, snippet, body_text, ''::bytea, source_id, ?, 0, "
                   "gm_msgid, search_doc FROM messages WHERE id = ?"
                 : "INSERT INTO messages (folder_id, uid, date, from_addr, from_name, to_addrs, subject, seen, flagged, "
                   "has_attachments, category, tab, message_id, size, snippet, body_text, raw, source_id, remote_uid, "
                   "body_pending, gm_msgid) SELECT ?, ?, date, from_addr, from_name, to_addrs, subject, ?, ?, "
                   "has_attachments, category, ?, message_id, size, snippet, body_text, X'', source_id, ?, 0, gm_msgid "
                   "FROM messages WHERE id = ?");
    st.bindAll(f.id, uid, seen, flagged, tab, remote.remoteUid, originalRow);
    st.run();
    Statement &ref = db.prepare("UPDATE sources SET refs = refs + 1 WHERE id = ?");
    ref.bindAll(sourceId);
    ref.run();
    m_store.notifyChange(f.mailboxId, f.name);
    tx.commit();
    return uid;
}

// Stores the readable text of a message whose remaining parts are not here yet, leaving raw and
// size as they are. Whether there are attachments comes from the caller, because the text alone
// cannot show it.
void MailStore::completeText(std::int64_t messageRow, const std::string &textSource, bool hasAttachments)
{
    const PreparedMessage prepared = prepare(textSource);
    Store::Transaction tx(m_store);
    const bool postgres = m_store.dialect() == Database::Dialect::Postgres;
    std::string searchDoc;
    if (postgres && !searchDocumentWith(messageRow, "body_pending = 1", prepared.body, &searchDoc)) {
        tx.commit();
        return;
    }
    // 2: the text is in, the rest of the message is still on the server.
    Statement &st = m_store.db().prepare(
        postgres ? "UPDATE messages SET has_attachments = ?, snippet = ?, body_text = ?, body_pending = 2, "
                   "search_doc = CAST(?5 AS tsvector) WHERE id = ?4 AND body_pending = 1 RETURNING folder_id"
                 : "UPDATE messages SET has_attachments = ?, snippet = ?, body_text = ?, body_pending = 2 "
                   "WHERE id = ? AND body_pending = 1 RETURNING folder_id");
    // Only state 1 is accepted, so text arriving late cannot overwrite a message that completeBody
    // has finished. State 2 remains open to completeBody, which takes any non-zero value.
    st.bindAll(hasAttachments, snippetOf(prepared.body), prepared.body, messageRow);
    if (postgres)
        st.bind(5, searchDoc);
    std::int64_t folderId = 0;
    if (st.step())
        folderId = st.integer(0);
    st.reset();
    notifyFolder(folderId);
    tx.commit();
}

// Queues one change for the remote server; local folders have no remote name and are skipped. f is
// the folder the message is in before the change. Call it before deleting or moving the row, since
// the remote UID is read from there.
void MailStore::journal(const FolderRef &f, std::int64_t messageRow, const std::string &op, const std::string &target)
{
    if (f.remoteName.empty())
        return;
    Database &db = m_store.db();
    // A message not yet confirmed on the server (moved a moment ago) has no UID there yet: 0,
    // which the worker fills in from the entry that gives it one.
    Statement &uid = db.prepare("SELECT COALESCE(remote_uid, 0) FROM messages WHERE id = ?");
    uid.bindAll(messageRow);
    const std::int64_t remoteUid = uid.step() ? uid.integer(0) : 0;
    uid.reset();
    Statement &st = db.prepare(
        "INSERT INTO sync_journal (mailbox_id, message_row, op, folder, remote_uid, uid_validity, target, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    st.bindAll(f.mailboxId, messageRow, op, f.remoteName, remoteUid, f.uidValidity, target, Store::now());
    st.run();
}

// Loads one message with its source, or an empty optional if the folder has no such UID.
std::optional<StoredMessage> MailStore::message(const FolderRef &f, std::int64_t uid)
{
    Store::Read read(m_store);
    Database &db = read.db();
    std::optional<StoredMessage> out;
    // The row and its source from one snapshot: a copy made meanwhile moves the source out of
    // the row into the shared table.
    db.readConsistently([&] {
        Statement &st = db.prepare("SELECT id, seen, flagged, date, from_addr, body_pending, source_id FROM messages "
                                   "WHERE folder_id = ? AND uid = ?");
        st.bindAll(f.id, uid);
        // This return leaves only the lambda; out stays empty and is returned as such.
        if (!st.step()) {
            st.reset();
            return;
        }
        out = StoredMessage{st.integer(0), uid, st.integer(1) != 0, st.integer(2) != 0, st.integer(3), st.text(4), {},
                            st.integer(5) != 0};
        const std::int64_t sourceId = st.isNull(6) ? 0 : st.integer(6);
        st.reset();
        out->raw = readSource(db, out->id, sourceId);
    });
    return out;
}

std::string MailStore::readSource(Database &db, std::int64_t messageRow, std::int64_t sourceId)
{
    // Once a source is shared, the row's own raw is an empty blob, so a non-zero sourceId must be
    // followed.
    return sourceId != 0 ? db.readBlob("sources", "raw", sourceId) : db.readBlob("messages", "raw", messageRow);
}

void MailStore::markSeen(const FolderRef &f, const StoredMessage &m)
{
    if (m.seen)
        return;
    Store::Transaction tx(m_store);
    // m may be out of date, so the UPDATE checks seen again. If another caller marked the message
    // first, no row changes and neither a journal entry nor a notification follows.
    Statement &st = m_store.db().prepare("UPDATE messages SET seen = 1 WHERE id = ? AND seen = 0");
    st.bindAll(m.id);
    st.run();
    if (m_store.db().changes() > 0) {
        journal(f, m.id, "seen");
        m_store.notifyChange(f.mailboxId, f.name);
    }
    tx.commit();
}

// Applies one action to the listed UIDs, or with all set to every message that matches filter.
// Destination problems and unknown actions are raised as ApiError before any message is changed.
int MailStore::applyAction(const FolderRef &f, const std::string &action, const std::vector<std::int64_t> &uids,
                           bool all, const ListFilter &filter, const std::string &to)
{
    static const std::set<std::string> known = {"read", "unread", "flag", "unflag", "archive", "trash", "spam", "move"};
    if (!known.count(action))
        throw ApiError(400, "Ação desconhecida: " + action);
    Store::Transaction tx(m_store);
    Database &db = m_store.db();

    // Destination first, so a bad one refuses before anything changes.
    std::optional<FolderRef> dest;
    bool purge = false;
    if (action == "move") {
        if (to.empty())
            throw ApiError(400, "Informe a pasta de destino (\"to\").");
        dest = folder(f.mailboxId, to);
        if (!dest)
            throw ApiError(404, "Pasta de destino não encontrada: " + to);
    } else if (action == "archive" || action == "spam" || action == "trash") {
        const std::string role = action == "archive" ? "archive" : action == "spam" ? "junk" : "trash";
        dest = folderByRole(f.mailboxId, role);
        // Gmail keeps no archive folder: archiving takes the message out of the inbox, where it
        // stays in All Mail.
        if (!dest && role == "archive" && !f.remoteName.empty())
            dest = folderByRole(f.mailboxId, "all");
        if (!dest)
            throw ApiError(409, "Esta caixa não tem a pasta para esta ação.");
        // Trashing a message that is already in the trash deletes it for good. For the other
        // actions, a destination equal to the current folder leaves the messages as they are.
        purge = action == "trash" && dest->id == f.id;
    }

    std::vector<std::int64_t> ids;
    if (all) {
        ids = matchingIds(f, filter);
    } else {
        Statement &find = db.prepare("SELECT id FROM messages WHERE folder_id = ? AND uid = ?");
        // The set drops repeated UIDs and sorts them, so moved messages get their new UIDs in the
        // old order: {9, 3, 9} is handled as 3, then 9.
        std::set<std::int64_t> unique(uids.begin(), uids.end());
        for (const std::int64_t uid : unique) {
            find.bindAll(f.id, uid);
            if (find.step())
                ids.push_back(find.integer(0));
            find.reset();
        }
    }

    // The answer counts the messages the action was applied to, whether or not each one changed
    // (marking two as read when one already was still tells the user "2").
    int changed = 0;
    if (action == "read" || action == "unread" || action == "flag" || action == "unflag") {
        const bool value = action == "read" || action == "flag";
        Statement &st = db.prepare(action == "read" || action == "unread"
                                       ? "UPDATE messages SET seen = ? WHERE id = ? AND seen <> ?"
                                       : "UPDATE messages SET flagged = ? WHERE id = ? AND flagged <> ?");
        // The journal has its own words for read and unread; flag and unflag are passed on
        // unchanged.
        const std::string op = action == "read" ? "seen" : action == "unread" ? "unseen" : action;
        for (const std::int64_t id : ids) {
            // The value is bound twice, to set it and to skip rows that already have it. Those
            // skipped rows produce no journal entry.
            st.bindAll(value, id, value);
            st.run();
            if (db.changes() > 0)
                journal(f, id, op);
            changed += db.changes();
        }
        if (changed > 0)
            m_store.notifyChange(f.mailboxId, f.name);
    } else if (purge) {
        Statement &st = db.prepare("DELETE FROM messages WHERE id = ?");
        for (const std::int64_t id : ids) {
            // Journaled first: after the DELETE there would be no row left to read the remote UID
            // from.
            journal(f, id, "delete");
            st.bindAll(id);
            st.run();
            changed += db.changes();
        }
        if (changed > 0)
            m_store.notifyChange(f.mailboxId, f.name);
    } else if (dest && dest->id != f.id) {
        // A moved message gets a new UID in its new folder, as an IMAP server would assign.
        std::optional<TabStore::Resolver> resolver;
        // The resolver is built once for the whole batch, and only when moving into the inbox;
        // elsewhere messages get the tab "primary".
        if (dest->role == "inbox")
            resolver = TabStore(m_store).resolver(f.mailboxId);
        Statement &info = db.prepare("SELECT from_addr, category FROM messages WHERE id = ?");
        Statement &move = db.prepare("UPDATE messages SET folder_id = ?, uid = ?, tab = ?, remote_uid = NULL WHERE id = ?");
        // A move is journaled as an operation between two remote folders, so both ends must be
        // remote or both local. The check runs before the first row is touched.
        if (f.remoteName.empty() != dest->remoteName.empty())
            throw ApiError(409, "Não é possível mover entre pastas deste servidor e de outro.");
        for (const std::int64_t id : ids) {
            std::string tab = "primary";
            if (resolver) {
                info.bindAll(id);
                if (info.step())
                    tab = resolver->resolve(info.text(0), info.text(1));
                info.reset();
            }
            // Must precede the UPDATE, which clears remote_uid: the old UID is not valid in the
            // destination folder.
            journal(f, id, "move", dest->remoteName);
            move.bindAll(dest->id, nextUid(dest->id), tab, id);
            move.run();
            changed += db.changes();
        }
        if (changed > 0) {
            m_store.notifyChange(f.mailboxId, f.name);
            m_store.notifyChange(f.mailboxId, dest->name);
        }
    }
    tx.commit();
    // Counts the messages found, not the UIDs requested: {5, 5, 9} gives 1 when only 5 exists. The
    // changed counter above serves just to decide on notifications.
    return static_cast<int>(ids.size());
}

} // namespace ostrel::engine
