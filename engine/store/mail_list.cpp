// The message list of a folder: its pages, a search's hits and the rows a whole-list action
// covers, on SQLite (its FTS5 index) and on PostgreSQL (search_doc), and the upkeep of
// search_doc, which PostgreSQL has no triggers for.
#include "engine/store/mail_store.h"

#include "engine/http/api_error.h"
#include "engine/mail/mail_json.h"
#include "engine/search/search_pg.h"
#include "engine/search/search_query.h"
#include "engine/store/database.h"
#include "engine/store/store.h"
#include "engine/store/tab_store.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace ostrel::engine {

namespace {

// The rows a list covers: FROM/WHERE text and its parameters, in order. With search words the
// full-text index is read first (CROSS JOIN keeps that order): it answers the folder, the tab
// and the dates itself (its scope column and its date-ordered rowid), so the rows, or the small
// messages_search_keys index when no filter reads the addresses, are visited only for the
// filters it cannot answer (SQLite would otherwise look each hit up in the table, whose rows
// hold the whole message).
//
// On PostgreSQL the words are one more condition on the row (its GIN-indexed search_doc) in a
// single WHERE; the folder is ?1 and the parameters follow it.
struct ListSql
{
    std::string from;
    std::vector<std::string> params; // after the folder id
    bool postgres = false;
    bool documents = false; // PostgreSQL with words: search_doc chooses the rows
    bool search = false;
    bool words = false;   // the full-text index chooses the rows
    bool indexOnly = false; // with words: the index alone answers which rows are hits
    std::string match;    // with words: the user's part of the MATCH text
    std::string tab;      // with words: the tab, in the MATCH text too
    std::optional<std::int64_t> keyFrom, keyUntil;
};

ListSql postgresListSql(const ListFilter &filter, const ParsedSearch *search)
{
    ListSql out;
    out.postgres = true;
    out.search = search != nullptr;
    out.from = " FROM messages m WHERE m.folder_id = ?1";
    if (!filter.category.empty()) {
        out.from += " AND m.tab = ?";
        out.params.push_back(filter.category);
    }
    if (search) {
        PgSearchSql s = buildPgSearchSql(*search);
        out.documents = s.words;
        if (!s.where.empty()) {
            out.from += " AND " + s.where;
            out.params.insert(out.params.end(), s.params.begin(), s.params.end());
        }
    }
    return out;
}

ListSql listSql(const ListFilter &filter, Database::Dialect dialect)
{
    ListSql out;
    SearchSql s;
    const std::string &q = filter.query;
    if (q.find_first_not_of(" \t") != std::string::npos) {
        if (std::any_of(q.begin(), q.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }))
            throw ApiError(400, "A busca contém caracteres de controle.");
        ParsedSearch parsed;
        try {
            parsed = parseSearch(q);
        } catch (const SearchError &e) {
            throw ApiError(400, e.what());
        }
        if (dialect == Database::Dialect::Postgres)
            return postgresListSql(filter, &parsed);
        s = buildSearchSql(parsed);
        out.search = true;
    } else if (dialect == Database::Dialect::Postgres) {
        return postgresListSql(filter, nullptr);
    }
    if (!s.ftsMatch.empty()) {
        // Each hit is looked up in a small covering index anyway when a filter is left for it;
        // the folder and the tab are then checked there too, which costs less than matching
        // their scope words (a folder's word lists all its messages).
        out.from = std::string(" FROM messages_fts f CROSS JOIN messages m INDEXED BY ")
            + (s.readsAddresses ? "messages_search_addresses" : "messages_search_keys")
            + " ON m.id = (f.rowid & " + std::to_string((std::int64_t{1} << kSearchKeyIdBits) - 1)
            + ") WHERE messages_fts MATCH ?1 AND m.folder_id = ?2";
        out.params.emplace_back(); // ?1 is made by bindList
        out.words = true;
        out.match = s.ftsMatch;
        out.indexOnly = s.rowWhere.empty();
        out.tab = filter.category;
        out.keyFrom = s.keyFrom;
        out.keyUntil = s.keyUntil;
        if (s.keyFrom) {
            out.from += " AND f.rowid >= CAST(? AS INTEGER)";
            out.params.push_back(std::to_string(*s.keyFrom));
        }
        if (s.keyUntil) {
            out.from += " AND f.rowid < CAST(? AS INTEGER)";
            out.params.push_back(std::to_string(*s.keyUntil));
        }
        if (!filter.category.empty() && !out.indexOnly) {
            out.from += " AND m.tab = ?";
            out.params.push_back(filter.category);
        }
        if (!s.rowWhere.empty()) {
            out.from += " AND (" + s.rowWhere + ")";
            out.params.insert(out.params.end(), s.rowParams.begin(), s.rowParams.end());
        }
        return out;
    }
    out.from = " FROM messages m WHERE m.folder_id = ?2";
    out.params.emplace_back(); // ?1 unused
    if (!filter.category.empty()) {
        out.from += " AND m.tab = ?";
        out.params.push_back(filter.category);
    }
    if (!s.where.empty()) {
        out.from += " AND (" + s.where + ")";
        out.params.insert(out.params.end(), s.params.begin(), s.params.end());
    }
    return out;
}

