#include "engine/store/store.h"

#include "engine/store/mail_store.h"
#include "engine/store/schema.h"
#include "engine/store/store_error.h"

#include <algorithm>
#include <chrono>

namespace ostrel::engine {

Store::Store(const std::string &path)
    : m_db(path)
{
    Schema::migrate(m_db);
}

void Store::setChangeListener(ChangeListener listener)
{
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

void Store::notifyChange(std::int64_t mailboxId, const std::string &folder)
{
    std::lock_guard lock(m_mutex);
    if (m_depth > 0) {
        const auto item = std::make_pair(mailboxId, folder);
        if (std::find(m_pending.begin(), m_pending.end(), item) == m_pending.end())
            m_pending.push_back(item);
        return;
    }
    if (m_listener)
        m_listener(mailboxId, folder);
}

std::int64_t Store::deliverRaw(std::int64_t mailboxId, const std::string &folderName, const std::string &raw, bool seen)
{
    Transaction tx(*this);
    MailStore mail(*this);
    const std::int64_t uid = mail.deliver(mailboxId, folderName, raw, seen);
    tx.commit();
    return uid;
}

std::optional<std::int64_t> Store::mailboxId(const std::string &email)
{
    std::lock_guard lock(m_mutex);
    Statement &st = m_db.prepare("SELECT id FROM mailboxes WHERE email = ?");
    st.bindAll(email);
    std::optional<std::int64_t> id;
    if (st.step())
        id = st.integer(0);
    st.reset();
    return id;
}

std::int64_t Store::now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Store::Transaction::Transaction(Store &store)
    : m_store(store)
    , m_lock(store.m_mutex)
{
    if (m_store.m_depth == 0) {
        m_store.m_db.exec("BEGIN IMMEDIATE");
        m_store.m_failed = false;
    }
    ++m_store.m_depth;
}

void Store::Transaction::commit()
{
    if (m_done)
        return;
    m_done = true;
    if (--m_store.m_depth > 0)
        return;
    if (m_store.m_failed) {
        // An inner step failed and its error was swallowed: nothing of this may look stored.
        m_store.m_db.exec("ROLLBACK");
        m_store.m_pending.clear();
        throw StoreError("transaction rolled back: an inner step failed");
    }
    m_store.m_db.exec("COMMIT");
    auto pending = std::move(m_store.m_pending);
    m_store.m_pending.clear();
    if (m_store.m_listener)
        for (const auto &[mailbox, folder] : pending)
            m_store.m_listener(mailbox, folder);
}

Store::Transaction::~Transaction()
{
    if (m_done)
        return;
    // An inner scope that did not commit spoils the whole transaction.
    m_store.m_failed = true;
    if (--m_store.m_depth > 0)
        return;
    try {
        m_store.m_db.exec("ROLLBACK");
    } catch (...) {
    }
    m_store.m_pending.clear();
}

} // namespace ostrel::engine
