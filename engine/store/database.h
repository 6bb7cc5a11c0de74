#pragma once

#include "engine/store/statement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ostrel::engine {

// One connection to the engine's database: an SQLite file (embedded, the default) or a
// PostgreSQL server (`postgresql://…`, for several engine processes). The SQL the area classes
// write runs on both; where the two differ the store asks dialect(). Not thread-safe: Store
// serialises access.
class Database
{
public:
    enum class Mode { ReadWrite, ReadOnly };
    enum class Dialect { Sqlite, Postgres };
    // Calls `put` with consecutive pieces adding up to exactly the announced size.
    using BlobWriter = std::function<void(const std::function<void(std::string_view)> &put)>;

    // A file path (created when missing, readable by its owner only) or a libpq connection URI.
    [[nodiscard]] static std::unique_ptr<Database> open(const std::string &location, Mode mode = Mode::ReadWrite);
    [[nodiscard]] static bool isPostgres(std::string_view location);
    // Whether further connections to `location` see what this one writes (not an in-memory
    // SQLite database), so that reads can go to a pool of their own.
    [[nodiscard]] static bool isShared(std::string_view location);

    virtual ~Database() = default;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    [[nodiscard]] virtual Dialect dialect() const = 0;
    virtual void exec(const std::string &sql) = 0;
    // Begins a write transaction that no other writer, in this process or another, runs beside
    // (the area classes read, decide and write, as with one SQLite writer).
    virtual void beginWrite() = 0;
    // A cached statement, reset and with bindings cleared.
    [[nodiscard]] virtual Statement &prepare(const std::string &sql) = 0;
    // An uncached statement, for SQL whose text varies per request (search conditions).
    [[nodiscard]] virtual std::unique_ptr<Statement> prepareOnce(const std::string &sql) = 0;
    // The id the last INSERT of this connection gave its row.
    [[nodiscard]] virtual std::int64_t lastInsertId() = 0;
    // Rows changed by the last statement, and by every statement since the connection opened.
    [[nodiscard]] virtual int changes() const = 0;
    [[nodiscard]] virtual std::int64_t totalChanges() const = 0;
    // Whether the data changed (a commit by this or any other connection, in this process or
    // another) since the last call, as far as this connection can tell by itself; false where
    // the store learns of changes another way (PostgreSQL: notifications).
    [[nodiscard]] virtual bool dataChanged() = 0;
    // Ends statements left mid-step, so that a read connection keeps no old snapshot.
    virtual void resetStatements() = 0;
    // Fills the blob of `column` in the row `id` of `table` (bound with bindZeroBlob(size)) from
    // `write`, without holding the whole value where the store allows it.
    virtual void writeBlob(const char *table, const char *column, std::int64_t id, std::int64_t size,
                           const BlobWriter &write) = 0;
    // The blob of `column` in the row `id` of `table`, read into a string of its exact size and
    // nowhere else on the way (a source of tens of megabytes is held once). Throws StoreError
    // when there is no such row.
    [[nodiscard]] virtual std::string readBlob(const char *table, const char *column, std::int64_t id) = 0;
    // Runs `reads` in one snapshot of the data (a read transaction of its own, or the transaction
    // already open on this connection), so that rows read one after another agree.
    virtual void readConsistently(const std::function<void()> &reads) = 0;

protected:
    Database() = default;
};

} // namespace ostrel::engine
