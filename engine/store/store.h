#pragma once

// The engine's persistent state: one SQLite file behind one connection, serialised by a
// recursive mutex. Area classes (AccountStore, MailStore, TabStore, ContactStore) run their SQL
// through it.
//
// Public delivery API for importers and tools: Store::deliverRaw(mailboxId, folderName, raw)
// parses the RFC 5322 source, classifies it, files it with a new UID (indexed for search) and
// tells open event streams that the folder changed. Store::mailboxId(email) finds the id.

#include "engine/store/database.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::engine {

class Store
{
public:
    using ChangeListener = std::function<void(std::int64_t mailboxId, const std::string &folder)>;

    // Opens (creating when missing) and migrates the database.
    explicit Store(const std::string &path);

    [[nodiscard]] Database &db() { return m_db; }
    [[nodiscard]] std::recursive_mutex &mutex() { return m_mutex; }

    void setChangeListener(ChangeListener listener);
    // Queued while a transaction is open and sent after it commits; dropped on rollback.
    void notifyChange(std::int64_t mailboxId, const std::string &folder);

    // Files a message; returns its new UID. Throws ApiError (404) for an unknown mailbox or folder.
    std::int64_t deliverRaw(std::int64_t mailboxId, const std::string &folderName, const std::string &raw,
                            bool seen = false);
    [[nodiscard]] std::optional<std::int64_t> mailboxId(const std::string &email);

    [[nodiscard]] static std::int64_t now();

    // Serialises with the store and runs in one SQLite transaction (nesting joins the outer one).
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
    Database m_db;
    std::recursive_mutex m_mutex;
    int m_depth = 0;
    bool m_failed = false;
    ChangeListener m_listener;
    std::vector<std::pair<std::int64_t, std::string>> m_pending;
};

} // namespace ostrel::engine
