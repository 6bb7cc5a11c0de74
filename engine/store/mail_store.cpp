#include "engine/store/mail_store.h"

#include "engine/http/api_error.h"
#include "engine/mail/message_parser.h"
#include "engine/mail/mail_json.h"
#include "engine/store/store.h"
#include "engine/store/tab_store.h"

#include "engine/mail/classifier.h"
#include "engine/search/search_query.h"

#include <algorithm>
#include <set>

namespace ostrel::engine {

namespace {

struct DefaultFolder
{
    const char *name;
    const char *role;
};
constexpr DefaultFolder kDefaults[] = {
    {"INBOX", "inbox"}, {"Sent", "sent"}, {"Drafts", "drafts"}, {"Archive", "archive"}, {"Junk", "junk"}, {"Trash", "trash"},
};

std::string classify(const ParsedMessage &parsed)
{
    const std::string from = parsed.from.empty() ? std::string() : parsed.from.front().email;
    ClassifierInput input;
    input.fromAddress = from;
    input.headers = parsed.headers;
    return classifyMessage(input);
}

// Search conditions appended to "m.folder_id = ?".
struct SearchPart
{
    std::string sql;
    std::vector<std::string> params;
};

SearchPart searchPart(const std::string &q)
{
    SearchPart out;
    if (q.find_first_not_of(" \t") == std::string::npos)
        return out;
    SearchSql s;
    try {
        s = buildSearchSql(q);
    } catch (const SearchError &e) {
        throw ApiError(400, e.what());
    }
    if (!s.ftsMatch.empty()) {
        out.sql += " AND m.id IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?)";
        out.params.push_back(s.ftsMatch);
    }
    if (!s.where.empty()) {
        out.sql += " AND (" + s.where + ")";
        out.params.insert(out.params.end(), s.params.begin(), s.params.end());
    }
    return out;
}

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

std::string snippetOf(const std::string &text)
{
    std::string out;
    bool space = false;
    for (unsigned char c : text) {
        if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += static_cast<char>(c);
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

void MailStore::ensureDefaultFolders(std::int64_t mailboxId)
{
    std::lock_guard lock(m_store.mutex());
    for (const auto &f : kDefaults)
        if (!folder(mailboxId, f.name))
            createFolder(mailboxId, f.name, f.role);
    TabStore(m_store).ensureDefaults(mailboxId);
}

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

std::optional<FolderRef> MailStore::folder(std::int64_t mailboxId, const std::string &name)
{
    std::lock_guard lock(m_store.mutex());
    Statement &st = m_store.db().prepare("SELECT id, role FROM folders WHERE mailbox_id = ? AND name = ?");
    st.bindAll(mailboxId, name);
    std::optional<FolderRef> out;
    if (st.step())
        out = FolderRef{st.integer(0), mailboxId, name, st.text(1)};
    st.reset();
    return out;
}

std::optional<FolderRef> MailStore::folderByRole(std::int64_t mailboxId, const std::string &role)
{
    std::lock_guard lock(m_store.mutex());
    Statement &st = m_store.db().prepare(
        "SELECT id, name FROM folders WHERE mailbox_id = ? AND role = ? ORDER BY position LIMIT 1");
    st.bindAll(mailboxId, role);
    std::optional<FolderRef> out;
    if (st.step())
        out = FolderRef{st.integer(0), mailboxId, st.text(1), role};
    st.reset();
    return out;
}

nlohmann::json MailStore::folders(std::int64_t mailboxId)
{
    std::lock_guard lock(m_store.mutex());
    nlohmann::json out = nlohmann::json::array();
    Statement &st = m_store.db().prepare(
        "SELECT f.name, f.role, (SELECT COUNT(*) FROM messages m WHERE m.folder_id = f.id), "
        "(SELECT COUNT(*) FROM messages m WHERE m.folder_id = f.id AND m.seen = 0) "
        "FROM folders f WHERE f.mailbox_id = ? ORDER BY f.position, f.name");
    st.bindAll(mailboxId);
    while (st.step()) {
        nlohmann::json f = {{"name", st.text(0)}};
        if (!st.text(1).empty())
            f["role"] = st.text(1);
        f["total"] = st.integer(2);
        f["unseen"] = st.integer(3);
        out.push_back(std::move(f));
    }
    return out;
}

std::int64_t MailStore::nextUid(std::int64_t folderId)
{
    Statement &st = m_store.db().prepare("UPDATE folders SET uid_next = uid_next + 1 WHERE id = ? RETURNING uid_next - 1");
    st.bindAll(folderId);
    if (!st.step())
        throw ApiError(404, "Pasta não encontrada.");
    const std::int64_t uid = st.integer(0);
    st.reset();
    return uid;
}

std::int64_t MailStore::deliver(std::int64_t mailboxId, const std::string &folderName, const std::string &raw, bool seen)
{
    Store::Transaction tx(m_store);
    const auto f = folder(mailboxId, folderName);
    if (!f)
        throw ApiError(404, "Pasta não encontrada: " + folderName);
    const std::int64_t uid = insert(*f, raw, seen);
    tx.commit();
    return uid;
}

std::int64_t MailStore::insert(const FolderRef &f, const std::string &raw, bool seen, bool flagged)
{
    const ParsedMessage parsed = MessageParser::parse(raw);
    const std::string category = classify(parsed);
    const std::string fromAddr = parsed.from.empty() ? std::string() : parsed.from.front().email;
    const std::string fromName = parsed.from.empty() ? std::string() : parsed.from.front().name;
    std::string tab = "primary";
    Store::Transaction tx(m_store);
    if (f.role == "inbox")
        tab = TabStore(m_store).resolver(f.mailboxId).resolve(fromAddr, category);
    const std::int64_t uid = nextUid(f.id);
    bool hasAttachments = false;
    for (const auto &a : parsed.attachments)
        hasAttachments = hasAttachments || !a.isInline;
    std::string body = parsed.text;
    if (body.empty() && !parsed.html.empty())
        body = MailJson::htmlToText(parsed.html);
    Statement &st = m_store.db().prepare(
        "INSERT INTO messages (folder_id, uid, date, from_addr, from_name, to_addrs, subject, seen, flagged, "
        "has_attachments, category, tab, message_id, size, snippet, body_text, raw) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.bindAll(f.id, uid, parsed.date ? parsed.date : Store::now(), fromAddr, fromName, addressesText(parsed),
               parsed.subject, seen, flagged, hasAttachments, category, tab, parsed.messageId,
               static_cast<std::int64_t>(raw.size()), snippetOf(body), body);
    st.bindBlob(17, raw);
    st.run();
    m_store.notifyChange(f.mailboxId, f.name);
    tx.commit();
    return uid;
}

std::vector<std::int64_t> MailStore::matchingIds(const FolderRef &f, const ListFilter &filter)
{
    std::string sql = "SELECT m.id FROM messages m WHERE m.folder_id = ?";
    std::vector<std::string> params;
    if (!filter.category.empty()) {
        sql += " AND m.tab = ?";
        params.push_back(filter.category);
    }
    const SearchPart s = searchPart(filter.query);
    sql += s.sql;
    params.insert(params.end(), s.params.begin(), s.params.end());
    auto st = m_store.db().prepareOnce(sql);
    st->bind(1, f.id);
    int i = 2;
    for (const auto &p : params)
        st->bind(i++, p);
    std::vector<std::int64_t> ids;
    while (st->step())
        ids.push_back(st->integer(0));
    return ids;
}

nlohmann::json MailStore::page(const FolderRef &f, const ListFilter &filter, int page, int pageSize)
{
    std::lock_guard lock(m_store.mutex());
    std::string where = " FROM messages m WHERE m.folder_id = ?";
    std::vector<std::string> params;
    if (!filter.category.empty()) {
        where += " AND m.tab = ?";
        params.push_back(filter.category);
    }
    const SearchPart s = searchPart(filter.query);
    where += s.sql;
    params.insert(params.end(), s.params.begin(), s.params.end());

    auto bindAll = [&](Statement &st) {
        st.bind(1, f.id);
        int i = 2;
        for (const auto &p : params)
            st.bind(i++, p);
        return i;
    };
    std::int64_t total = 0;
    {
        auto count = m_store.db().prepareOnce("SELECT COUNT(*)" + where);
        bindAll(*count);
        if (count->step())
            total = count->integer(0);
    }
    nlohmann::json messages = nlohmann::json::array();
    {
        auto rows = m_store.db().prepareOnce(
            "SELECT m.uid, m.subject, m.from_name, m.from_addr, m.date, m.seen, m.flagged, m.has_attachments, m.snippet"
            + where + " ORDER BY m.date DESC, m.uid DESC LIMIT ? OFFSET ?");
        const int next = bindAll(*rows);
        rows->bind(next, pageSize);
        rows->bind(next + 1, static_cast<std::int64_t>(page - 1) * pageSize);
        while (rows->step()) {
            messages.push_back({
                {"uid", rows->integer(0)},
                {"subject", rows->text(1)},
                {"from", nlohmann::json::array({{{"name", rows->text(2)}, {"email", rows->text(3)}}})},
                {"date", MailJson::isoDate(rows->integer(4))},
                {"seen", rows->integer(5) != 0},
                {"flagged", rows->integer(6) != 0},
                {"has_attachments", rows->integer(7) != 0},
                {"snippet", rows->text(8)},
            });
        }
    }
    nlohmann::json out = {{"total", total}, {"page", page}, {"page_size", pageSize}, {"messages", messages}};
    if (f.role == "inbox") {
        TabStore tabs(m_store);
        nlohmann::json tabList = tabs.tabs(f.mailboxId);
        nlohmann::json counts = nlohmann::json::object();
        for (const auto &t : tabList)
            counts[t["id"].get<std::string>()] = {{"total", 0}, {"unseen", 0}};
        Statement &st = m_store.db().prepare(
            "SELECT tab, COUNT(*), SUM(seen = 0) FROM messages WHERE folder_id = ? GROUP BY tab");
        st.bindAll(f.id);
        while (st.step())
            counts[st.text(0)] = {{"total", st.integer(1)}, {"unseen", st.integer(2)}};
        out["categories"] = counts;
        out["tabs"] = tabList;
    }
    return out;
}

std::optional<StoredMessage> MailStore::message(const FolderRef &f, std::int64_t uid)
{
    std::lock_guard lock(m_store.mutex());
    Statement &st = m_store.db().prepare(
        "SELECT id, seen, flagged, date, from_addr, raw FROM messages WHERE folder_id = ? AND uid = ?");
    st.bindAll(f.id, uid);
    std::optional<StoredMessage> out;
    if (st.step())
        out = StoredMessage{st.integer(0), uid, st.integer(1) != 0, st.integer(2) != 0, st.integer(3), st.text(4), st.blob(5)};
    st.reset();
    return out;
}

void MailStore::markSeen(const FolderRef &f, const StoredMessage &m)
{
    if (m.seen)
        return;
    Store::Transaction tx(m_store);
    Statement &st = m_store.db().prepare("UPDATE messages SET seen = 1 WHERE id = ? AND seen = 0");
    st.bindAll(m.id);
    st.run();
    if (m_store.db().changes() > 0)
        m_store.notifyChange(f.mailboxId, f.name);
    tx.commit();
}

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
        if (!dest)
            throw ApiError(409, "Esta caixa não tem a pasta para esta ação.");
        purge = action == "trash" && dest->id == f.id;
    }

    std::vector<std::int64_t> ids;
    if (all) {
        ids = matchingIds(f, filter);
    } else {
        Statement &find = db.prepare("SELECT id FROM messages WHERE folder_id = ? AND uid = ?");
        std::set<std::int64_t> unique(uids.begin(), uids.end());
        for (const std::int64_t uid : unique) {
            find.bindAll(f.id, uid);
            if (find.step())
                ids.push_back(find.integer(0));
            find.reset();
        }
    }

    int count = 0;
    if (action == "read" || action == "unread" || action == "flag" || action == "unflag") {
        const bool value = action == "read" || action == "flag";
        Statement &st = db.prepare(action == "read" || action == "unread"
                                       ? "UPDATE messages SET seen = ? WHERE id = ? AND seen <> ?"
                                       : "UPDATE messages SET flagged = ? WHERE id = ? AND flagged <> ?");
        for (const std::int64_t id : ids) {
            st.bindAll(value, id, value);
            st.run();
            count += db.changes();
        }
        if (count > 0)
            m_store.notifyChange(f.mailboxId, f.name);
    } else if (purge) {
        Statement &st = db.prepare("DELETE FROM messages WHERE id = ?");
        for (const std::int64_t id : ids) {
            st.bindAll(id);
            st.run();
            count += db.changes();
        }
        if (count > 0)
            m_store.notifyChange(f.mailboxId, f.name);
    } else if (dest && dest->id != f.id) {
        // A moved message gets a new UID in its new folder, as an IMAP server would assign.
        std::optional<TabStore::Resolver> resolver;
        if (dest->role == "inbox")
            resolver = TabStore(m_store).resolver(f.mailboxId);
        Statement &info = db.prepare("SELECT from_addr, category FROM messages WHERE id = ?");
        Statement &move = db.prepare("UPDATE messages SET folder_id = ?, uid = ?, tab = ? WHERE id = ?");
        for (const std::int64_t id : ids) {
            std::string tab = "primary";
            if (resolver) {
                info.bindAll(id);
                if (info.step())
                    tab = resolver->resolve(info.text(0), info.text(1));
                info.reset();
            }
            move.bindAll(dest->id, nextUid(dest->id), tab, id);
            move.run();
            count += db.changes();
        }
        if (count > 0) {
            m_store.notifyChange(f.mailboxId, f.name);
            m_store.notifyChange(f.mailboxId, dest->name);
        }
    }
    tx.commit();
    return count;
}

} // namespace ostrel::engine