// The MATCH text of a search with words: when the index alone answers, the folder's and the
// tab's scope words, then the user's.
std::string matchText(const ListSql &list, std::int64_t folderId)
{
    if (!list.indexOnly)
        return list.match;
    std::string text = searchScopeFolder(folderId);
    if (!list.tab.empty())
        text += " AND " + searchScopeTab(list.tab);
    return text + " AND (" + list.match + ")";
}

// Binds ?1 (match text), ?2 (folder) and the rest in order (PostgreSQL: ?1 the folder, then the
// rest); returns the next free index.
int bindList(Statement &st, const ListSql &list, std::int64_t folderId)
{
    if (list.postgres) {
        st.bind(1, folderId);
        int i = 2;
        for (const std::string &p : list.params)
            st.bind(i++, p);
        return i;
    }
    st.bind(1, list.words ? matchText(list, folderId) : list.params[0]);
    st.bind(2, folderId);
    int i = 3;
    for (std::size_t p = 1; p < list.params.size(); ++p)
        st.bind(i++, list.params[p]);
    return i;
}

// When a folder holds most of the index (one large inbox), matching its scope word, which lists
// every message of it, costs more than the user's words themselves: the ids of the few messages
// outside it are read instead and the hits among them dropped. Sorted; none when the folder is
// not most of the index, read no further than it takes to tell.
std::optional<std::vector<std::int64_t>> messagesElsewhere(Database &db, std::int64_t folderId, std::int64_t folderTotal)
{
    constexpr std::int64_t kSmallFolder = 2000; // its scope word costs little
    // What a search pays to find out, in a database where no folder is most of the index.
    constexpr std::int64_t kMostOthers = 5000;
    if (folderTotal < kSmallFolder)
        return std::nullopt;
    const std::int64_t most = std::min(kMostOthers, folderTotal / 4);
    Statement &st = db.prepare("SELECT id FROM messages WHERE folder_id < ?1 OR folder_id > ?1 LIMIT ?2");
    st.bindAll(folderId, most + 1);
    std::vector<std::int64_t> ids;
    while (st.step())
        ids.push_back(st.integer(0));
    st.reset();
    if (static_cast<std::int64_t>(ids.size()) > most)
        return std::nullopt;
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

bool MailStore::searchDocumentWith(std::int64_t messageRow, const char *condition, const std::string &body,
                                   std::string *doc)
{
    Statement &row = m_store.db().prepare(std::string("SELECT subject, from_addr, from_name, to_addrs FROM messages "
                                                      "WHERE id = ? AND ")
                                          + condition);
    row.bindAll(messageRow);
    const bool found = row.step();
    if (found)
        *doc = searchDocument({row.text(0), row.text(1), row.text(2), row.text(3), body});
    row.reset();
    return found;
}

void MailStore::reindexAll()
{
    if (m_store.dialect() != Database::Dialect::Postgres)
        return; // SQLite's triggers keep messages_fts
    Store::Transaction tx(m_store);
    Database &db = m_store.db();
    struct Row
    {
        std::int64_t id;
        std::string subject, fromAddr, fromName, toAddrs;
        std::optional<std::string> body; // none when long: read alone
    };
    // In slices, since a result is read whole: 256 rows, with the bodies under 64 KB; a longer
    // body is read by itself, so that a slice of long ones never sits in memory at once.
    Statement &read = db.prepare(
        "SELECT id, subject, from_addr, from_name, to_addrs, "
        "CASE WHEN octet_length(body_text) <= 65536 THEN body_text END FROM messages WHERE id > ? ORDER BY id LIMIT 256");
    Statement &readBody = db.prepare("SELECT body_text FROM messages WHERE id = ?");
    Statement &write = db.prepare("UPDATE messages SET search_doc = CAST(? AS tsvector) WHERE id = ?");
    for (std::int64_t after = 0;;) {
        std::vector<Row> rows;
        read.bindAll(after);
        while (read.step())
            rows.push_back({read.integer(0), read.text(1), read.text(2), read.text(3), read.text(4),
                            read.isNull(5) ? std::nullopt : std::optional<std::string>(read.text(5))});
        read.reset();
        if (rows.empty())
            break;
        for (Row &r : rows) {
            if (!r.body) {
                readBody.bindAll(r.id);
                r.body = readBody.step() ? readBody.text(0) : std::string();
                readBody.reset();
            }
            write.bindAll(searchDocument({r.subject, r.fromAddr, r.fromName, r.toAddrs, *r.body}), r.id);
            write.run();
            r.body.reset();
        }
        after = rows.back().id;
    }
    tx.commit();
}

std::vector<std::int64_t> MailStore::matchingIds(const FolderRef &f, const ListFilter &filter)
{
    const ListSql list = listSql(filter, m_store.dialect());
    auto st = m_store.db().prepareOnce("SELECT m.id" + list.from);
    bindList(*st, list, f.id);
    std::vector<std::int64_t> ids;
    while (st->step())
        ids.push_back(st->integer(0));
    return ids;
}

nlohmann::json MailStore::page(const FolderRef &f, const ListFilter &filter, int page, int pageSize)
{
    const ListSql list = listSql(filter, m_store.dialect());
    Store::Read read(m_store);
    Database &db = read.db();

    // Without search words the counters answer; a search counts only its own hits.
    std::int64_t total = 0;
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> counts;
    {
        Statement &st = db.prepare("SELECT tab, total, unseen FROM folder_counts WHERE folder_id = ?");
        st.bindAll(f.id);
        while (st.step())
            counts[st.text(0)] = {st.integer(1), st.integer(2)};
    }
    // Search words: the hits are counted and the page's slice found in one pass; the rows are
    // read for that slice alone.
    std::vector<std::int64_t> pageIds;
    struct Key
    {
        std::int64_t date, uid, id;
    };
    const auto newerFirst = [](const Key &a, const Key &b) { return a.date != b.date ? a.date > b.date : a.uid > b.uid; };
    const auto pageStart = static_cast<std::size_t>(page - 1) * static_cast<std::size_t>(pageSize);
    if (list.words && list.indexOnly) {
        // The index alone: its rowids, newest day first, are counted; only the page's slice,
        // widened to whole runs of one date, is looked up for the UIDs that order a date's messages.
        std::int64_t folderTotal = 0;
        for (const auto &[tab, c] : counts)
            folderTotal += c.first;
        const std::optional<std::vector<std::int64_t>> elsewhere =
            list.tab.empty() ? messagesElsewhere(db, f.id, folderTotal) : std::nullopt;
        std::string sql = "SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?";
        if (list.keyFrom)
            sql += " AND rowid >= ?";
        if (list.keyUntil)
            sql += " AND rowid < ?";
        auto hits = db.prepareOnce(sql + " ORDER BY rowid DESC");
        int next = 1;
        hits->bind(next++, elsewhere ? list.match : matchText(list, f.id));
        if (list.keyFrom)
            hits->bind(next++, *list.keyFrom);
        if (list.keyUntil)
            hits->bind(next++, *list.keyUntil);
        std::vector<std::int64_t> rowids;
        if (elsewhere && !elsewhere->empty()) {
            while (hits->step()) {
                const std::int64_t rowid = hits->integer(0);
                if (!std::binary_search(elsewhere->begin(), elsewhere->end(), searchKeyId(rowid)))
                    rowids.push_back(rowid);
            }
        } else {
            while (hits->step())
                rowids.push_back(hits->integer(0));
        }
        total = static_cast<std::int64_t>(rowids.size());
        const std::size_t first = std::min(rowids.size(), pageStart);
        const std::size_t last = std::min(rowids.size(), first + static_cast<std::size_t>(pageSize));
        if (first < last) {
            std::size_t from = first;
            while (from > 0 && searchKeyDateOf(rowids[from - 1]) == searchKeyDateOf(rowids[first]))
                --from;
            std::size_t to = last;
            while (to < rowids.size() && searchKeyDateOf(rowids[to]) == searchKeyDateOf(rowids[last - 1]))
                ++to;
            std::vector<Key> run;
            Statement &key = db.prepare("SELECT m.date, m.uid FROM messages m INDEXED BY messages_search_keys "
                                        "WHERE m.id = ? AND m.folder_id = ?");
            for (std::size_t i = from; i < to; ++i) {
                const std::int64_t id = searchKeyId(rowids[i]);
                key.bindAll(id, f.id);
                if (key.step())
                    run.push_back({key.integer(0), key.integer(1), id});
                key.reset();
            }
            std::sort(run.begin(), run.end(), newerFirst);
            for (std::size_t i = first - from; i < std::min(run.size(), last - from); ++i)
                pageIds.push_back(run[i].id);
        }
    } else if (list.words) {
        // Filters the index cannot answer: one pass over the hits' keys counts them and finds
        // the page (sorted here: the page needs only its own slice in order); the rows are read
        // for that slice alone.
        std::vector<Key> keys;
        auto hits = db.prepareOnce("SELECT m.date, m.uid, m.id" + list.from);
        bindList(*hits, list, f.id);
        while (hits->step())
            keys.push_back({hits->integer(0), hits->integer(1), hits->integer(2)});
        total = static_cast<std::int64_t>(keys.size());
        const auto first = std::min(keys.size(), pageStart);
        const auto last = std::min(keys.size(), first + static_cast<std::size_t>(pageSize));
        std::partial_sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(last), keys.end(), newerFirst);
        for (auto i = first; i < last; ++i)
            pageIds.push_back(keys[i].id);
    } else if (list.search) {
        if (!list.documents) { // with words PostgreSQL counts in the page's statement, below
            auto count = db.prepareOnce("SELECT COUNT(*)" + list.from);
            bindList(*count, list, f.id);
            if (count->step())
                total = count->integer(0);
        }
    } else if (!filter.category.empty()) {
        const auto it = counts.find(filter.category);
        total = it == counts.end() ? 0 : it->second.first;
    } else {
        for (const auto &[tab, c] : counts)
            total += c.first;
    }

    nlohmann::json messages = nlohmann::json::array();
    const std::string columns =
        "SELECT m.uid, m.subject, m.from_name, m.from_addr, m.date, m.seen, m.flagged, m.has_attachments, m.snippet";
    const auto addRow = [&messages](const Statement &row) {
        messages.push_back({
            {"uid", row.integer(0)},
            {"subject", row.text(1)},
            {"from", nlohmann::json::array({{{"name", row.text(2)}, {"email", row.text(3)}}})},
            {"date", MailJson::isoDate(row.integer(4))},
            {"seen", row.integer(5) != 0},
            {"flagged", row.integer(6) != 0},
            {"has_attachments", row.integer(7) != 0},
            {"snippet", row.text(8)},
        });
    };
    if (list.documents) {
        // The hits' keys are gathered first, on their own: planned without the page's LIMIT,
        // PostgreSQL reads them from the GIN index (given the LIMIT it would walk the folder in
        // list order instead, testing every row). Counted and cut there; rows for the page only.
        // One row with the count and no message when the page is past the end.
        auto rows = db.prepareOnce(
            "WITH hits AS MATERIALIZED (SELECT m.id, m.date, m.uid" + list.from + ") "
            "SELECT m.uid, m.subject, m.from_name, m.from_addr, m.date, m.seen, m.flagged, m.has_attachments, "
            "m.snippet, c.total FROM (SELECT COUNT(*) AS total FROM hits) c "
            "LEFT JOIN (SELECT h.id, h.date, h.uid FROM hits h ORDER BY h.date DESC, h.uid DESC LIMIT ? OFFSET ?) p "
            "ON true LEFT JOIN messages m ON m.id = p.id ORDER BY p.date DESC, p.uid DESC");
        const int next = bindList(*rows, list, f.id);
        rows->bind(next, pageSize);
        rows->bind(next + 1, static_cast<std::int64_t>(page - 1) * pageSize);
        while (rows->step()) {
            total = rows->integer(9);
            if (!rows->isNull(0))
                addRow(*rows);
        }
    } else if (list.words) {
        // A hit moved away since the pass is not shown here; one deleted is left out.
        Statement &row = db.prepare(columns + " FROM messages m WHERE m.id = ? AND m.folder_id = ?");
        for (const std::int64_t id : pageIds) {
            row.bindAll(id, f.id);
            if (row.step())
                addRow(row);
            row.reset();
        }
    } else {
        const std::string order = " ORDER BY m.date DESC, m.uid DESC LIMIT ? OFFSET ?";
        std::unique_ptr<Statement> once;
        Statement *rows = nullptr;
        if (list.search) {
            once = db.prepareOnce(columns + list.from + order);
            rows = once.get();
        } else {
            rows = &db.prepare(columns + list.from + order); // a few fixed shapes: cached
        }
        const int next = bindList(*rows, list, f.id);
        rows->bind(next, pageSize);
        rows->bind(next + 1, static_cast<std::int64_t>(page - 1) * pageSize);
        while (rows->step())
            addRow(*rows);
        rows->reset();
    }
    nlohmann::json out = {{"total", total}, {"page", page}, {"page_size", pageSize}, {"messages", std::move(messages)}};
    if (f.role == "inbox") {
        nlohmann::json tabList = TabStore(m_store).tabs(f.mailboxId);
        nlohmann::json categories = nlohmann::json::object();
        for (const auto &t : tabList)
            categories[t["id"].get<std::string>()] = {{"total", 0}, {"unseen", 0}};
        for (const auto &[tab, c] : counts)
            if (c.first > 0 || categories.contains(tab))
                categories[tab] = {{"total", c.first}, {"unseen", c.second}};
        out["categories"] = std::move(categories);
        out["tabs"] = std::move(tabList);
    }
    return out;
}

} // namespace ostrel::engine
