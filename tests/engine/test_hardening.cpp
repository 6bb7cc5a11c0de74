// Hostile input over HTTP: overlong fields, bodies before sign-in, deep JSON, password guessing
// through mailbox linking, password resets of primary mailboxes, control characters in searches,
// event streams that outlive their token, the file's permissions and what an action's count is.
#include "support/engine_process.h"
#include "support/http_client.h"
#include "support/sse_reader.h"

#include "engine/store/database.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

using namespace ostrel::engine::test;
using namespace std::chrono_literals;

namespace {

// Sends `head` (request line and headers, no body) and returns what the server answered within
// the time-out, without ever sending the body the headers announce.
std::string answerToHeadersAlone(unsigned short port, const std::string &head, std::chrono::milliseconds timeout)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        // A failed connection gives the same empty string as a silent server, so the callers'
        // starts_with checks fail on both instead of passing by accident.
        return {};
    }
    (void)!::write(fd, head.data(), head.size());
    std::string out;
    // The deadline is fixed once and each poll gets only the time still left, so a server that
    // drips single bytes cannot stretch the wait past `timeout`.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.find("\r\n\r\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // This check has to come before poll, because a negative time-out makes poll wait without
        // limit. Less than one millisecond left rounds down to 0 and also ends the loop.
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // Zero means the peer closed and a negative value is an error. Either way the bytes read
        // so far are returned, so an answer cut off in its headers can still be compared by its
        // status line.
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The last read can bring part of the body along with the headers, since it takes up to 4096
    // bytes. Compare the start of this string, not the whole of it.
    return out;
}

// Read beside the running engine, on whichever store it keeps its data in.
std::int64_t countRows(const std::string &db, const std::string &sql)
{
    // The statement is only a reference obtained through `handle`, so the handle stays in a named
    // local until the value has been read.
    const auto handle = ostrel::engine::Database::open(db, ostrel::engine::Database::Mode::ReadOnly);
    ostrel::engine::Statement &st = handle->prepare(sql);
    // A COUNT(*) query yields one row with a value of 0 or more, so -1 can only mean that no row
    // came back.
    return st.step() ? st.integer(0) : -1;
}

// All tests of this fixture share one engine and one database, so what one test does is there for
// the next. Each account has its part: `alvo` ends up throttled, `troca` ends up with another
// password, and the inbox of `leitor` must hold nothing before the test that counts three messages
// in it. Check these uses before adding a test, moving one or reusing an account.
class HardeningTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        engine = new EngineProcess();
        engine->addAccount("ana@ostrel.test", "senha-da-ana");
        engine->addAccount("bruno@ostrel.test", "senha-do-bruno");
        engine->addAccount("alvo@ostrel.test", "senha-do-alvo");
        engine->addAccount("leitor@ostrel.test", "senha-do-leitor");
        engine->addAccount("troca@ostrel.test", "senha-antiga-1");
        engine->start({"--keepalive", "1"});
    }
    static void TearDownTestSuite()
    {
        delete engine;
        engine = nullptr;
    }
    // Static because GoogleTest builds a new fixture object for each test, while the engine has to
    // live from before the first test until after the last. SetUpTestSuite creates it and
    // TearDownTestSuite deletes it.
    static EngineProcess *engine;
};

EngineProcess *HardeningTest::engine = nullptr;

