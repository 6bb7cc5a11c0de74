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
class TestHttp
{
public:
    explicit TestHttp(unsigned short port);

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

struct SseEvent
{
    std::string name;
    std::string data;
};

// Reads a server-sent-events response line by line with time-outs.
class SseReader
{
public:
    SseReader(unsigned short port, const std::string &target, const std::string &token);
    ~SseReader();
    SseReader(const SseReader &) = delete;
    SseReader &operator=(const SseReader &) = delete;

    [[nodiscard]] int status() const { return m_status; }
    // The next event (comments skipped); none when the time-out passes or the stream ended.
    std::optional<SseEvent> next(std::chrono::milliseconds timeout);
    // Like next(), but also returns comment lines as an event named ":".
    std::optional<SseEvent> nextWithComments(std::chrono::milliseconds timeout);
    [[nodiscard]] bool ended() const { return m_ended; }

private:
    std::optional<std::string> readLine(std::chrono::steady_clock::time_point deadline);
    int m_fd = -1;
    int m_status = 0;
    bool m_ended = false;
    std::string m_buffer;
};

} // namespace ostrel::engine::test
