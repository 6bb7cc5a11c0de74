/*
 * Opens an event stream over a raw loopback socket and hands out its events one at a time. The
 * constructor sends the request and reads up to the end of the headers, leaving what follows in
 * m_buffer. readLine() cuts lines from that buffer and refills it from the socket,
 * nextWithComments() gathers lines into events, and next() filters out comments. Deadlines are
 * passed down as fixed points in time, so the waits add up to one limit.
 */
#include "support/sse_reader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrel::engine::test {

SseReader::SseReader(unsigned short port, const std::string &target, const std::string &token)
{
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        throw std::runtime_error("connect failed");
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n";
    if (!token.empty())
        req += "Authorization: Bearer " + token + "\r\n";
    req += "\r\n";
    if (::send(m_fd, req.data(), req.size(), 0) != static_cast<ssize_t>(req.size()))
        throw std::runtime_error("send failed");
    // One limit of 10 s covers the status line and the headers together.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto statusLine = readLine(deadline);
    if (!statusLine || statusLine->size() < 12)
        throw std::runtime_error("no status line");
    // In "HTTP/1.1 200 OK" the code sits at positions 9 to 11, hence the minimum length of 12
    // above. A refusal does not throw; the caller checks status().
    m_status = std::stoi(statusLine->substr(9, 3));
    // Skip the headers.
    while (auto line = readLine(deadline))
        if (line->empty())
            break;
}

SseReader::~SseReader()
{
    if (m_fd >= 0)
        close(m_fd);
}

// Complete lines already buffered are returned first, even after the deadline or the end of the
// stream. A partial line stays in m_buffer for the next call.
std::optional<std::string> SseReader::readLine(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        if (m_ended)
            return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd pfd{m_fd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char buf[4096];
        const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            // Both an orderly close and an error end the stream for good. A time-out leaves
            // m_ended false, which is how callers tell the two apart.
            m_ended = true;
            continue;
        }
        m_buffer.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<SseEvent> SseReader::nextWithComments(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    SseEvent event;
    bool any = false;
    while (auto line = readLine(deadline)) {
        if (line->empty()) {
            if (any)
                return event;
            continue;
        }
        // A comment such as ": ping" is returned with data " ping", but only between events;
        // inside one it is skipped so that the event stays whole.
        if ((*line)[0] == ':') {
            if (!any)
                return SseEvent{":", line->substr(1)};
            continue;
        }
        any = true;
        // "event: x" and "event:x" both give "x". Lines with other fields are read past but still
        // count as part of an event.
        if (line->rfind("event:", 0) == 0)
            event.name = line->substr(line->find_first_not_of(' ', 6));
        else if (line->rfind("data:", 0) == 0)
            event.data += line->substr(std::min(line->size(), line->find_first_not_of(' ', 5)));
    }
    return std::nullopt;
}

std::optional<SseEvent> SseReader::next(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        // Passes only the time that is left, so regular keep-alive comments cannot stretch the
        // caller's time-out.
        auto e = nextWithComments(left);
        if (!e || e->name != ":")
            return e;
    }
}

} // namespace ostrel::engine::test