TEST_F(HardeningTest, OverlongAddressesRulesAndTypesAnswer400AndTheServiceLivesOn)
{
    HttpClient http(engine->port());
    http.login("ana@ostrel.test", "senha-da-ana");
    // Each case puts this 50,000-character run into one field and keeps the others ordinary. The
    // attachment case, for example, goes to an existing account, so its recipient gives no cause
    // for a refusal.
    const std::string longLocal(50000, 'a');
    const std::string space = http.get("/v1/me").json()["spaces"][0]["id"];
    // Each entry is a label for the failure trace, then the path, then the JSON body.
    const std::vector<std::pair<std::string, std::pair<std::string, nlohmann::json>>> cases = {
        {"rule sender", {"/v1/me/rules", {{"sender", longLocal + "@x.com"}, {"category", "social"}}}},
        {"rule domain", {"/v1/me/rules", {{"sender", "@" + longLocal + ".com"}, {"category", "social"}}}},
        {"recipient", {"/v1/send", {{"to", {{{"name", ""}, {"email", longLocal + "@x.com"}}}}, {"subject", "s"}, {"text", "t"}}}},
        {"attachment type",
         {"/v1/send",
          {{"to", {{{"name", ""}, {"email", "bruno@ostrel.test"}}}},
           {"attachments", {{{"filename", "a.txt"}, {"content_type", "text/" + longLocal}, {"data", "YQ=="}}}}}}},
        {"link address", {"/v1/me/mailboxes", {{"email", longLocal + "@x.com"}, {"password", "qualquer"}, {"space_id", space}}}},
        {"trusted image sender", {"/v1/me/images", {{"sender", longLocal + "@x.com"}, {"allow", true}}}},
        {"trusted image domain", {"/v1/me/images", {{"sender", "@" + longLocal + ".com"}, {"allow", true}}}},
    };
    for (const auto &[name, call] : cases) {
        SCOPED_TRACE(name);
        // Rules and trusted image senders are written with PUT, the other paths in the table with
        // POST. A new case on another PUT path has to be added here, or it would be sent with the
        // wrong method.
        const bool put = call.first == "/v1/me/rules" || call.first == "/v1/me/images";
        const auto r = put ? http.put(call.first, call.second) : http.post(call.first, call.second);
        EXPECT_EQ(r.status, 400) << r.body.substr(0, 200);
        EXPECT_FALSE(r.error().empty());
    }
    // A sign-in address no account can have is refused before the throttle keeps it.
    EXPECT_EQ(HttpClient(engine->port()).post("/v1/auth/login", {{"email", std::string(4000, 'a') + "@x.com"}, {"password", "x"}}).status, 400);
    // The same client and token are used again after all the refusals, which shows that both the
    // process and the session outlasted them.
    EXPECT_EQ(http.get("/v1/me").status, 200);
}

