/*
 * Keeps the database side of mailboxes mirrored from IMAP servers: accounts, folders, message rows
 * and a journal of user actions waiting to reach the server. MailboxSync drives it: saveFolders
 * sets up the folder rows; file, removeRows and applyFlags bring one folder in line with the
 * server; setFolderState then records how far that went; completeBody and completeText fill in
 * text that was left for later. A row is tied to its server message by remote_uid, which is NULL
 * while the server's UID is not known. The journal runs the other way: nextJournal hands out the
 * oldest entry, and finishJournal or undoJournal removes it.
 */
#include "engine/sync/remote_store.h"

#include "engine/store/mail_store.h"
#include "engine/store/store.h"
#include "engine/store/tab_store.h"
#include "engine/sync/secret_box.h"

#include <algorithm>
#include <cctype>

namespace ostrel::engine {

namespace {

// Works byte by byte. In the default C locale the bytes of non-ASCII UTF-8 letters stay as they
// are, so an accented capital is not lowered. The cast to unsigned char is needed because
// std::tolower is undefined for negative values.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Sort key for saveFolders. The 9 is both the length of the table and the rank of an empty or
// unlisted role, so the loop bound and the last return must change together with the table.
int roleOrder(const std::string &role)
{
    static const char *const order[] = {"inbox", "flagged", "drafts", "sent", "archive", "junk", "trash", "all", "important"};
    for (int i = 0; i < 9; ++i)
        if (role == order[i])
            return i;
    return 9;
}

// SQLite is told which index a statement reads (its planner misjudged these); PostgreSQL has no
// such hint and chooses by its statistics.
std::string indexedBy(const Store &store, const char *index)
{
    // The leading space lets callers append this straight after the table name. SQLite refuses to
    // prepare a statement whose named index does not exist, so renaming an index in the schema
    // breaks the queries that use it.
    return store.dialect() == Database::Dialect::Sqlite ? std::string(" INDEXED BY ") + index : std::string();
}

} // namespace

// Tries the name INBOX first, then the special-use attributes, then common folder names.
// Attributes are compared exactly, so they must arrive in upper case. An empty result means an
// ordinary folder.
std::string folderRole(const ImapFolderInfo &folder, bool serverHasSpecialUse)
{
    if (lower(folder.name) == "inbox")
        return "inbox";
    static const std::pair<const char *, const char *> special[] = {
        {"\\SENT", "sent"}, {"\\DRAFTS", "drafts"}, {"\\TRASH", "trash"}, {"\\JUNK", "junk"}, {"\\ARCHIVE", "archive"},
        {"\\ALL", "all"}, {"\\FLAGGED", "flagged"}, {"\\IMPORTANT", "important"},
    };
    // The table's order decides when a folder carries two of these attributes: one marked both
    // \ALL and \ARCHIVE becomes "archive".
    for (const auto &[attr, role] : special)
        if (std::find(folder.attributes.begin(), folder.attributes.end(), attr) != folder.attributes.end())
            return role;
    // A server that marks its special folders is taken at its word: an unmarked folder that
    // happens to be called "Trash" gets no role there.
    if (serverHasSpecialUse)
        return {};
    // Servers without special-use flags: the usual names, as the last part of the path.
    std::string leaf = lower(decodeImapFolderName(folder.name));
    // With delimiter '.', "INBOX.Sent Items" has been lowered to "inbox.sent items" and is cut to
    // "sent items", which maps to "sent". A delimiter of 0 means a flat name, which is compared
    // whole.
    if (folder.delimiter != 0) {
        const auto cut = leaf.rfind(folder.delimiter);
        if (cut != std::string::npos)
            leaf = leaf.substr(cut + 1);
    }
    static const std::pair<const char *, const char *> names[] = {
        {"sent", "sent"}, {"sent items", "sent"}, {"sent messages", "sent"}, {"sent mail", "sent"}, {"enviados", "sent"},
        {"itens enviados", "sent"}, {"drafts", "drafts"}, {"rascunhos", "drafts"}, {"trash", "trash"},
        {"deleted items", "trash"}, {"deleted messages", "trash"}, {"lixeira", "trash"}, {"junk", "junk"},
        {"spam", "junk"}, {"junk e-mail", "junk"}, {"lixo eletrônico", "junk"}, {"archive", "archive"},
        {"arquivo", "archive"}, {"arquivos", "archive"},
    };
    for (const auto &[name, role] : names)
        if (leaf == name)
            return role;
    return {};
}

namespace {

// The message as far as its text goes: its own header fields (those of its MIME layout left out)
// over a multipart/alternative of the text parts read from the server.
std::string textSource(const std::string &headerBlock, const ImapStructure &structure)
{
    std::string out;
    bool keep = true;
    std::size_t at = 0;
    while (at < headerBlock.size()) {
        // Moves end one past the newline, so each line keeps its own line ending; a last line
        // without one runs to the end of the block.
        std::size_t end = headerBlock.find('\n', at);
        end = end == std::string::npos ? headerBlock.size() : end + 1;
        const std::string_view line(headerBlock.data() + at, end - at);
        if (line == "\r\n" || line == "\n")
            break;
        // Only a line that starts a field decides keep; a folded continuation line inherits it. A
        // Content-Type whose boundary sits on the next, indented line is thus dropped as a whole,
        // and no stray parameter ends up attached to the field before it.
        if (line.front() != ' ' && line.front() != '\t') {
            const std::string name = lower(std::string(line.substr(0, line.find(':'))));
            keep = name.rfind("content-", 0) != 0 && name != "mime-version";
        }
        if (keep)
            out.append(line);
        at = end;
    }
    // A header block cut off in mid-line has no final newline; without this one, MIME-Version
    // would be glued to the last kept field.
    if (!out.empty() && out.back() != '\n')
        out += "\r\n";
    // For UID 42 this starts as "=_ostrel_text_42" and grows to "=_ostrel_text_42_" if a body
    // contains the first form. One pass over the parts is enough: a body that lacks the shorter
    // string cannot contain a longer one that begins with it.
    std::string boundary = "=_ostrel_text_" + std::to_string(structure.uid);
    for (const auto &part : structure.texts)
        while (part.body.find(boundary) != std::string::npos)
            boundary += "_";
    out += "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n";
    for (const auto &part : structure.texts)
        out += "--" + boundary + "\r\n" + part.mimeHeader + "\r\n" + part.body + "\r\n";
    out += "--" + boundary + "--\r\n";
    return out;
}

} // namespace

RemoteStore::RemoteStore(Store &store, const SecretBox &secrets)
    : m_store(store)
    , m_secrets(secrets)
{
}

std::vector<std::int64_t> RemoteStore::mailboxes()
{
    Store::Read read(m_store);
    Statement &st = read.db().prepare("SELECT mailbox_id FROM remote_accounts ORDER BY mailbox_id");
    std::vector<std::int64_t> out;
    while (st.step())
        out.push_back(st.integer(0));
    return out;
}

// Stops at the first row instead of reading to the end, so the statement is reset by hand; in
// SQLite a statement left standing on a row keeps its read open. The other single-row lookups here
// do the same.
bool RemoteStore::isRemote(std::int64_t mailboxId)
{
    Store::Read read(m_store);
    Statement &st = read.db().prepare("SELECT 1 FROM remote_accounts WHERE mailbox_id = ?");
    st.bindAll(mailboxId);
    const bool out = st.step();
    st.reset();
    return out;
}

// Gives none when the mailbox has no remote_accounts row, which MailboxSync::run takes as the
// signal to end its thread. A stored URL that does not parse throws instead.
std::optional<RemoteAccount> RemoteStore::account(std::int64_t mailboxId)
{
    Store::Read read(m_store);
    Statement &st = read.db().prepare(
        "SELECT m.email, r.provider, r.imap_url, r.smtp_url, r.login, r.secret, r.files_sent, r.auth_failed "
        "FROM remote_accounts r JOIN mailboxes m ON m.id = r.mailbox_id WHERE r.mailbox_id = ?");
    st.bindAll(mailboxId);
    std::optional<RemoteAccount> out;
    if (st.step()) {
        RemoteAccount a;
        a.mailboxId = mailboxId;
        a.email = st.text(0);
        a.provider = st.text(1);
        a.imap = ServerUrl::parse(st.text(2), ServerUrl::Protocol::Imap);
        a.smtp = ServerUrl::parse(st.text(3), ServerUrl::Protocol::Smtp);
        a.login = st.text(4);
        // The sealed secret is copied out so that the statement is already reset when the secret
        // is opened.
        const std::string sealed = st.blob(5);
        a.filesSentMail = st.integer(6) != 0;
        a.authFailed = st.integer(7) != 0;
        st.reset();
        a.password = m_secrets.open(sealed);
        out = std::move(a);
    }
    st.reset();
    return out;
}

// Links a mailbox, or links it again with new servers or a new password. An existing mailbox with
// this email keeps its id, and so its folders and messages. The second link also clears
// auth_failed, which is what lets a sync halted by a refused password go on.
std::int64_t RemoteStore::saveAccount(const std::string &email, const ProviderEndpoints &servers, const std::string &password)
{
    Store::Transaction tx(m_store);
    Database &db = m_store.db();
    // 0 stands for "not found" and relies on real ids never being 0.
    std::int64_t id = 0;
    {
        Statement &find = db.prepare("SELECT id FROM mailboxes WHERE email = ?");
        find.bindAll(email);
        if (find.step())
            id = find.integer(0);
        find.reset();
    }
    if (id == 0) {
        // No password hash: a provider's mailbox is checked by its own server.
        Statement &ins = db.prepare("INSERT INTO mailboxes (email, password_hash, created_at) VALUES (?, '', ?)");
        ins.bindAll(email, Store::now());
        ins.run();
        id = db.lastInsertId();
    }
    Statement &st = db.prepare(
        "INSERT INTO remote_accounts (mailbox_id, provider, imap_url, smtp_url, login, secret, files_sent, auth_failed) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, 0) ON CONFLICT (mailbox_id) DO UPDATE SET provider = excluded.provider, "
        "imap_url = excluded.imap_url, smtp_url = excluded.smtp_url, login = excluded.login, secret = excluded.secret, "
        "files_sent = excluded.files_sent, auth_failed = 0");
    st.bind(1, id);
    st.bind(2, servers.provider);
    st.bind(3, servers.imap.text());
    st.bind(4, servers.smtp.text());
    st.bind(5, email);
    st.bindBlob(6, m_secrets.seal(password));
    st.bind(7, servers.filesSentMail);
    st.run();
    TabStore(m_store).ensureDefaults(id);
    tx.commit();
    return id;
}

// The auth_failed = 0 condition makes repeated calls harmless: the first one changes a row and
// raises password_gen, say from 4 to 5; a second changes none and leaves it at 5. changes() has to
// be read before another statement runs.
void RemoteStore::markAuthFailed(std::int64_t mailboxId)
{
    Store::Transaction tx(m_store);
    Statement &st = m_store.db().prepare("UPDATE remote_accounts SET auth_failed = 1 WHERE mailbox_id = ? AND auth_failed = 0");
    st.bindAll(mailboxId);
    st.run();
    if (m_store.db().changes() > 0) {
        Statement &gen = m_store.db().prepare("UPDATE mailboxes SET password_gen = password_gen + 1 WHERE id = ?");
        gen.bindAll(mailboxId);
        gen.run();
    }
    tx.commit();
}

// Expects the server's complete folder list, since a local folder that is missing from it is
// deleted. Called again on each full pass, it updates the rows in place.
void RemoteStore::saveFolders(std::int64_t mailboxId, const std::vector<ImapFolderInfo> &serverFolders)
{
    // One marked folder is enough to turn off guessing by name for the whole mailbox. \FLAGGED and
    // \IMPORTANT do not count, so a server offering only those still has its sent and trash
    // folders found by name.
    const bool specialUse = std::any_of(serverFolders.begin(), serverFolders.end(), [](const ImapFolderInfo &f) {
        for (const auto &a : f.attributes)
            if (a == "\\SENT" || a == "\\TRASH" || a == "\\DRAFTS" || a == "\\JUNK" || a == "\\ALL" || a == "\\ARCHIVE")
                return true;
        return false;
    });
    struct Wanted
    {
        std::string remote, name, role;
    };
    std::vector<Wanted> wanted;
    std::set<std::string> roles;
    for (const auto &f : serverFolders) {
        // These names exist only as nodes of the folder tree and cannot be selected, so a sync of
        // them would fail.
        if (std::find(f.attributes.begin(), f.attributes.end(), "\\NOSELECT") != f.attributes.end()
            || std::find(f.attributes.begin(), f.attributes.end(), "\\NONEXISTENT") != f.attributes.end())
            continue;
        std::string role = folderRole(f, specialUse);
        // The first folder in the server's order wins a role; a later claimant stays as an
        // ordinary folder. Empty roles are never put into the set, so any number of folders can go
        // without one.
        if (!role.empty() && !roles.insert(role).second)
            role.clear(); // one folder per role
        // The inbox is stored as "INBOX" however the server spells it, while the undecoded server
        // name is kept beside it, because SELECT needs that exact form.
        const std::string name = role == "inbox" ? std::string("INBOX") : decodeImapFolderName(f.name);
        wanted.push_back({f.name, name, role});
    }
    // Stable, so folders of equal rank, above all those without a role, keep the order the server
    // listed them in.
    std::stable_sort(wanted.begin(), wanted.end(), [](const Wanted &a, const Wanted &b) {
        return roleOrder(a.role) < roleOrder(b.role);
    });
    Store::Transaction tx(m_store);
    Database &db = m_store.db();
    std::set<std::string> keep;
    int position = 0;
    for (const auto &w : wanted) {
        keep.insert(w.remote);
        // Updating on conflict, rather than deleting and inserting, keeps the folder's id and with
        // it the messages that point there. A folder renamed on the server does not match by name:
        // it gets a new row and the old one is removed below.
        Statement &up = db.prepare(
            "INSERT INTO folders (mailbox_id, name, role, position, remote_name) VALUES (?, ?, ?, ?, ?) "
            "ON CONFLICT (mailbox_id, name) DO UPDATE SET role = excluded.role, position = excluded.position, "
            "remote_name = excluded.remote_name");
        up.bindAll(mailboxId, w.name, w.role, ++position, w.remote);
        up.run();
    }
    // Folders the server no longer has go, with their copies.
    Statement &all = db.prepare("SELECT id, remote_name, name FROM folders WHERE mailbox_id = ?");
    all.bindAll(mailboxId);
    // The doomed rows are collected first and deleted after the read has ended, so the table is
    // not changed under a running SELECT.
    std::vector<std::pair<std::int64_t, std::string>> gone;
    while (all.step())
        if (!keep.count(all.text(1)))
            gone.emplace_back(all.integer(0), all.text(2));
    all.reset();
    for (const auto &[id, name] : gone) {
        Statement &del = db.prepare("DELETE FROM folders WHERE id = ?");
        del.bindAll(id);
        del.run();
        m_store.notifyChange(mailboxId, name);
    }
    tx.commit();
}

std::vector<FolderRef> RemoteStore::folders(std::int64_t mailboxId)
{
    Store::Read read(m_store);
    Statement &st = read.db().prepare(
        "SELECT id, name, role, remote_name, uid_validity FROM folders WHERE mailbox_id = ? AND remote_name IS NOT NULL "
        "ORDER BY position");
    st.bindAll(mailboxId);
    std::vector<FolderRef> out;
    while (st.step())
        out.push_back({st.integer(0), mailboxId, st.text(1), st.text(2), st.text(3), st.integer(4)});
    return out;
}

// An id with no row gives a default FolderState. syncFolder takes a uidValidity of 0 as a folder
// never looked at before and compares its messages in full.
RemoteStore::FolderState RemoteStore::folderState(std::int64_t folderId)
{
    Store::Read read(m_store);
    Statement &st = read.db().prepare("SELECT uid_validity, remote_uid_next, modseq FROM folders WHERE id = ?");
    st.bindAll(folderId);
    FolderState out;
    if (st.step())
        out = {st.integer(0), st.integer(1), st.integer(2)};
    st.reset();
    return out;
}

// syncFolder calls this last, with the numbers SELECT gave before the work began. If the pass
// breaks off, the old numbers stay and the next pass finds the difference again; mail that arrives
// during the pass shows up as a higher UIDNEXT.
void RemoteStore::setFolderState(std::int64_t folderId, const FolderState &state)
{
    Store::Transaction tx(m_store);
    Statement &st = m_store.db().prepare("UPDATE folders SET uid_validity = ?, remote_uid_next = ?, modseq = ? WHERE id = ?");
    st.bindAll(state.uidValidity, state.uidNext, state.modseq, folderId);
    st.run();
    tx.commit();
}

void RemoteStore::resetFolder(const FolderRef &folder, std::int64_t uidValidity)
{
    Store::Transaction tx(m_store);
    Database &db = m_store.db();
    // A changed UIDVALIDITY voids every UID known so far, so the copies bound to one are dropped
    // and fetched anew. Rows still without a UID stay, because file can match them by Message-ID.
    Statement &del = db.prepare("DELETE FROM messages WHERE folder_id = ? AND remote_uid IS NOT NULL");
    del.bindAll(folder.id);
    del.run();
    Statement &j = db.prepare("DELETE FROM sync_journal WHERE mailbox_id = ? AND folder = ? AND uid_validity <> ?");
    j.bindAll(folder.mailboxId, folder.remoteName, uidValidity);
    j.run();
    // Zeroing both counters makes the next comparison see a change and ask for the flags of all
    // messages, not just of those changed since an old mod-sequence.
    Statement &st = db.prepare("UPDATE folders SET uid_validity = ?, remote_uid_next = 0, modseq = 0 WHERE id = ?");
    st.bindAll(uidValidity, folder.id);
    st.run();
    m_store.notifyChange(folder.mailboxId, folder.name);
    tx.commit();
}

// Rows without a server UID are left out, so syncFolder cannot mistake a message that is still
// waiting for its UID for one that vanished from the server.
std::map<std::uint32_t, LocalCopy> RemoteStore::localCopies(std::int64_t folderId)
{
    Store::Read read(m_store);
    Statement &st = read.db().prepare(
        "SELECT remote_uid, id, seen, flagged FROM messages WHERE folder_id = ? AND remote_uid IS NOT NULL");
    st.bindAll(folderId);
    std::map<std::uint32_t, LocalCopy> out;
    while (st.step())
        out[static_cast<std::uint32_t>(st.integer(0))] = {st.integer(1), st.integer(2) != 0, st.integer(3) != 0};
    return out;
}

// UIDs the sync must leave alone until the user's own change to them has been written. An entry
// without a UID contributes 0, which is never a valid IMAP UID and so matches no message, but it
// still makes the set non-empty, and syncFolder then takes the full UID list instead of its
// shortcut.
std::set<std::uint32_t> RemoteStore::journalled(std::int64_t mailboxId, const std::string &remoteName)
{
    Store::Read read(m_store);
    Statement &st = read.db().prepare("SELECT remote_uid FROM sync_journal WHERE mailbox_id = ? AND folder = ?");
    st.bindAll(mailboxId, remoteName);
    std::set<std::uint32_t> out;
    while (st.step())
        out.insert(static_cast<std::uint32_t>(st.integer(0)));
    return out;
}

// Either gives a waiting local row its server UID or inserts a new one. Say a message was moved
// and the server did not report its new UID: its row has a NULL remote_uid, and when the target
// folder shows UID 87 with the same Message-ID, the row takes 87 instead of appearing twice.
void RemoteStore::file(const FolderRef &folder, const ImapMessage &m, bool bodyPending)
{
    // Parsed once: the Message-ID to match, and the fields to file it with.
    const PreparedMessage prepared = MailStore::prepare(m.content);
    const std::string &messageId = prepared.parsed.messageId;
    Store::Transaction tx(m_store);
    Database &db = m_store.db();
    if (!messageId.empty()) {
        // LIMIT 1 pairs one server message with one row, so two waiting rows with the same
        // Message-ID need two server messages. An adopted row keeps its own content and flags.
        Statement &adopt = db.prepare("UPDATE messages SET remote_uid = ? WHERE id = (SELECT id FROM messages"
                                      + indexedBy(m_store, "messages_awaiting_uid")
                                      + " WHERE folder_id = ? AND remote_uid IS NULL AND message_id = ? LIMIT 1)");
        adopt.bindAll(static_cast<std::int64_t>(m.flags.uid), folder.id, messageId);
        adopt.run();
        if (db.changes() > 0) {
            tx.commit();
            return;
        }
    }
    // The size comes from the server and not from m.content, which may be only the header block
    // when bodyPending is set.
    RemoteCopy copy{static_cast<std::int64_t>(m.flags.uid), bodyPending, m.internalDate, static_cast<std::int64_t>(m.size),
                    m.gmailId};
    MailStore(m_store).insert(folder, m.content, prepared, m.flags.seen, m.flags.flagged, 0, &copy);
    tx.commit();
}

// True means the message is filed and needs no download; on false the caller must fetch it. The
// body_pending = 0 condition matters because a copy of a row holding only headers would pass for a
// complete message.
bool RemoteStore::fileGmailCopy(const FolderRef &folder, const ImapMessage &m)
{
    if (m.gmailId == 0)
        return false;
    Store::Transaction tx(m_store);
    Statement &st = m_store.db().prepare(
        "SELECT m.id FROM messages m JOIN folders f ON f.id = m.folder_id WHERE m.gm_msgid = ? AND f.mailbox_id = ? "
        "AND m.folder_id <> ? AND m.body_pending = 0 LIMIT 1");
    st.bindAll(static_cast<std::int64_t>(m.gmailId), folder.mailboxId, folder.id);
    const std::optional<std::int64_t> original = st.step() ? std::optional<std::int64_t>(st.integer(0)) : std::nullopt;
    st.reset();
    if (!original)
        return false;
    RemoteCopy copy{static_cast<std::int64_t>(m.flags.uid), false, m.internalDate, 0, m.gmailId};
    MailStore(m_store).insertCopy(folder, *original, m.flags.seen, m.flags.flagged, copy);
    tx.commit();
    return true;
}

void RemoteStore::applyFlags(const FolderRef &folder, const std::vector<ImapFlags> &flags, const std::set<std::uint32_t> &skip)
{
    Store::Transaction tx(m_store);
    // The last condition leaves rows that already match untouched, so changes() counts real
    // differences and a pass that alters nothing sends no notification. UIDs without a local row
    // simply match nothing.
    Statement &st = m_store.db().prepare(
        "UPDATE messages SET seen = ?, flagged = ? WHERE folder_id = ? AND remote_uid = ? AND (seen <> ? OR flagged <> ?)");
    int changed = 0;
    for (const auto &f : flags) {
        // With the user's "seen" for UID 12 still in the journal, the server reports it as unread;
        // applying that would undo the user's action on screen.
        if (skip.count(f.uid))
            continue;
        st.bindAll(f.seen, f.flagged, folder.id, static_cast<std::int64_t>(f.uid), f.seen, f.flagged);
        st.run();
        changed += m_store.db().changes();
    }
    if (changed > 0)
        m_store.notifyChange(folder.mailboxId, folder.name);
    tx.commit();
}

void RemoteStore::removeRows(const FolderRef &folder, const std::vector<std::int64_t> &rows)
{
    if (rows.empty())
        return;
    Store::Transaction tx(m_store);
    Statement &st = m_store.db().prepare("DELETE FROM messages WHERE id = ?");
    for (const auto row : rows) {
        st.bindAll(row);
        st.run();
    }
    m_store.notifyChange(folder.mailboxId, folder.name);
    tx.commit();
}

std::vector<PendingBody> RemoteStore::pendingBodies(std::int64_t mailboxId, int limit)
{
    Store::Read read(m_store);
    // Newest first, the inbox before the rest: folder by folder, each read in its index's order
    // (one query over the whole mailbox sorted every pending message for each batch).
    std::vector<std::pair<std::int64_t, std::string>> folders;
    // role <> 'inbox' is false for the inbox, and false sorts before true.
    Statement &f = read.db().prepare(
        "SELECT id, remote_name FROM folders WHERE mailbox_id = ? ORDER BY role <> 'inbox', position");
    f.bindAll(mailboxId);
    while (f.step())
        folders.emplace_back(f.integer(0), f.text(1));
    f.reset();
    std::vector<PendingBody> out;
    Statement &st = read.db().prepare("SELECT id, remote_uid FROM messages" + indexedBy(m_store, "messages_body_pending")
                                      + " WHERE folder_id = ? AND body_pending = 1 AND remote_uid IS NOT NULL "
                                        "ORDER BY date DESC LIMIT ?");
    for (const auto &[folderId, remoteName] : folders) {
        if (static_cast<int>(out.size()) >= limit)
            break;
        // Each folder may fill only what is left of the limit: with a limit of 20 and 15 rows from
        // the inbox, the next folder is asked for 5.
        st.bindAll(folderId, limit - static_cast<int>(out.size()));
        while (st.step())
            out.push_back({st.integer(0), remoteName, static_cast<std::uint32_t>(st.integer(1))});
        st.reset();
    }
    return out;
}

// Tests for any non-zero body_pending, where the background pass takes only 1, so a message that
// pass no longer picks up can still be fetched whole when it is opened. On none, servePriority
// asks the server for nothing and reports the row as done.
std::optional<PendingBody> RemoteStore::pendingBody(std::int64_t row)
{
    Store::Read read(m_store);
    Statement &st = read.db().prepare(
        "SELECT f.remote_name, m.remote_uid FROM messages m JOIN folders f ON f.id = m.folder_id "
        "WHERE m.id = ? AND m.body_pending <> 0 AND m.remote_uid IS NOT NULL");
    st.bindAll(row);
    std::optional<PendingBody> out;
    if (st.step())
        out = PendingBody{row, st.text(0), static_cast<std::uint32_t>(st.integer(1))};
    st.reset();
    return out;
}

void RemoteStore::completeBody(std::int64_t row, const std::string &raw)
{
    MailStore(m_store).completeBody(row, raw);
}

void RemoteStore::completeText(std::int64_t row, const ImapStructure &structure)
{
    std::string header;
    {
        Store::Read read(m_store);
        // For a message in this state, raw holds the header block that file stored. If the row has
        // been deleted or completed in the meantime nothing is found, and the return below keeps a
        // full body from being replaced by text alone.
        Statement &st = read.db().prepare("SELECT raw FROM messages WHERE id = ? AND body_pending = 1");
        st.bindAll(row);
        const bool found = st.step();
        if (found)
            header = st.blob(0);
        st.reset();
        if (!found)
            return;
    }
    MailStore(m_store).completeText(row, textSource(header, structure), structure.hasAttachments);
}

// Gives none when the message row is gone; replayJournal then sends nothing and closes the entry.
std::optional<std::string> RemoteStore::sentSource(std::int64_t row)
{
    Store::Read read(m_store);
    Database &db = read.db();
    std::optional<std::string> out;
    // The row and its source from one snapshot, the source held once (a large send's is 35 MB).
    db.readConsistently([&] {
        Statement &st = db.prepare("SELECT source_id FROM messages WHERE id = ?");
        st.bindAll(row);
        if (!st.step()) {
            st.reset();
            return;
        }
        const std::int64_t sourceId = st.isNull(0) ? 0 : st.integer(0);
        st.reset();
        out = MailStore::readSource(db, row, sourceId);
    });
    return out;
}

// The message has no UID on the server yet, hence the two zeros. replayJournal has to handle
// "append" before its test for a zero UID, which would otherwise discard the entry unsent.
void RemoteStore::journalAppend(std::int64_t mailboxId, std::int64_t row, const std::string &sentFolder)
{
    Store::Transaction tx(m_store);
    Statement &st = m_store.db().prepare(
        "INSERT INTO sync_journal (mailbox_id, message_row, op, folder, remote_uid, uid_validity, target, created_at) "
        "VALUES (?, ?, 'append', ?, 0, 0, '', ?)");
    st.bindAll(mailboxId, row, sentFolder, Store::now());
    st.run();
    tx.commit();
}

// Only looks and does not remove: until finishJournal or undoJournal deletes the entry, the next
// call returns it again. The order by id matters because a later entry may depend on the UID that
// an earlier move brings.
std::optional<JournalEntry> RemoteStore::nextJournal(std::int64_t mailboxId)
{
    Store::Read read(m_store);
    Statement &st = read.db().prepare(
        "SELECT id, message_row, op, folder, remote_uid, uid_validity, target FROM sync_journal WHERE mailbox_id = ? "
        "ORDER BY id LIMIT 1");
    st.bindAll(mailboxId);
    std::optional<JournalEntry> out;
    if (st.step())
        out = JournalEntry{st.integer(0), mailboxId, st.integer(1), st.text(2), st.text(3),
                           static_cast<std::uint32_t>(st.integer(4)), st.integer(5), st.text(6)};
    st.reset();
    return out;
}

void RemoteStore::finishJournal(const JournalEntry &e, std::optional<std::uint32_t> newUid)
{
    Store::Transaction tx(m_store);
    Database &db = m_store.db();
    Statement &del = db.prepare("DELETE FROM sync_journal WHERE id = ?");
    del.bindAll(e.id);
    del.run();
    // Suppose row 7 was moved from INBOX to Archive and then flagged there: the flag entry waits
    // with remote_uid 0. When the server answers the move with UID 95, both the row and that entry
    // get 95. Sharing a transaction with the delete above matters, since an entry left at 0 would
    // be dropped by replayJournal.
    if (e.op == "move" && newUid) {
        // The copy now has a UID in the target; later entries for it that waited on one get it.
        Statement &row = db.prepare(
            "UPDATE messages SET remote_uid = ? WHERE id = ? AND remote_uid IS NULL "
            "AND folder_id IN (SELECT id FROM folders WHERE remote_name = ? AND mailbox_id = ?)");
        row.bindAll(static_cast<std::int64_t>(*newUid), e.messageRow, e.target, e.mailboxId);
        row.run();
        Statement &later = db.prepare(
            "UPDATE sync_journal SET remote_uid = ? WHERE message_row = ? AND remote_uid = 0 AND folder = ?");
        later.bindAll(static_cast<std::int64_t>(*newUid), e.messageRow, e.target);
        later.run();
    } else if (e.op == "move") {
        // Without a UID from the server the next look at the target finds the copy by its
        // Message-ID; entries that waited on it cannot be written and are dropped.
        Statement &later = db.prepare("DELETE FROM sync_journal WHERE message_row = ? AND remote_uid = 0");
        later.bindAll(e.messageRow);
        later.run();
    }
    tx.commit();
}

// Called when the server refused the action itself; the local change is reverted so that both
// sides agree again. A dropped connection does not lead here, as replayJournal keeps the entry for
// the next one.
void RemoteStore::undoJournal(const JournalEntry &e)
{
    Store::Transaction tx(m_store);
    Database &db = m_store.db();
    Statement &del = db.prepare("DELETE FROM sync_journal WHERE id = ?");
    del.bindAll(e.id);
    del.run();
    Statement &folder = db.prepare("SELECT f.name FROM folders f JOIN messages m ON m.folder_id = f.id WHERE m.id = ?");
    folder.bindAll(e.messageRow);
    const std::int64_t mailboxId = e.mailboxId;
    // This is the folder the message is in now, read before a move is reverted, so that both the
    // folder it leaves and the one it returns to are notified. It stays empty when the row no
    // longer exists.
    std::string name;
    if (folder.step())
        name = folder.text(0);
    folder.reset();
    if (e.op == "seen" || e.op == "unseen" || e.op == "flag" || e.op == "unflag") {
        const bool seenOp = e.op == "seen" || e.op == "unseen";
        // A refused "unseen" sets seen back to true, a refused "seen" to false; the flag pair
        // works the same way.
        const bool value = e.op == "unseen" || e.op == "unflag"; // back to what it was
        Statement &st = db.prepare(seenOp ? "UPDATE messages SET seen = ? WHERE id = ?"
                                          : "UPDATE messages SET flagged = ? WHERE id = ?");
        st.bindAll(value, e.messageRow);
        st.run();
    } else if (e.op == "move" && e.remoteUid != 0) {
        // Back where the server still has it.
        Statement &src = db.prepare("SELECT id, name FROM folders WHERE remote_name = ? AND mailbox_id = ?");
        src.bindAll(e.folder, mailboxId);
        if (src.step()) {
            const std::int64_t srcId = src.integer(0);
            const std::string srcName = src.text(1);
            src.reset();
            // Reserves the folder's next local uid, which is separate from the server's
            // remote_uid. With uid_next at 58 the row then holds 59, and RETURNING gives back 58
            // for this message.
            Statement &uid = db.prepare("UPDATE folders SET uid_next = uid_next + 1 WHERE id = ? RETURNING uid_next - 1");
            uid.bindAll(srcId);
            std::int64_t next = 0;
            if (uid.step())
                next = uid.integer(0);
            uid.reset();
            // Restoring remote_uid along with the folder lets localCopies match the message to the
            // server's copy again, so the next pass does not file it a second time.
            Statement &mv = db.prepare("UPDATE messages SET folder_id = ?, uid = ?, remote_uid = ? WHERE id = ?");
            mv.bindAll(srcId, next, static_cast<std::int64_t>(e.remoteUid), e.messageRow);
            mv.run();
            m_store.notifyChange(mailboxId, srcName);
        } else {
            // The source folder is gone locally, so there is nowhere to return to and the message
            // stays where it is.
            src.reset();
        }
    }
    // A refused delete needs nothing here: the next look at the folder files the message again.
    if (!name.empty())
        m_store.notifyChange(mailboxId, name);
    tx.commit();
}

} // namespace ostrel::engine
