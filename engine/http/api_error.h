#pragma once

#include <stdexcept>
#include <string>

namespace ostrel::engine {

// A refusal meant for the client: HTTP status, a Portuguese text and an optional reason code.
class ApiError : public std::runtime_error
{
public:
    ApiError(int status, const std::string &message, std::string code = {})
        : std::runtime_error(message)
        , m_status(status)
        , m_code(std::move(code))
    {
    }
    [[nodiscard]] int status() const { return m_status; }
    [[nodiscard]] const std::string &code() const { return m_code; }

private:
    int m_status;
    std::string m_code;
};

} // namespace ostrel::engine
