#pragma once

#include <stdexcept>
#include <string>

namespace ostrel::engine {

// A failure of the database itself (not of the request): answered with 500.
class StoreError : public std::runtime_error
{
public:
    explicit StoreError(const std::string &what, int code = 0)
        : std::runtime_error(what)
        , m_code(code)
    {
    }
    [[nodiscard]] int code() const { return m_code; }

private:
    int m_code;
};

} // namespace ostrel::engine
