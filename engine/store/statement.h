#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::engine {

// One prepared statement. Owned by Database's cache; reset on every use, so callers bind and
// step without worrying about leftovers from the previous caller.
class Statement
{
public:
    explicit Statement(sqlite3_stmt *stmt);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &reset();
    Statement &bind(int index, std::int64_t value);
    Statement &bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement &bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    Statement &bind(int index, double value);
    Statement &bind(int index, std::string_view value);
    Statement &bind(int index, const std::string &value) { return bind(index, std::string_view(value)); }
    Statement &bind(int index, const char *value) { return bind(index, std::string_view(value)); }
    Statement &bindBlob(int index, std::string_view bytes);
    // Binds without copying: `bytes` must stay alive until the statement has run and the value
    // is bound again (bindNull after run() lets go of it). For message sources of megabytes.
    Statement &bindBlobNoCopy(int index, std::string_view bytes);
    Statement &bindNull(int index);
    // A blob of `size` zero bytes, to be written in place afterwards (sqlite3_blob_write).
    Statement &bindZeroBlob(int index, std::int64_t size);
    Statement &bind(int index, const std::optional<std::string> &value);

    // Binds all values from index 1 on.
    template <typename... Args>
    Statement &bindAll(const Args &...args)
    {
        reset();
        int i = 1;
        (bind(i++, args), ...);
        return *this;
    }

    // True while a row is available.
    [[nodiscard]] bool step();
    // Runs to completion (for statements that return no rows).
    void run();

    [[nodiscard]] std::int64_t integer(int column) const;
    [[nodiscard]] double real(int column) const;
    [[nodiscard]] std::string text(int column) const;
    [[nodiscard]] std::string blob(int column) const;
    [[nodiscard]] bool isNull(int column) const;

private:
    sqlite3_stmt *m_stmt;
};

} // namespace ostrel::engine
