/*
 * Adapts a sqlite3_stmt to the Statement interface, so callers bind, step and read columns without
 * touching SQLite's API. The object takes over the handle it is given and finalizes it when
 * destroyed.
 */
#pragma once

#include "engine/store/statement.h"

#include <sqlite3.h>

namespace ostrel::engine {

class SqliteStatement final : public Statement
{
public:
    explicit SqliteStatement(sqlite3_stmt *stmt);
    ~SqliteStatement() override;

    Statement &reset() override;
    Statement &bindBlob(int index, std::string_view bytes) override;
    Statement &bindBlobNoCopy(int index, std::string_view bytes) override;
    Statement &bindNull(int index) override;
    Statement &bindZeroBlob(int index, std::int64_t size) override;
    [[nodiscard]] bool step() override;
    void run() override;
    [[nodiscard]] std::int64_t integer(int column) const override;
    [[nodiscard]] double real(int column) const override;
    [[nodiscard]] std::string text(int column) const override;
    [[nodiscard]] std::string blob(int column) const override;
    [[nodiscard]] bool isNull(int column) const override;

protected:
    // Reached through the base class's bind overloads: bind(1, true) arrives as bindInteger(1, 1).
    Statement &bindInteger(int index, std::int64_t value) override;
    Statement &bindReal(int index, double value) override;
    Statement &bindText(int index, std::string_view value) override;

private:
    // Owned; must be finalized before its connection closes, so SqliteDatabase clears its cache
    // first.
    sqlite3_stmt *m_stmt;
};

} // namespace ostrel::engine
