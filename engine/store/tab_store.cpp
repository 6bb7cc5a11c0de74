/*
 * Stores the tabs, sender rules and trusted image senders of each mailbox, and works out from the
 * first two which tab an inbox message belongs in. saveTabs() and setRule() change the
 * configuration and then call resort() before they commit; resort() loads a Resolver, runs it over
 * the inbox and writes back the messages whose tab came out different. The classifier's own
 * verdict stays in messages.category and is the input each time, so a tab can be worked out again
 * after any change. Trusted senders take no part in this.
 */
#include "engine/store/tab_store.h"

#include "engine/http/api_error.h"
#include "engine/http/field_syntax.h"
#include "engine/store/store.h"

#include "engine/mail/classifier.h"

namespace ostrel::engine {

namespace {

// The fixed part of a built-in tab: saveTabs() puts this name and icon back whatever the client
// sent.
struct BuiltinTab
{
    const char *id;
    const char *name;
    const char *icon;
};
// The order here is the order ensureDefaults() gives the tabs. The ids must be the same set as in
// builtinIds(), which is what the rest of the code asks whether a tab is built in.
constexpr BuiltinTab kBuiltins[] = {
    {"primary", "Principal", "inbox"},
    {"promotions", "Promoções", "local_offer"},
    {"social", "Social", "people"},
    {"updates", "Atualizações", "info"},
};

std::string domainOf(const std::string &address)
{
    const auto at = address.rfind('@');
    return at == std::string::npos ? std::string() : address.substr(at);
}

} // namespace

const std::set<std::string> &TabStore::builtinIds()
{
    static const std::set<std::string> ids = {"primary", "promotions", "social", "updates"};
    return ids;
}

TabStore::TabStore(Store &store)
    : m_store(store)
{
}

// Lets resolveCategory() choose from the rules and the classifier's verdict, then checks the
// choice against the mailbox's tabs. If it chooses "tab2" and that tab is hidden or no longer
// exists, the message goes to "primary".
std::string TabStore::Resolver::resolve(const std::string &fromAddress, const std::string &classified) const
{
    const std::string tab = resolveCategory(fromAddress, rules, classified, hiddenBuiltins);
    // Mail never lands in a tab the user cannot see.
    if (!known.count(tab) || hiddenOrUnknownCustom.count(tab) || hiddenBuiltins.count(tab))
        return "primary";
    return tab;
}

// Can be called again for a mailbox that already has its tabs: a row that exists is skipped by the
// conflict clause and keeps its name, place and hidden flag.
void TabStore::ensureDefaults(std::int64_t mailboxId)
{
    std::lock_guard lock(m_store.mutex());
    Statement &st = m_store.db().prepare(
        "INSERT INTO tabs (mailbox_id, tab_id, name, icon, color, hidden, position) VALUES (?, ?, ?, ?, NULL, 0, ?) "
        "ON CONFLICT DO NOTHING");
    int pos = 0;
    for (const auto &b : kBuiltins) {
        st.bindAll(mailboxId, b.id, b.name, b.icon, pos++);
        st.run();
    }
}

// Takes a snapshot of the rules and tabs, so that a whole batch of messages can be resolved
// without a query for each.
TabStore::Resolver TabStore::resolver(std::int64_t mailboxId)
{
    Store::Read read(m_store);
    Database &db = read.db();
    Resolver r;
    Statement &rules = db.prepare("SELECT sender, category FROM sender_rules WHERE mailbox_id = ?");
    rules.bindAll(mailboxId);
    while (rules.step())
        r.rules[rules.text(0)] = rules.text(1);
    Statement &tabs = db.prepare("SELECT tab_id, hidden FROM tabs WHERE mailbox_id = ?");
    tabs.bindAll(mailboxId);
    while (tabs.step()) {
        const std::string id = tabs.text(0);
        r.known.insert(id);
        // Hidden tabs go into two sets because resolveCategory() is told about the hidden
        // built-ins alone; hidden custom tabs are caught afterwards in resolve().
        if (tabs.integer(1)) {
            if (builtinIds().count(id))
                r.hiddenBuiltins.insert(id);
            else
                r.hiddenOrUnknownCustom.insert(id);
        }
    }
    // A mailbox without tab rows is treated as having the four built-ins. With an empty set,
    // resolve() would send every message to "primary".
    if (r.known.empty())
        r.known = builtinIds();
    return r;
}

nlohmann::json TabStore::tabs(std::int64_t mailboxId)
{
    Store::Read read(m_store);
    Database &db = read.db();
    nlohmann::json out = nlohmann::json::array();
    Statement &st = db.prepare(
        "SELECT tab_id, name, icon, color, hidden FROM tabs WHERE mailbox_id = ? ORDER BY position");
    st.bindAll(mailboxId);
    while (st.step()) {
        nlohmann::json t = {{"id", st.text(0)}, {"name", st.text(1)}, {"icon", st.text(2)}};
        // A tab without a color has no "color" key at all, whether the column is NULL or empty.
        if (!st.isNull(3) && !st.text(3).empty())
            t["color"] = st.text(3);
        t["hidden"] = st.integer(4) != 0;
        out.push_back(std::move(t));
    }
    return out;
}

nlohmann::json TabStore::config(std::int64_t mailboxId)
{
    Store::Read read(m_store);
    Database &db = read.db();
    nlohmann::json rules = nlohmann::json::array();
    // Rules with the same position are ordered by sender, so the list comes out the same each
    // time.
    Statement &st = db.prepare(
        "SELECT sender, category FROM sender_rules WHERE mailbox_id = ? ORDER BY position, sender");
    st.bindAll(mailboxId);
    while (st.step())
        rules.push_back({{"sender", st.text(0)}, {"category", st.text(1)}});
    return {{"tabs", tabs(mailboxId)}, {"rules", rules}};
}

// The list is the complete new state: its order becomes the positions, and a custom tab missing
// from it is deleted. An entry with an id must name an existing tab; one without an id creates a
// tab. The whole list is validated before the first row is deleted.
nlohmann::json TabStore::saveTabs(std::int64_t mailboxId, const nlohmann::json &list)
{
    if (!list.is_array())
        throw ApiError(400, "\"tabs\" deve ser uma lista.");
    Store::Transaction tx(m_store);
    Database &db = m_store.db();
    std::set<std::string> existing;
    {
        Statement &st = db.prepare("SELECT tab_id FROM tabs WHERE mailbox_id = ?");
        st.bindAll(mailboxId);
        while (st.step())
            existing.insert(st.text(0));
    }
    struct Row
    {
        std::string id, name, icon;
        std::optional<std::string> color;
        bool hidden;
    };
    std::vector<Row> rows;
    std::set<std::string> seen;
    std::set<std::string> idsInList;
    for (const auto &t : list)
        if (t.is_object() && t.contains("id") && t["id"].is_string())
            idsInList.insert(t["id"].get<std::string>());
    // Runs on through the whole list. With tab1 and tab3 stored, two new tabs become tab2 and
    // tab4. Ids stored before this save count as taken even if their tab is being dropped;
    // otherwise the dropped tab's rules would survive the cleanup below and file mail into the new
    // one.
    int counter = 0;
    for (const auto &t : list) {
        if (!t.is_object())
            throw ApiError(400, "Cada aba deve ser um objeto.");
        Row row;
        if (t.contains("id")) {
            if (!t["id"].is_string())
                throw ApiError(400, "\"id\" da aba deve ser texto.");
            row.id = t["id"].get<std::string>();
            if (!existing.count(row.id))
                throw ApiError(404, "Aba não encontrada: " + row.id);
        } else {
            // Short, stable ids: the first free "tabN".
            do
                row.id = "tab" + std::to_string(++counter);
            while (existing.count(row.id) || seen.count(row.id) || idsInList.count(row.id));
        }
        if (!seen.insert(row.id).second)
            throw ApiError(400, "Aba repetida: " + row.id);
        // Types are checked first because the typed value() calls below throw nlohmann's own
        // exception on a mismatch, not an ApiError. The json default makes a missing field pass;
        // an explicit null for name or icon does not.
        if (!t.value("name", nlohmann::json("")).is_string() || !t.value("icon", nlohmann::json("")).is_string()
            || (t.contains("hidden") && !t["hidden"].is_boolean()))
            throw ApiError(400, "Aba com campos de tipo errado.");
        row.name = t.value("name", std::string());
        row.icon = t.value("icon", std::string("label"));
        row.hidden = t.value("hidden", false);
        // A null, empty or missing color leaves row.color unset, which is stored as NULL.
        if (t.contains("color") && !t["color"].is_null()) {
            if (!t["color"].is_string())
                throw ApiError(400, "\"color\" da aba deve ser texto.");
            const std::string c = t["color"].get<std::string>();
            if (!c.empty() && !FieldSyntax::isHexColor(c))
                throw ApiError(400, "Cor inválida: " + c);
            if (!c.empty())
                row.color = c;
        }
        // A built-in still takes its color, its place and, except for "primary", its hidden flag
        // from the list.
        const bool builtin = builtinIds().count(row.id) > 0;
        if (builtin) {
            // Built-in tabs keep their identity; the primary tab can never be hidden.
            for (const auto &b : kBuiltins)
                if (row.id == b.id) {
                    row.name = b.name;
                    row.icon = b.icon;
                }
            if (row.id == "primary")
                row.hidden = false;
        } else if (row.name.find_first_not_of(" \t") == std::string::npos) {
            throw ApiError(400, "Dê um nome à aba.");
        }
        // The limit counts bytes, so an accented letter in UTF-8 takes two of the 100.
        if (row.name.size() > 100)
            throw ApiError(400, "Nome de aba longo demais.");
        rows.push_back(std::move(row));
    }
    // A list that forgets a built-in tab keeps it at the end.
    for (const auto &b : kBuiltins)
        if (!seen.count(b.id))
            rows.push_back({b.id, b.name, b.icon, std::nullopt, false});
    {
        // Replacing all rows is simpler than matching old to new, and the ids stay the same, so
        // rules and messages still refer to the right tabs.
        Statement &del = db.prepare("DELETE FROM tabs WHERE mailbox_id = ?");
        del.bindAll(mailboxId);
        del.run();
        Statement &ins = db.prepare(
            "INSERT INTO tabs (mailbox_id, tab_id, name, icon, color, hidden, position) VALUES (?, ?, ?, ?, ?, ?, ?)");
        int pos = 0;
        for (const auto &r : rows) {
            ins.bindAll(mailboxId, r.id, r.name, r.icon, r.color, r.hidden, pos++);
            ins.run();
        }
        // Rules that pointed at a deleted tab go with it.
        Statement &orphan = db.prepare(
            "DELETE FROM sender_rules WHERE mailbox_id = ? AND category NOT IN (SELECT tab_id FROM tabs WHERE mailbox_id = ?)");
        orphan.bindAll(mailboxId, mailboxId);
        orphan.run();
    }
    // Has to follow the cleanup of the rules: a message that a rule had put in a deleted tab is
    // now resolved without that rule.
    resort(mailboxId);
    tx.commit();
    return config(mailboxId);
}

void TabStore::setRule(std::int64_t mailboxId, const std::string &sender, const std::string &category)
{
    if (!FieldSyntax::isSenderRule(sender))
        throw ApiError(400, "Remetente inválido: use um endereço (nome@exemplo.com) ou um domínio (@exemplo.com).");
    Store::Transaction tx(m_store);
    Database &db = m_store.db();
    if (category.empty()) {
        Statement &del = db.prepare("DELETE FROM sender_rules WHERE mailbox_id = ? AND sender = ?");
        del.bindAll(mailboxId, sender);
        del.run();
    } else {
        // Only existence is asked for, so a rule may point at a hidden tab; its mail shows in
        // "primary" until the tab is shown again.
        Statement &exists = db.prepare("SELECT 1 FROM tabs WHERE mailbox_id = ? AND tab_id = ?");
        exists.bindAll(mailboxId, category);
        const bool found = exists.step();
        exists.reset();
        if (!found)
            throw ApiError(404, "Aba não encontrada: " + category);
        // A new sender goes last: after positions 1 and 2 it gets 3, and the first rule of a
        // mailbox gets 1. A sender that already has a rule keeps its position and changes category
        // only.
        Statement &up = db.prepare(
            "INSERT INTO sender_rules (mailbox_id, sender, category, position) VALUES (?, ?, ?, "
            "(SELECT COALESCE(MAX(position), 0) + 1 FROM sender_rules WHERE mailbox_id = ?)) "
            "ON CONFLICT (mailbox_id, sender) DO UPDATE SET category = excluded.category");
        up.bindAll(mailboxId, sender, category, mailboxId);
        up.run();
    }
    resort(mailboxId);
    tx.commit();
}

void TabStore::resort(std::int64_t mailboxId)
{
    Store::Transaction tx(m_store);
    Database &db = m_store.db();
    const Resolver r = resolver(mailboxId);
    // Collected first and written after the loop, so that the SELECT does not walk over rows being
    // updated under it.
    std::vector<std::pair<std::int64_t, std::string>> changes;
    {
        Statement &st = db.prepare(
            "SELECT m.id, m.from_addr, m.category, m.tab FROM messages m JOIN folders f ON f.id = m.folder_id "
            "WHERE f.mailbox_id = ? AND f.role = 'inbox'");
        st.bindAll(mailboxId);
        while (st.step()) {
            std::string tab = r.resolve(st.text(1), st.text(2));
            if (tab != st.text(3))
                changes.emplace_back(st.integer(0), std::move(tab));
        }
    }
    Statement &up = db.prepare("UPDATE messages SET tab = ? WHERE id = ?");
    for (const auto &[id, tab] : changes) {
        up.bindAll(tab, id);
        up.run();
    }
    // One notification covers the whole batch, and none is sent when no message changed tab.
    if (!changes.empty()) {
        Statement &name = db.prepare("SELECT name FROM folders WHERE mailbox_id = ? AND role = 'inbox'");
        name.bindAll(mailboxId);
        if (name.step())
            m_store.notifyChange(mailboxId, name.text(0));
        name.reset();
    }
    tx.commit();
}

void TabStore::setTrusted(std::int64_t mailboxId, const std::string &sender, bool allow)
{
    std::lock_guard lock(m_store.mutex());
    // Both statements take the mailbox and the sender in the same order, so one bindAll serves
    // either. Allowing a sender twice or removing one that is not there changes nothing.
    Statement &st = m_store.db().prepare(
        allow ? "INSERT INTO trusted_images (mailbox_id, sender) VALUES (?, ?) ON CONFLICT DO NOTHING"
              : "DELETE FROM trusted_images WHERE mailbox_id = ? AND sender = ?");
    st.bindAll(mailboxId, sender);
    st.run();
}

bool TabStore::trusted(std::int64_t mailboxId, const std::string &fromAddress)
{
    Store::Read read(m_store);
    Database &db = read.db();
    Statement &st = db.prepare("SELECT 1 FROM trusted_images WHERE mailbox_id = ? AND sender IN (?, ?)");
    st.bindAll(mailboxId, fromAddress, domainOf(fromAddress));
    const bool found = st.step();
    st.reset();
    return found;
}

} // namespace ostrel::engine
