#pragma once

// The engine's persistent state: one SQLite file, or one PostgreSQL database that several
// engine processes share (Database). Writes go through one connection serialised
// by a recursive mutex and are kept short; reads (pages, searches, sign-in checks) take one of a
// pool of read connections, which WAL lets run beside the writer, so a long search or a big send
// does not stall the other requests. Area classes (AccountStore, MailStore, TabStore,
// ContactStore) run their SQL through it.
//
// Public delivery API for importers and tools: Store::deliverRaw(mailboxId, folderName, raw)
// parses the RFC 5322 source, classifies it, files it with a new UID (indexed for search) and
// tells open event streams that the folder changed. Store::mailboxId(email) finds the id.

#include "engine/store/change_feed.h"
#include "engine/store/database.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::engine {

struct PreparedMessage;

class Store
{
public:
    using ChangeListener = std::function<void(std::int64_t mailboxId, const std::string &folder)>;

    // Opens (creating when missing, readable by its owner only) and migrates the database.
    // `readers` read connections are opened beside the writer (0: every read uses the writer).
    // `location`: an SQLite file or a postgresql:// URI (Database::open).
    explicit Store(const std::string &location, int readers = 4);
    ~Store();

    [[nodiscard]] Database &db() { return *m_db; }
    [[nodiscard]] Database::Dialect dialect() const { return m_db->dialect(); }
    [[nodiscard]] std::recursive_mutex &mutex() { return m_mutex; }

    void setChangeListener(ChangeListener listener);
    // Told only of the changes another engine process committed (after the change listener).
    void setElsewhereListener(ChangeListener listener);
    // Queued while a transaction is open and sent after it commits; dropped on rollback.
    void notifyChange(std::int64_t mailboxId, const std::string &folder);

    // Files a message; returns its new UID. Throws ApiError (404) for an unknown mailbox or folder.
    // The source is parsed before the write transaction begins.
    std::int64_t deliverRaw(std::int64_t mailboxId, const std::string &folderName, const std::string &raw,
                            bool seen = false);
    // The same with the source already parsed (MailStore::prepare), e.g. for a batch.
    std::int64_t deliverRaw(std::int64_t mailboxId, const std::string &folderName, const std::string &raw,
                            const PreparedMessage &prepared, bool seen = false);
    [[nodiscard]] std::optional<std::int64_t> mailboxId(const std::string &email);

    [[nodiscard]] static std::int64_t now();

    // Grows after every change to the database (by this process or another), so an answer
    // computed from what the store held at generation G is still current while generation()
    // is G. It grows after a transaction of this process has ended (committed or not) and
    // when a read connection, at the end of a Read, sees that the file changed. Take it before
    // the reads an answer is made of, after a Read that began after the request arrived
    // (a token check does): then every commit that came before the request has been counted.
    // On PostgreSQL the database's change counter is read here instead of at the end of every
    // Read (a round trip each), and it also grows when another process announces a commit.
    [[nodiscard]] std::uint64_t generation();

    // A connection to read with, for the life of this object. Inside this thread's open
    // transaction it is the writer (so the reads see what the transaction wrote); otherwise a
    // pooled read connection, shared by nested Reads of the same thread.
    class Read
    {
    public:
        explicit Read(Store &store);
        ~Read();
        Read(const Read &) = delete;
        Read &operator=(const Read &) = delete;
        [[nodiscard]] Database &db() { return *m_db; }

    private:
        Store &m_store;
        std::unique_lock<std::recursive_mutex> m_lock;
        Database *m_db = nullptr;
        bool m_pooled = false;
    };

    // Serialises with the store and runs in one SQLite transaction (nesting joins the outer one).
    // A failed COMMIT rolls back, so the connection is never left inside a dead transaction.
    class Transaction
    {
    public:
        explicit Transaction(Store &store);
        ~Transaction();
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;
        void commit();

    private:
        Store &m_store;
        std::unique_lock<std::recursive_mutex> m_lock;
        bool m_done = false;
    };

private:
    Database *checkOutReader();
    void checkInReader(Database *db);
    void endTransaction();
    void noteReadDone(Database &db);
    void changedElsewhere(const ChangeFeed::Changes &changes);
    [[nodiscard]] ChangeListener listener();

    std::unique_ptr<Database> m_db;
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_writer{};
    std::mutex m_poolMutex;
    std::condition_variable m_poolFree;
    std::vector<std::unique_ptr<Database>> m_readers;
    std::vector<Database *> m_idleReaders;
    std::atomic<std::uint64_t> m_generation{1};
    int m_depth = 0;
    bool m_failed = false;
    std::int64_t m_changesAtBegin = 0;
    std::mutex m_listenerMutex; // the feed's thread calls it too, without waiting for a writer
    ChangeListener m_listener;
    ChangeListener m_elsewhere;
    std::vector<std::pair<std::int64_t, std::string>> m_pending;
    // Last: its thread calls into the members above until it is destroyed.
    std::unique_ptr<ChangeFeed> m_feed;
};

} // namespace ostrel::engine
