/*
 * Keeps an address book per account in the contacts table and answers lookups in it as JSON. A
 * contact is identified by account and lowercased address; remember updates that row or inserts a
 * new one, and rememberForMailbox repeats this for the accounts linked to a mailbox, inside one
 * outer transaction. Both write branches store a folded name-and-address text in the search
 * column, which search matches with a query folded the same way.
 */
#include "engine/store/contact_store.h"

#include "engine/mail/text_fold.h"
#include "engine/store/store.h"

#include <algorithm>

namespace ostrel::engine {

ContactStore::ContactStore(Store &store)
    : m_store(store)
{
}

void ContactStore::remember(std::int64_t accountId, const std::string &name, const std::string &rawEmail,
                            const std::string &company)
{
    std::string email = rawEmail;
    std::transform(email.begin(), email.end(), email.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (email.empty() || email.find('@') == std::string::npos)
        return;
    Store::Transaction tx(m_store);
    Database &db = m_store.db();
    Statement &find = db.prepare("SELECT id, nome, empresa FROM contacts WHERE account_id = ? AND primary_email = ?");
    find.bindAll(accountId, email);
    if (find.step()) {
        const std::int64_t id = find.integer(0);
        const std::string nome = name.empty() ? find.text(1) : name;
        const std::string empresa = company.empty() ? find.text(2) : company;
        // The kept name and company are already copied into strings, since the column values are
        // gone after the reset.
        find.reset();
        Statement &up = db.prepare("UPDATE contacts SET nome = ?, empresa = ?, search = ?, last_used = ? WHERE id = ?");
        up.bindAll(nome, empresa, TextFold::fold(nome + " " + email), Store::now(), id);
        up.run();
    } else {
        find.reset();
        Statement &ins = db.prepare(
            "INSERT INTO contacts (account_id, nome, empresa, emails, primary_email, search, last_used) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)");
        ins.bindAll(accountId, name, company, nlohmann::json::array({email}).dump(), email,
                    TextFold::fold(name + " " + email), Store::now());
        ins.run();
    }
    tx.commit();
}

void ContactStore::rememberForMailbox(std::int64_t mailboxId, const std::string &name, const std::string &email)
{
    Store::Transaction tx(m_store);
    std::vector<std::int64_t> accounts;
    Statement &st = m_store.db().prepare("SELECT account_id FROM links WHERE mailbox_id = ?");
    st.bindAll(mailboxId);
    while (st.step())
        accounts.push_back(st.integer(0));
    for (const auto account : accounts)
        remember(account, name, email);
    tx.commit();
}

nlohmann::json ContactStore::search(std::int64_t accountId, const std::string &q, int limit)
{
    Store::Read read(m_store);
    Database &db = read.db();
    std::string pattern = "%";
    for (char c : TextFold::fold(q)) {
        // LIKE wildcards typed by the user are escaped to match literally: "50%" becomes "%50\%%".
        // An empty q gives "%%", which fits any search text.
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    pattern += "%";
    Statement &st = db.prepare(
        "SELECT id, nome, emails, empresa FROM contacts WHERE account_id = ? AND search LIKE ? ESCAPE '\\' "
        "ORDER BY last_used DESC, nome, primary_email LIMIT ?");
    st.bindAll(accountId, pattern, limit);
    nlohmann::json items = nlohmann::json::array();
    while (st.step()) {
        // With exceptions off, malformed JSON yields a discarded value, which is not an array, so
        // the contact is still listed with no addresses.
        nlohmann::json emails = nlohmann::json::parse(st.text(2), nullptr, false);
        items.push_back({{"id", std::to_string(st.integer(0))},
                         {"nome", st.text(1)},
                         {"emails", emails.is_array() ? emails : nlohmann::json::array()},
                         {"empresa", st.text(3)}});
    }
    return {{"items", items}};
}

} // namespace ostrel::engine
