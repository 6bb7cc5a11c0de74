#pragma once

#include "engine/store/statement.h"

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>

namespace ostrel::engine {

// One SQLite connection (WAL) with a cache of prepared statements keyed by their SQL text.
// Not thread-safe: Store serialises access.
class Database
{
public:
    enum class Mode { ReadWrite, ReadOnly };
    // ReadWrite creates a missing file with owner-only permissions and sets WAL with full sync.
    explicit Database(const std::string &path, Mode mode = Mode::ReadWrite);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    void exec(const std::string &sql);
    // A cached statement, reset and with bindings cleared.
    [[nodiscard]] Statement &prepare(const std::string &sql);
    // An uncached statement, for SQL whose text varies per request (search conditions).
    [[nodiscard]] std::unique_ptr<Statement> prepareOnce(const std::string &sql);
    [[nodiscard]] std::int64_t lastInsertId() const;
    [[nodiscard]] int changes() const;
    [[nodiscard]] sqlite3 *handle() const { return m_db; }
    // Whether the file changed (a commit by this or any other connection, in this process or
    // another) since the last call, as far as this connection has seen: its view is renewed
    // when one of its statements begins reading.
    [[nodiscard]] bool dataChanged();

private:
    sqlite3 *m_db = nullptr;
    unsigned m_dataVersion = 0;
    std::map<std::string, std::unique_ptr<Statement>> m_cache;
};

} // namespace ostrel::engine