TEST_F(HardeningTest, BodiesAreRefusedAtTheHeadersBeforeSignIn)
{
    // Announced 30 MB, not one byte sent: the refusal must come from the headers alone.
    const std::string head = "POST /v1/send HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                             "Content-Length: 30000000\r\n\r\n";
    // A server that waited for the announced body would send nothing for five seconds. The helper
    // would then return an empty string and the check below would fail.
    const std::string noToken = answerToHeadersAlone(engine->port(), head, 5s);
    EXPECT_TRUE(noToken.starts_with("HTTP/1.1 401")) << noToken;
    // A token that is present but invalid must be refused just as early as a missing one, on a
    // path other than the first request's.
    const std::string badToken = answerToHeadersAlone(
        engine->port(), "POST /v1/me/spaces HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                        "Authorization: Bearer nada\r\nContent-Length: 5000000\r\n\r\n", 5s);
    EXPECT_TRUE(badToken.starts_with("HTTP/1.1 401")) << badToken;
    // Sign-in bodies are small; anything larger is refused before it is read.
    const std::string bigLogin = answerToHeadersAlone(
        engine->port(), "POST /v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                        "Content-Length: 1000000\r\n\r\n", 5s);
    EXPECT_TRUE(bigLogin.starts_with("HTTP/1.1 413")) << bigLogin;

    HttpClient http(engine->port());
    // This time the body is really sent: 65,536 spaces and then {}, 65,538 bytes in all. It is
    // valid JSON, so only its size can be the reason for the 413.
    const auto chunkyLogin = http.request("POST", "/v1/auth/login", std::string(64 * 1024, ' ') + "{}");
    EXPECT_EQ(chunkyLogin.status, 413);
    EXPECT_EQ(http.login("ana@ostrel.test", "senha-da-ana")["email"], "ana@ostrel.test");
}

TEST_F(HardeningTest, DeeplyNestedJsonIs400)
{
    HttpClient http(engine->port());
    http.login("ana@ostrel.test", "senha-da-ana");
    // Opening and closing brackets balance, so the text is well-formed JSON and depth is the only
    // thing wrong with its syntax. The word looked for in the error tells this refusal apart from
    // other 400 answers.
    const std::string deep = "{\"tabs\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const auto r = http.request("PUT", "/v1/me/tabs", deep);
    EXPECT_EQ(r.status, 400);
    EXPECT_NE(r.error().find("fundo"), std::string::npos) << r.body;
    // The same kind of nesting without a token. At 4,000 bytes the body has to get past the size
    // limit for sign-in and reach the parser, hence 400 and not 413.
    const auto login = http.request("POST", "/v1/auth/login", std::string(4000, '['));
    EXPECT_EQ(login.status, 400);
}

TEST_F(HardeningTest, MailboxPasswordsGoThroughTheLoginThrottle)
{
    HttpClient http(engine->port());
    http.login("bruno@ostrel.test", "senha-do-bruno");
    const std::string space = http.get("/v1/me").json()["spaces"][0]["id"];
    // Another account's primary mailbox: its password is that account's sign-in password.
    for (int i = 0; i < 5; ++i) {
        const auto r = http.post("/v1/me/mailboxes", {{"email", "alvo@ostrel.test"}, {"password", "chute-" + std::to_string(i)}, {"space_id", space}});
        // ASSERT rather than EXPECT, because the steps below rely on exactly five counted
        // failures. A guess answered in any other way would make their results meaningless.
        ASSERT_EQ(r.status, 403) << r.body;
    }
    // The sixth try carries the right password and is still refused. The throttle therefore
    // answers before the password can matter, and a guesser learns nothing from a correct hit.
    const auto blocked = http.post("/v1/me/mailboxes", {{"email", "alvo@ostrel.test"}, {"password", "senha-do-alvo"}, {"space_id", space}});
    EXPECT_EQ(blocked.status, 429) << blocked.body;
    EXPECT_TRUE(blocked.headers.contains("retry-after"));
    // The same address is throttled for sign-in too, and the caller for other targets.
    EXPECT_EQ(HttpClient(engine->port()).request("POST", "/v1/auth/login", nlohmann::json({{"email", "alvo@ostrel.test"}, {"password", "senha-do-alvo"}}).dump()).status, 429);
    // This address has not been tried before, so its 429 can only come from the count kept for the
    // signed-in caller. The PATCH below shows that changing the password of the caller's own
    // mailbox is held back by it too.
    const auto other = http.post("/v1/me/mailboxes", {{"email", "ninguem@ostrel.test"}, {"password", "x"}, {"space_id", space}});
    EXPECT_EQ(other.status, 429);
    const auto patch = http.patch("/v1/me/mailboxes/bruno%40ostrel.test", {{"password", "errada"}});
    EXPECT_EQ(patch.status, 429);
}

TEST_F(HardeningTest, ResettingAPrimaryMailboxPasswordChangesTheLoginAndEndsSessions)
{
    HttpClient http(engine->port());
    http.login("troca@ostrel.test", "senha-antiga-1");
    // These two checks set the starting point: the token works and the stream is open. Without
    // them, the 401 and the `expired` event below could have another cause than the reset.
    ASSERT_EQ(http.get("/v1/me").status, 200);
    SseReader events(engine->port(), "/v1/events", http.token);
    ASSERT_EQ(events.status(), 200);

    std::string output;
    // The reset runs as a separate command on the same database while the engine is up, so the
    // engine has to notice a change it did not make itself.
    ASSERT_EQ(EngineProcess::run({"set-mailbox-password", "--db", engine->db(), "--email", "troca@ostrel.test", "--password", "senha-nova-22"}, &output), 0) << output;

    EXPECT_EQ(http.get("/v1/me").status, 401);
    bool expired = false;
    // Waits up to ten times one second and passes over events with other names. An empty result
    // from `next` just uses up one round.
    for (int i = 0; i < 10 && !expired; ++i) {
        const auto e = events.next(1s);
        expired = e && e->name == "expired";
    }
    EXPECT_TRUE(expired);
    HttpClient again(engine->port());
    // The old password must fail and the new one must work. From here on `troca` keeps the new
    // password for the rest of the suite.
    EXPECT_EQ(again.request("POST", "/v1/auth/login", nlohmann::json({{"email", "troca@ostrel.test"}, {"password", "senha-antiga-1"}}).dump()).status, 401);
    EXPECT_EQ(again.login("troca@ostrel.test", "senha-nova-22")["email"], "troca@ostrel.test");
}

TEST_F(HardeningTest, ControlCharactersInASearchAnswer400)
{
    HttpClient http(engine->port());
    http.login("ana@ostrel.test", "senha-da-ana");
    // The characters are percent-encoded, so the request line itself stays legal and the server
    // meets them only after decoding: NUL, 0x01, DEL (0x7F) and a line feed. The last case has
    // nothing else in the search.
    for (const char *q : {"reuni%00ao", "a%01b", "x%7Fy", "%0A"}) {
        SCOPED_TRACE(q);
        const auto r = http.get(std::string("/v1/folders/INBOX/messages?q=") + q);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_FALSE(r.error().empty());
    }
    // The counterpart: %C3%A3 decodes to two bytes above 0x7F, the UTF-8 form of ã. A check that
    // took high bytes for control characters would fail here.
    EXPECT_EQ(http.get("/v1/folders/INBOX/messages?q=reuni%C3%A3o").status, 200);
}

TEST_F(HardeningTest, TheDatabaseIsReadableByItsOwnerOnly)
{
    OSTREL_SQLITE_ONLY();
    struct stat st{};
    ASSERT_EQ(::stat(engine->db().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // SQLite keeps these side files next to the database in WAL mode and they need not exist at
    // this moment, so a missing one is passed over.
    for (const char *suffix : {"-wal", "-shm"}) {
        if (::stat((engine->db() + suffix).c_str(), &st) == 0) {
            // The mask keeps only the bits for group and others: 0600 gives 0 and passes, 0644
            // gives 044 and fails.
            EXPECT_EQ(st.st_mode & 0077, 0u) << suffix;
        }
    }
}

TEST_F(HardeningTest, ActionsCountEveryMessageTheyWereAppliedTo)
{
    HttpClient sender(engine->port());
    sender.login("ana@ostrel.test", "senha-da-ana");
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(sender.post("/v1/send", {{"to", {{{"name", ""}, {"email", "leitor@ostrel.test"}}}}, {"subject", "Nota " + std::to_string(i)}, {"text", "t"}}).status, 200);
    HttpClient http(engine->port());
    http.login("leitor@ostrel.test", "senha-do-leitor");
    const auto page = http.get("/v1/folders/INBOX/messages").json();
    // Exactly three, so no earlier test may send to `leitor`. The test below that does send there
    // has to stay after this one.
    ASSERT_EQ(page["messages"].size(), 3u);
    const std::int64_t a = page["messages"][0]["uid"];
    const std::int64_t b = page["messages"][1]["uid"];
    ASSERT_EQ(http.post("/v1/folders/INBOX/messages/actions", {{"action", "read"}, {"uids", {a}}}).json()["count"], 1);
    // Two chosen, one of them already read: both count.
    EXPECT_EQ(http.post("/v1/folders/INBOX/messages/actions", {{"action", "read"}, {"uids", {a, b}}}).json()["count"], 2);
    // Two of the three are read already, and the count is still 3. The unseen figure checked
    // afterwards shows that the third message really was marked.
    EXPECT_EQ(http.post("/v1/folders/INBOX/messages/actions", {{"action", "read"}, {"all", true}}).json()["count"], 3);
    const auto after = http.get("/v1/folders/INBOX/messages").json();
    EXPECT_EQ(after["total"], 3);
    EXPECT_EQ(after["categories"]["primary"]["unseen"], 0);
}

TEST_F(HardeningTest, RecipientCopiesShareOneStoredSource)
{
    HttpClient http(engine->port());
    http.login("ana@ostrel.test", "senha-da-ana");
    // 300,000 is a multiple of 3, so the encoder below needs no padding and never reads past the
    // end. A length such as 300,001 would break both.
    const std::string bytes(300000, 'z');
    const std::string b64 = [&] {
        static const char *table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            // Three bytes are packed into 24 bits and taken out again as four 6-bit indexes,
            // highest first. For "zzz" the value is 0x7A7A7A, the indexes are 30, 39, 41 and 58,
            // and the output is "enp6". The casts keep a byte above 0x7F from being widened as a
            // negative number.
            const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8)
                | static_cast<unsigned char>(bytes[i + 2]);
            for (int k = 18; k >= 0; k -= 6)
                out += table[(v >> k) & 63];
        }
        return out;
    }();
    const auto sent = http.post("/v1/send", {{"to", {{{"name", ""}, {"email", "bruno@ostrel.test"}}, {{"name", ""}, {"email", "leitor@ostrel.test"}}}},
                                            {"subject", "Arquivo grande"}, {"text", "segue"},
                                            {"attachments", {{{"filename", "z.bin"}, {"content_type", "application/octet-stream"}, {"data", b64}}}}});
    ASSERT_EQ(sent.status, 200) << sent.body;
    // The sender's copy (it carries Bcc) and one shared source for both recipients.
    EXPECT_EQ(countRows(engine->db(), "SELECT COUNT(*) FROM messages WHERE length(raw) > 300000"), 1);
    // The two counts belong together: a full copy for each recipient would raise one of them to 2
    // or more. They cover the whole shared database, so another test that stores a message this
    // large would change them.
    EXPECT_EQ(countRows(engine->db(), "SELECT COUNT(*) FROM sources WHERE length(raw) > 300000"), 1);

    HttpClient reader(engine->port());
    reader.login("leitor@ostrel.test", "senha-do-leitor");
    // The search is needed because this inbox also holds the three messages from the test above.
    const auto page = reader.get("/v1/folders/INBOX/messages?q=assunto:grande").json();
    ASSERT_EQ(page["messages"].size(), 1u);
    const std::string uid = std::to_string(page["messages"][0]["uid"].get<std::int64_t>());
    const auto attachment = reader.get("/v1/folders/INBOX/messages/" + uid + "/attachments/0");
    EXPECT_EQ(attachment.status, 200);
    // Comparing every byte shows that a recipient gets the whole attachment back although the
    // large source is stored once for both.
    EXPECT_EQ(attachment.body, bytes);
}

// Has no shared engine, because its test needs one started with a much shorter access token
// lifetime than the other tests could work with.
class ShortTokenTest : public ::testing::Test
{
};

TEST_F(ShortTokenTest, AnEventStreamEndsWhenItsAccessTokenRunsOutUnrefreshed)
{
    EngineProcess engine;
    engine.addAccount("curta@ostrel.test", "senha-curta-1");
    engine.start({"--keepalive", "1", "--access-ttl", "2"});
    HttpClient http(engine.port());
    http.login("curta@ostrel.test", "senha-curta-1");
    SseReader events(engine.port(), "/v1/events", http.token);
    ASSERT_EQ(events.status(), 200);
    std::optional<SseEvent> last;
    for (int i = 0; i < 10; ++i) {
        // `last` is overwritten in each round and is empty when nothing arrived in that second.
        // That is why the loop tests it before reading the name, and why the ASSERT after the loop
        // comes before the dereference.
        last = events.next(1s);
        if (last && last->name == "expired")
            break;
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->name, "expired");
}

} // namespace

// A web page the user visits can post to the loopback service ("no-cors" text/plain bodies, an
// Origin of its own) or, after rebinding its DNS name here, read the answers (its own name in
// Host). None of that reaches an endpoint: five such guesses no longer lock the user out.
TEST_F(HardeningTest, RequestsAWebPageCouldMakeAreRefused)
{
    const auto port = std::to_string(engine->port());
    // The password is wrong on purpose: a request that gets through to the password check is
    // answered 401, which none of the refused cases expects.
    const std::string login = R"({"email":"ana@ostrel.test","password":"chute-errado"})";
    // The body is appended to the headers, so here the helper sends a complete request. It adds no
    // header but Content-Length, which lets a case leave out Host or Content-Type. Each header
    // given must end in CRLF, or it would run into the next one.
    const auto post = [&](const std::string &headers) {
        return answerToHeadersAlone(engine->port(),
                                    "POST /v1/auth/login HTTP/1.1\r\n" + headers + "Content-Length: "
                                        + std::to_string(login.size()) + "\r\n\r\n" + login,
                                    5s);
    };
    struct Case
    {
        const char *name;
        std::string headers;
        const char *status;
    };
    // Each case breaks one rule and keeps the others, so its status names the check that refused
    // it: 421 for the Host, 403 for the Origin, 415 for the Content-Type.
    const std::vector<Case> cases = {
        {"rebound name in Host", "Host: evil.example:" + port + "\r\nContent-Type: application/json\r\n", "HTTP/1.1 421"},
        {"no Host", "Content-Type: application/json\r\n", "HTTP/1.1 421"},
        {"page of another site", "Host: 127.0.0.1:" + port + "\r\nOrigin: https://evil.example\r\nContent-Type: application/json\r\n", "HTTP/1.1 403"},
        {"opaque origin", "Host: 127.0.0.1\r\nOrigin: null\r\nContent-Type: application/json\r\n", "HTTP/1.1 403"},
        {"no-cors text/plain body", "Host: 127.0.0.1:" + port + "\r\nContent-Type: text/plain\r\n", "HTTP/1.1 415"},
        {"form body", "Host: localhost:" + port + "\r\nContent-Type: application/x-www-form-urlencoded\r\n", "HTTP/1.1 415"},
        {"no Content-Type", "Host: 127.0.0.1\r\n", "HTTP/1.1 415"},
    };
    // Two rounds of seven cases make 14 wrong passwords for one account, well past the five that
    // trigger the throttle. If they were counted, the sign-in at the end would be refused.
    for (int round = 0; round < 2; ++round) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const std::string answer = post(c.headers);
            EXPECT_TRUE(answer.starts_with(c.status)) << answer;
        }
    }
    // The expected names and JSON get through (a wrong password is a plain 401).
    EXPECT_TRUE(post("Host: localhost:" + port + "\r\nContent-Type: application/json; charset=utf-8\r\n").starts_with("HTTP/1.1 401"));
    HttpClient http(engine->port());
    EXPECT_EQ(http.login("ana@ostrel.test", "senha-da-ana")["email"], "ana@ostrel.test");
}
