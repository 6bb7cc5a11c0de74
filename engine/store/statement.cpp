/*
 * Wraps a prepared SQLite statement: values are bound from index 1, step() moves through the rows,
 * and the column readers, indexed from 0, copy out the current one. Bind failures and failed steps
 * surface as StoreError. A caller that stops before the last row must call reset(), or the
 * statement stays active and can hold its read snapshot open.
 */
#include "engine/store/statement.h"

#include "engine/store/store_error.h"

namespace ostrel::engine {

Statement::Statement(sqlite3_stmt *stmt)
    : m_stmt(stmt)
{
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement &Statement::reset()
{
    sqlite3_reset(m_stmt);
    // sqlite3_reset keeps bound values, so they are cleared separately; a parameter left unbound
    // then reads as NULL.
    sqlite3_clear_bindings(m_stmt);
    return *this;
}

static void check(sqlite3_stmt *stmt, int rc)
{
    if (rc != SQLITE_OK)
        throw StoreError(std::string("bind: ") + sqlite3_errmsg(sqlite3_db_handle(stmt)));
}

Statement &Statement::bind(int index, std::int64_t value)
{
    check(m_stmt, sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

Statement &Statement::bind(int index, double value)
{
    check(m_stmt, sqlite3_bind_double(m_stmt, index, value));
    return *this;
}

Statement &Statement::bind(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so the view may die right
    // after the call. A view whose data() is null binds NULL, not an empty string.
    check(m_stmt, sqlite3_bind_text64(m_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement &Statement::bindBlob(int index, std::string_view bytes)
{
    check(m_stmt, sqlite3_bind_blob64(m_stmt, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    return *this;
}

Statement &Statement::bindBlobNoCopy(int index, std::string_view bytes)
{
    check(m_stmt, sqlite3_bind_blob64(m_stmt, index, bytes.data(), bytes.size(), SQLITE_STATIC));
    return *this;
}

Statement &Statement::bindZeroBlob(int index, std::int64_t size)
{
    check(m_stmt, sqlite3_bind_zeroblob64(m_stmt, index, static_cast<sqlite3_uint64>(size)));
    return *this;
}

Statement &Statement::bindNull(int index)
{
    check(m_stmt, sqlite3_bind_null(m_stmt, index));
    return *this;
}

Statement &Statement::bind(int index, const std::optional<std::string> &value)
{
    return value ? bind(index, *value) : bindNull(index);
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Copied before the reset, since the text belongs to the connection and later calls may
    // overwrite it.
    const std::string message = sqlite3_errmsg(sqlite3_db_handle(m_stmt));
    sqlite3_reset(m_stmt);
    throw StoreError("step: " + message, rc);
}

void Statement::run()
{
    while (step()) {
    }
    // Rewinds but keeps the bindings, so a blob bound without copying is still referenced
    // afterwards.
    sqlite3_reset(m_stmt);
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

std::string Statement::text(int column) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!p)
        return {};
    // The length is asked for after the text conversion, which can change it: integer 42 becomes 2
    // bytes.
    return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

std::string Statement::blob(int column) const
{
    const void *p = sqlite3_column_blob(m_stmt, column);
    // Null for SQL NULL and for a zero-length blob alike; isNull() tells them apart.
    if (!p)
        return {};
    return std::string(static_cast<const char *>(p), static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

} // namespace ostrel::engine
