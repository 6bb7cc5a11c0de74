/*
 * Picks the backend from the location's prefix alone: a PostgreSQL URI scheme opens PgDatabase,
 * and any other text goes to SqliteDatabase as it stands.
 */
#include "engine/store/database.h"

#include "engine/store/pg_database.h"
#include "engine/store/sqlite_database.h"

namespace ostrel::engine {

bool Database::isPostgres(std::string_view location)
{
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

bool Database::isShared(std::string_view location)
{
    if (isPostgres(location))
        return true;
    // SQLite gives each connection to an empty name or :memory: its own private database; every
    // file: URI counts as unshared too, so mail.db gives true but file:mail.db false.
    return !location.empty() && location != ":memory:" && !location.starts_with("file:");
}

std::unique_ptr<Database> Database::open(const std::string &location, Mode mode)
{
    if (isPostgres(location))
        return std::make_unique<PgDatabase>(location, mode);
    return std::make_unique<SqliteDatabase>(location, mode);
}

} // namespace ostrel::engine
