#pragma once

#include "engine/store/database.h"

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>

namespace ostrel::engine {

// One SQLite connection (WAL) with a cache of prepared statements keyed by their SQL text.
class SqliteDatabase final : public Database
{
public:
    // ReadWrite creates a missing file with owner-only permissions and sets WAL with full sync.
    explicit SqliteDatabase(const std::string &path, Mode mode = Mode::ReadWrite);
    ~SqliteDatabase() override;

    [[nodiscard]] Dialect dialect() const override { return Dialect::Sqlite; }
    void exec(const std::string &sql) override;
    void beginWrite() override { exec("BEGIN IMMEDIATE"); }
    [[nodiscard]] Statement &prepare(const std::string &sql) override;
    [[nodiscard]] std::unique_ptr<Statement> prepareOnce(const std::string &sql) override;
    [[nodiscard]] std::int64_t lastInsertId() override;
    [[nodiscard]] int changes() const override;
    [[nodiscard]] std::int64_t totalChanges() const override;
    [[nodiscard]] bool dataChanged() override;
    void resetStatements() override;
    void writeBlob(const char *table, const char *column, std::int64_t id, std::int64_t size,
                   const BlobWriter &write) override;
    [[nodiscard]] std::string readBlob(const char *table, const char *column, std::int64_t id) override;
    void readConsistently(const std::function<void()> &reads) override;
    [[nodiscard]] sqlite3 *handle() const { return m_db; }

private:
    // A blob this large is read through a page cache of a few pages (readBlob).
    static constexpr std::size_t kLargeBlob = 1024 * 1024;

    sqlite3 *m_db = nullptr;
    unsigned m_dataVersion = 0;
    std::map<std::string, std::unique_ptr<Statement>> m_cache;
};

} // namespace ostrel::engine
