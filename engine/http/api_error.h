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
    // Seconds for a Retry-After header (0: none).
    [[nodiscard]] long long retryAfter() const { return m_retryAfter; }
    ApiError &withRetryAfter(long long seconds)
    {
        m_retryAfter = seconds;
        return *this;
    }

private:
    int m_status;
    std::string m_code;
    long long m_retryAfter = 0;
};

} // namespace ostrel::engine
