// What one client can hold of the service: connections per address, the time a request may
// take to arrive, event streams per session, descriptors, and how fast SIGTERM ends it all.
#include "support/engine_process.h"
#include "support/http_client.h"
#include "support/sse_reader.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

using namespace ostrel::engine::test;
using namespace std::chrono_literals;

namespace {

// A connected socket from `source` (a loopback address) to the engine; -1 on failure.
int connectFrom(const char *source, unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0
        || ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes `request` and reads until the answer's headers are in, the peer closes, or `timeout`.
// Returns what was read ("" when the connection was closed without an answer).
std::string exchange(int fd, const std::string &request, std::chrono::milliseconds timeout)
{
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.find("\r\n\r\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Waits until the peer closes the connection; false when it is still open after `timeout`.
bool closedWithin(int fd, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buf[4096];
        if (::recv(fd, buf, sizeof buf, 0) <= 0)
            return true;
    }
}

const std::string kFolders = "GET /v1/folders HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

} // namespace

// One address holding many idle connections must not take the service from the others: past
// its share, its new connections are closed, while another address is still answered.
TEST(Limits, ConnectionsArePerClientAddress)
{
    EngineProcess engine;
    engine.start();
    std::vector<int> idle;
    for (int i = 0; i < 256; ++i) {
        const int fd = connectFrom("127.0.0.1", engine.port());
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    const int more = connectFrom("127.0.0.1", engine.port());
    ASSERT_GE(more, 0);
    EXPECT_EQ(exchange(more, kFolders, 5s), "") << "the 257th connection of one address is closed";
    ::close(more);

    const int other = connectFrom("127.0.0.2", engine.port());
    ASSERT_GE(other, 0);
    EXPECT_EQ(exchange(other, kFolders, 5s).rfind("HTTP/1.1 401", 0), 0u);
    ::close(other);

    // Giving connections back makes room again.
    ::close(idle.back());
    idle.pop_back();
    std::this_thread::sleep_for(200ms);
    const int again = connectFrom("127.0.0.1", engine.port());
    EXPECT_EQ(exchange(again, kFolders, 5s).rfind("HTTP/1.1 401", 0), 0u);
    ::close(again);
    for (int fd : idle)
        ::close(fd);
}

// A body that trickles in a byte at a time keeps making progress, but the whole request has a
// deadline: the connection ends there instead of being held for as long as the client likes.
TEST(Limits, ATrickledBodyEndsAtTheRequestDeadline)
{
    EngineProcess engine;
    engine.start({"--request-deadline", "2"});
    const int fd = connectFrom("127.0.0.1", engine.port());
    ASSERT_GE(fd, 0);
    const std::string head = "POST /v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                             "Content-Length: 8000\r\n\r\n{";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    bool closed = false;
    for (int i = 0; i < 40 && !closed; ++i) {
        closed = ::send(fd, " ", 1, MSG_NOSIGNAL) != 1 || closedWithin(fd, 250ms);
    }
    EXPECT_TRUE(closed) << "still open after 10 s of a body trickling in";
    ::close(fd);
}

// Each event stream holds a connection until it ends; one session may hold a few dozen (one per
// mailbox it shows), not thousands.
TEST(Limits, EventStreamsPerSessionAreCapped)
{
    EngineProcess engine;
    engine.addAccount("ana@ostrel.test", "senha-da-ana");
    engine.start();
    HttpClient http(engine.port());
    http.login("ana@ostrel.test", "senha-da-ana");
    std::vector<std::unique_ptr<SseReader>> streams;
    for (int i = 0; i < 32; ++i) {
        streams.push_back(std::make_unique<SseReader>(engine.port(), "/v1/events", http.token));
        ASSERT_EQ(streams.back()->status(), 200) << i;
    }
    SseReader refused(engine.port(), "/v1/events", http.token);
    EXPECT_EQ(refused.status(), 429);

    // Another session of the same account has its own share, and a closed stream frees a place.
    HttpClient other(engine.port());
    other.login("ana@ostrel.test", "senha-da-ana");
    SseReader second(engine.port(), "/v1/events", other.token);
    EXPECT_EQ(second.status(), 200);
    streams.pop_back();
    std::this_thread::sleep_for(300ms);
    SseReader again(engine.port(), "/v1/events", http.token);
    EXPECT_EQ(again.status(), 200);
}

// The default soft limit of 1,024 descriptors ran out long before the connection cap; the
// engine raises it to the hard limit when it starts.
TEST(Limits, TheDescriptorLimitIsRaisedToTheHardLimit)
{
    EngineProcess engine;
    engine.setSoftDescriptorLimit(256);
    engine.start();
    std::ifstream limits("/proc/" + std::to_string(engine.pid()) + "/limits");
    std::string line;
    std::string soft;
    std::string hard;
    while (std::getline(limits, line)) {
        if (line.rfind("Max open files", 0) == 0) {
            std::istringstream fields(line.substr(std::string("Max open files").size()));
            fields >> soft >> hard;
        }
    }
    ASSERT_FALSE(hard.empty());
    EXPECT_EQ(soft, hard);
}

// A 40 MB send of empty recipients used to keep a thread busy for minutes, and SIGTERM waited
// for it. The engine must end within a few seconds whatever is in flight.
TEST(Limits, SigtermEndsTheEngineWithinSecondsWhateverIsInFlight)
{
    EngineProcess engine;
    engine.addAccount("ana@ostrel.test", "senha-da-ana");
    engine.start();
    HttpClient http(engine.port());
    http.login("ana@ostrel.test", "senha-da-ana");
    std::string body = "{\"to\":[";
    while (body.size() < 39u * 1024 * 1024)
        body += "{},";
    body += "{}]}";
    const int fd = connectFrom("127.0.0.1", engine.port());
    ASSERT_GE(fd, 0);
    const std::string head = "POST /v1/send HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                             "Authorization: Bearer " + http.token + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    std::size_t sent = 0;
    while (sent < body.size()) {
        const ssize_t n = ::send(fd, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    std::this_thread::sleep_for(500ms);
    ::kill(engine.pid(), SIGTERM);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        int status = 0;
        ended = ::waitpid(engine.pid(), &status, WNOHANG) == engine.pid();
        if (!ended)
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(ended) << "the engine still ran 10 s after SIGTERM";
    if (!ended)
        ::kill(engine.pid(), SIGKILL);
    ::close(fd);
}

// Each password check takes 64 MiB and a core; a burst of logins for made-up addresses used to
// run them all at once on the network threads. Past the few checks the service runs at once,
// a login is answered 503 with Retry-After, and such an answer is not counted as a guess.
TEST(Limits, PasswordChecksBeyondTheirPoolAre503)
{
    EngineProcess engine;
    engine.addAccount("ana@ostrel.test", "senha-da-ana");
    engine.start();
    std::vector<HttpResult> answers(12);
    std::vector<std::thread> guests;
    for (std::size_t i = 0; i < answers.size(); ++i)
        guests.emplace_back([&, i] {
            answers[i] = HttpClient(engine.port()).post(
                "/v1/auth/login", {{"email", "ninguem" + std::to_string(i) + "@ostrel.test"}, {"password", "qualquer-uma"}});
        });
    for (auto &t : guests)
        t.join();
    int busy = 0;
    for (const HttpResult &a : answers) {
        EXPECT_TRUE(a.status == 401 || a.status == 503) << a.status;
        if (a.status == 503) {
            ++busy;
            EXPECT_EQ(a.headers.count("retry-after"), 1u);
        }
    }
    EXPECT_GT(busy, 0);
    HttpClient http(engine.port());
    EXPECT_EQ(http.login("ana@ostrel.test", "senha-da-ana")["email"], "ana@ostrel.test");
}

// 40 MB of "{}," became 13 million JSON objects (about a gigabyte) before anything looked at
// them; now parsing stops past the element cap, and a send names at most a few hundred people.
TEST(Limits, RequestBodiesAreBoundedInElementsAndSendsInRecipients)
{
    EngineProcess engine;
    engine.addAccount("ana@ostrel.test", "senha-da-ana");
    engine.start();
    HttpClient http(engine.port());
    http.login("ana@ostrel.test", "senha-da-ana");

    std::string many = "{\"to\":[";
    for (int i = 0; i < 200000; ++i)
        many += "{},";
    many += "{}]}";
    const HttpResult flood = http.request("POST", "/v1/send", many);
    EXPECT_EQ(flood.status, 400);
    EXPECT_NE(flood.error().find("elementos demais"), std::string::npos) << flood.body;

    nlohmann::json to = nlohmann::json::array();
    for (int i = 0; i < 301; ++i)
        to.push_back({{"name", ""}, {"email", "pessoa" + std::to_string(i) + "@ostrel.test"}});
    const HttpResult crowd = http.post("/v1/send", {{"to", to}, {"subject", "Oi"}, {"text", "Oi"}});
    EXPECT_EQ(crowd.status, 400);
    EXPECT_NE(crowd.error().find("Destinatários demais"), std::string::npos) << crowd.body;
    // Within the caps the same send is judged on its recipients (unknown here: 422).
    to.erase(to.begin() + 300);
    EXPECT_EQ(http.post("/v1/send", {{"to", to}, {"subject", "Oi"}, {"text", "Oi"}}).status, 422);
}
