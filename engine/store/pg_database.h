#pragma once

#include "engine/store/database.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace ostrel::engine {

// One PostgreSQL connection (libpq) with a cache of statements keyed by their SQL text. `?`
// placeholders become `$N`; each statement is prepared on the server once per shape of its
// parameters (integers as int8, blobs as bytea, text and nulls typed by the server), and a
// result is read whole when the statement runs, so statements interleave on one connection as
// they do on SQLite.
class PgDatabase final : public Database
{
public:
    PgDatabase(const std::string &uri, Mode mode = Mode::ReadWrite);
    ~PgDatabase() override;

    [[nodiscard]] Dialect dialect() const override { return Dialect::Postgres; }
    void exec(const std::string &sql) override;
    // One writer at a time across every engine process on the database: the area classes read,
    // decide and write as they do under SQLite's single writer.
    void beginWrite() override;
    [[nodiscard]] Statement &prepare(const std::string &sql) override;
    [[nodiscard]] std::unique_ptr<Statement> prepareOnce(const std::string &sql) override;
    [[nodiscard]] std::int64_t lastInsertId() override;
    [[nodiscard]] int changes() const override { return m_changes; }
    [[nodiscard]] std::int64_t totalChanges() const override { return m_totalChanges; }
    // Reads the database's change counter (store_generation, counted up by every commit that
    // changed a row): exact across processes, as SQLite's data version is, at one round trip.
    [[nodiscard]] bool dataChanged() override;
    void resetStatements() override {}
    void writeBlob(const char *table, const char *column, std::int64_t id, std::int64_t size,
                   const BlobWriter &write) override;
    [[nodiscard]] std::string readBlob(const char *table, const char *column, std::int64_t id) override;
    void readConsistently(const std::function<void()> &reads) override;

    [[nodiscard]] pg_conn *handle() const { return m_conn; }

    // A connection the server dropped (a restart, a failover, an idle timeout) is opened again
    // before the next statement, unless it was inside a transaction, which is lost with it.
    // Statements prepared on the server are then prepared again (epoch() has grown).
    void prepareToRun();
    [[nodiscard]] std::uint64_t epoch() const { return m_epoch; }
    // After a statement failed: whether it may run again on a new connection, because the old
    // one is gone and nothing of what it did can have been kept (a read connection; BEGIN).
    [[nodiscard]] bool reconnectAfterFailure(bool safeToRepeat);
    // Counts the rows a command reported (its "UPDATE 3"), for changes() and totalChanges();
    // `committed`: it ran outside a transaction, so it is a commit of its own.
    void noteChanges(int rows, bool committed);
    // A new name for a statement prepared on the server.
    [[nodiscard]] std::string nextStatementName();

    // `?` and `?N` placeholders as `$N`, outside quoted text; *count is the highest index, and
    // (*used)[N - 1] says whether $N appears (SQLite lets a statement skip one).
    [[nodiscard]] static std::string translatePlaceholders(const std::string &sql, int *count,
                                                           std::vector<bool> *used = nullptr);

private:
    [[nodiscard]] bool reconnect();
    void setUp();
    [[nodiscard]] pg_result *run(const std::string &sql);

    pg_conn *m_conn = nullptr;
    const bool m_readOnly;
    bool m_inTransaction = false;
    std::uint64_t m_epoch = 0;
    int m_changes = 0;
    std::int64_t m_totalChanges = 0;
    std::uint64_t m_names = 0;
    std::int64_t m_generation = -1;
    std::map<std::string, std::unique_ptr<Statement>> m_cache;
};

} // namespace ostrel::engine
