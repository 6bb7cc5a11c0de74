#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::engine {

// One prepared statement of either store. Owned by its Database's cache (or by the caller, for
// prepareOnce); reset on every use, so callers bind and step without worrying about leftovers
// from the previous caller. Parameters are `?` (the next index) or `?N`; indexes start at 1.
class Statement
{
public:
    virtual ~Statement() = default;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    virtual Statement &reset() = 0;
    Statement &bind(int index, std::int64_t value) { return bindInteger(index, value); }
    Statement &bind(int index, int value) { return bindInteger(index, value); }
    Statement &bind(int index, bool value) { return bindInteger(index, value ? 1 : 0); }
    Statement &bind(int index, double value) { return bindReal(index, value); }
    Statement &bind(int index, std::string_view value) { return bindText(index, value); }
    Statement &bind(int index, const std::string &value) { return bindText(index, value); }
    Statement &bind(int index, const char *value) { return bindText(index, value); }
    Statement &bind(int index, const std::optional<std::string> &value)
    {
        return value ? bindText(index, *value) : bindNull(index);
    }
    virtual Statement &bindBlob(int index, std::string_view bytes) = 0;
    // Binds without copying: `bytes` must stay alive until the statement has run and the value
    // is bound again (bindNull after run() lets go of it). For message sources of megabytes.
    virtual Statement &bindBlobNoCopy(int index, std::string_view bytes) = 0;
    virtual Statement &bindNull(int index) = 0;
    // Room for a blob of `size` bytes that Database::writeBlob fills afterwards, in the same
    // transaction.
    virtual Statement &bindZeroBlob(int index, std::int64_t size) = 0;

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
    [[nodiscard]] virtual bool step() = 0;
    // Runs to completion (for statements that return no rows).
    virtual void run() = 0;

    [[nodiscard]] virtual std::int64_t integer(int column) const = 0;
    [[nodiscard]] virtual double real(int column) const = 0;
    [[nodiscard]] virtual std::string text(int column) const = 0;
    [[nodiscard]] virtual std::string blob(int column) const = 0;
    [[nodiscard]] virtual bool isNull(int column) const = 0;

protected:
    Statement() = default;
    virtual Statement &bindInteger(int index, std::int64_t value) = 0;
    virtual Statement &bindReal(int index, double value) = 0;
    virtual Statement &bindText(int index, std::string_view value) = 0;
};

} // namespace ostrel::engine
