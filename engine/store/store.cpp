#include "engine/store/store.h"

#include "engine/store/mail_store.h"
#include "engine/store/schema.h"
#include "engine/store/store_error.h"

#include <algorithm>
#include <chrono>
#include <iostream>

namespace ostrel::engine {

namespace {

// The read connection this thread holds, so that nested reads share it instead of taking a
// second one (which could wait forever with every connection held by such nests).
struct HeldReader
{
    const Store *store = nullptr;
    Database *db = nullptr;
    int depth = 0;
};
thread_local HeldReader t_reader;

} // namespace

Store::Store(const std::string &location, int readers)
    : m_db(Database::open(location))
{
    Schema::migrate(*m_db);
    const bool shared = Database::isShared(location);
    for (int i = 0; shared && i < readers; ++i) {
        m_readers.push_back(Database::open(location, Database::Mode::ReadOnly));
        m_idleReaders.push_back(m_readers.back().get());
    }
    m_feed = ChangeFeed::open(location, [this](const ChangeFeed::Changes &changes) { changedElsewhere(changes); });
}

void Store::changedElsewhere(const ChangeFeed::Changes &changes)
{
    ++m_generation;
    ChangeListener tell, elsewhere;
    {
        std::lock_guard lock(m_listenerMutex);
        tell = m_listener;
        elsewhere = m_elsewhere;
    }
    for (const auto &[mailbox, folder] : changes) {
        try {
            if (tell)
                tell(mailbox, folder);
            if (elsewhere)
                elsewhere(mailbox, folder);
        } catch (const std::exception &e) {
            // A stream that cannot be told now hears of the folder at its next change.
            std::cerr << "ostrel-engine: a change from another process was not passed on: " << e.what() << "\n";
        } catch (...) {
            std::cerr << "ostrel-engine: a change from another process was not passed on\n";
        }
    }
}

Store::ChangeListener Store::listener()
{
    std::lock_guard lock(m_listenerMutex);
    return m_listener;
}

Store::~Store() = default;

Database *Store::checkOutReader()
{
    std::unique_lock lock(m_poolMutex);
    m_poolFree.wait(lock, [this] { return !m_idleReaders.empty(); });
    Database *db = m_idleReaders.back();
    m_idleReaders.pop_back();
    return db;
}

void Store::checkInReader(Database *db)
{
    {
        std::lock_guard lock(m_poolMutex);
        m_idleReaders.push_back(db);
    }
    m_poolFree.notify_one();
}

Store::Read::Read(Store &store)
    : m_store(store)
{
    if (store.m_readers.empty() || store.m_writer.load() == std::this_thread::get_id()) {
        m_lock = std::unique_lock(store.m_mutex);
        m_db = store.m_db.get();
        return;
    }
    m_pooled = true;
    if (t_reader.store == &store && t_reader.db) {
        ++t_reader.depth;
        m_db = t_reader.db;
        return;
    }
    m_db = store.checkOutReader();
    t_reader = {&store, m_db, 1};
}

void Store::noteReadDone(Database &db)
{
    // SQLite tells without I/O; a database server is asked in generation() alone.
    if (!m_feed && db.dataChanged())
        ++m_generation;
}

std::uint64_t Store::generation()
{
    if (m_feed) {
        Read read(*this);
        if (read.db().dataChanged())
            ++m_generation;
    }
    return m_generation.load();
}

Store::Read::~Read()
{
    if (!m_pooled) {
        m_store.noteReadDone(*m_db);
        return;
    }
    if (--t_reader.depth > 0)
        return;
    // A statement left mid-step would keep this connection's snapshot open: later reads would
    // see old data and the WAL could not be checkpointed.
    m_db->resetStatements();
    m_store.noteReadDone(*m_db);
    t_reader = {};
    m_store.checkInReader(m_db);
}

void Store::setChangeListener(ChangeListener listener)
{
    std::lock_guard lock(m_listenerMutex);
    m_listener = std::move(listener);
}

void Store::setElsewhereListener(ChangeListener listener)
{
    std::lock_guard lock(m_listenerMutex);
    m_elsewhere = std::move(listener);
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
    if (const ChangeListener tell = listener())
        tell(mailboxId, folder);
}

std::int64_t Store::deliverRaw(std::int64_t mailboxId, const std::string &folderName, const std::string &raw, bool seen)
{
    return deliverRaw(mailboxId, folderName, raw, MailStore::prepare(raw), seen);
}

std::int64_t Store::deliverRaw(std::int64_t mailboxId, const std::string &folderName, const std::string &raw,
                               const PreparedMessage &prepared, bool seen)
{
    Transaction tx(*this);
    MailStore mail(*this);
    const std::int64_t uid = mail.deliver(mailboxId, folderName, raw, prepared, seen);
    tx.commit();
    return uid;
}

std::optional<std::int64_t> Store::mailboxId(const std::string &email)
{
    std::lock_guard lock(m_mutex);
    Statement &st = m_db->prepare("SELECT id FROM mailboxes WHERE email = ?");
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
        m_store.m_db->beginWrite();
        m_store.m_failed = false;
        m_store.m_changesAtBegin = m_store.m_db->totalChanges();
        m_store.m_writer = std::this_thread::get_id();
    }
    ++m_store.m_depth;
}

void Store::endTransaction()
{
    m_writer = std::thread::id();
    m_pending.clear();
    // Called after the COMMIT (or before the ROLLBACK): whatever was read inside it, committed
    // or not, is no longer an answer to keep. A transaction that changed no row leaves every
    // kept answer current (a refused refresh must not empty everybody's first pages).
    if (m_db->totalChanges() != m_changesAtBegin)
        ++m_generation;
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
        m_store.endTransaction();
        m_store.m_db->exec("ROLLBACK");
        throw StoreError("transaction rolled back: an inner step failed");
    }
    try {
        if (m_store.m_feed && m_store.m_db->totalChanges() != m_store.m_changesAtBegin)
            m_store.m_feed->publish(*m_store.m_db, m_store.m_pending);
        m_store.m_db->exec("COMMIT");
    } catch (...) {
        // A COMMIT that fails (deferred constraint, full disk, I/O error) leaves SQLite inside
        // the transaction; without a rollback every later BEGIN would fail.
        m_store.endTransaction();
        try {
            m_store.m_db->exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
    auto pending = std::move(m_store.m_pending);
    m_store.endTransaction();
    if (const ChangeListener tell = m_store.listener())
        for (const auto &[mailbox, folder] : pending)
            tell(mailbox, folder);
}

Store::Transaction::~Transaction()
{
    if (m_done)
        return;
    // An inner scope that did not commit spoils the whole transaction.
    m_store.m_failed = true;
    if (--m_store.m_depth > 0)
        return;
    m_store.endTransaction();
    try {
        m_store.m_db->exec("ROLLBACK");
    } catch (...) {
    }
}

} // namespace ostrel::engine
