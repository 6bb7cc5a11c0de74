/*
 * Carries an endpoint's answer as plain data, with factories that serialize JSON bodies; both
 * error overloads end in json(), so successes and refusals share one encoding path.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace ostrel::engine {

struct ApiResponse
{
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;

    static ApiResponse json(const nlohmann::json &value, int status = 200)
    {
        // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default strict
        // handler would throw from dump().
        return {status, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json", {}};
    }
    static ApiResponse error(int status, const std::string &message, const std::string &code = {})
    {
        nlohmann::json body = {{"error", message}};
        if (!code.empty())
            body["code"] = code;
        return json(body, status);
    }
    static ApiResponse error(int status, const std::string &message, const std::string &code, long long retryAfter)
    {
        ApiResponse r = error(status, message, code);
        // Zero or a negative wait adds no header, so ApiRouter::handle() can pass the value on
        // untested.
        if (retryAfter > 0)
            r.headers.emplace_back("Retry-After", std::to_string(retryAfter));
        return r;
    }
};

} // namespace ostrel::engine
