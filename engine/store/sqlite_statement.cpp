/*
 * Runs one SQLite prepared statement: values are bound, step moves from row to row, and the column
 * readers copy out the current row. Each bind passes its result code to check, which throws
 * StoreError on failure. Columns are read after step returns true and before the next step or
 * reset.
 */
#include "engine/store/sqlite_statement.h"

#include "engine/store/store_error.h"

namespace ostrel::engine {

SqliteStatement::SqliteStatement(sqlite3_stmt *stmt)
    : m_stmt(stmt)
{
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

Statement &SqliteStatement::reset()
{
    sqlite3_reset(m_stmt);
    // sqlite3_reset keeps bound values, so without this a parameter the next caller leaves unbound
    // would carry the previous value instead of NULL.
    sqlite3_clear_bindings(m_stmt);
    return *this;
}

static void check(sqlite3_stmt *stmt, int rc)
{
    if (rc != SQLITE_OK)
        throw StoreError(std::string("bind: ") + sqlite3_errmsg(sqlite3_db_handle(stmt)));
}

Statement &SqliteStatement::bindInteger(int index, std::int64_t value)
{
    check(m_stmt, sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

Statement &SqliteStatement::bindReal(int index, double value)
{
    check(m_stmt, sqlite3_bind_double(m_stmt, index, value));
    return *this;
}

Statement &SqliteStatement::bindText(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go away before
    // step.
    check(m_stmt, sqlite3_bind_text64(m_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement &SqliteStatement::bindBlob(int index, std::string_view bytes)
{
    check(m_stmt, sqlite3_bind_blob64(m_stmt, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    return *this;
}

Statement &SqliteStatement::bindBlobNoCopy(int index, std::string_view bytes)
{
    check(m_stmt, sqlite3_bind_blob64(m_stmt, index, bytes.data(), bytes.size(), SQLITE_STATIC));
    return *this;
}

Statement &SqliteStatement::bindZeroBlob(int index, std::int64_t size)
{
    check(m_stmt, sqlite3_bind_zeroblob64(m_stmt, index, static_cast<sqlite3_uint64>(size)));
    return *this;
}

Statement &SqliteStatement::bindNull(int index)
{
    check(m_stmt, sqlite3_bind_null(m_stmt, index));
    return *this;
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Copied before the reset, since further calls on the connection may replace its error text.
    const std::string message = sqlite3_errmsg(sqlite3_db_handle(m_stmt));
    sqlite3_reset(m_stmt);
    throw StoreError("step: " + message, rc);
}

void SqliteStatement::run()
{
    while (step()) {
    }
    // Bindings survive this reset, but the statement accepts new ones again, which lets bindNull
    // release a bindBlobNoCopy buffer after run.
    sqlite3_reset(m_stmt);
}

std::int64_t SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

std::string SqliteStatement::text(int column) const
{
    // Text is fetched before its length because the fetch may convert the value: an integer 42
    // becomes "42", length 2.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!p)
        return {};
    return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

std::string SqliteStatement::blob(int column) const
{
    const void *p = sqlite3_column_blob(m_stmt, column);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL; isNull tells them
    // apart.
    if (!p)
        return {};
    return std::string(static_cast<const char *>(p), static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

} // namespace ostrel::engine
