#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace ostrel::engine::test {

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
