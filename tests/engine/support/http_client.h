#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace ostrel::engine::test {

struct HttpResult
{
    int status = 0;
    std::string body;
    std::map<std::string, std::string> headers; // lower-case names
    [[nodiscard]] nlohmann::json json() const;
    [[nodiscard]] std::string error() const; // the "error" text, or ""
};

// A small synchronous HTTP client over loopback, one connection per request.
class HttpClient
{
public:
    explicit HttpClient(unsigned short port);

    std::string token; // sent as bearer when not empty

    HttpResult request(const std::string &method, const std::string &target,
                       const std::optional<std::string> &body = std::nullopt, const std::string &contentType = "application/json");
    HttpResult get(const std::string &target) { return request("GET", target); }
    HttpResult post(const std::string &target, const nlohmann::json &body) { return request("POST", target, body.dump()); }
    HttpResult put(const std::string &target, const nlohmann::json &body) { return request("PUT", target, body.dump()); }
    HttpResult patch(const std::string &target, const nlohmann::json &body) { return request("PATCH", target, body.dump()); }
    HttpResult del(const std::string &target) { return request("DELETE", target); }

    // Signs in and keeps the access token; returns the whole answer.
    nlohmann::json login(const std::string &email, const std::string &password);

    static std::string encode(const std::string &segment);

private:
    unsigned short m_port;
};

} // namespace ostrel::engine::test
