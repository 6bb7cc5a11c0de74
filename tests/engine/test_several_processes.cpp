// Several engine processes serving one PostgreSQL database: what one process changes reaches
// the streams and pages of the other, sessions and the login throttle hold across them, a
// process killed in the middle of its writes loses nothing it acknowledged while the other goes
// on serving, and a mailbox on a mail server is synced by one process, then by the other once
// the first is gone.
#include "servers/mail_servers.h"
#include "support/engine_process.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "support/sse_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

using namespace ostrel::engine::test;
using namespace std::chrono_literals;

namespace {

nlohmann::json to(const std::string &email)
{
    return nlohmann::json::array({{{"name", ""}, {"email", email}}});
}

class SeveralProcesses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ScratchDatabase::usingPostgres())
            GTEST_SKIP() << "several processes share a PostgreSQL database";
        first = std::make_unique<EngineProcess>();
        first->addAccount("ana@ostrel.test", "senha-da-ana");
        first->addAccount("bruno@ostrel.test", "senha-do-bruno");
        second = std::make_unique<EngineProcess>(EngineProcess::SameDatabaseAs{*first});
        first->start({"--keepalive", "1"});
        second->start({"--keepalive", "1"});
    }
    void TearDown() override
    {
        second.reset();
        first.reset();
    }

    static HttpClient as(EngineProcess &engine, const std::string &who)
    {
        HttpClient http(engine.port());
        http.login(who + "@ostrel.test", who == "bruno" ? "senha-do-bruno" : "senha-da-" + who);
        return http;
    }

    // Every subject in the inbox, read page by page.
    static std::set<std::string> subjects(HttpClient &http)
    {
        std::set<std::string> out;
        for (int page = 1;; ++page) {
            const auto answer = http.get("/v1/folders/INBOX/messages?page_size=200&page=" + std::to_string(page)).json();
            for (const auto &m : answer["messages"])
                out.insert(m["subject"].get<std::string>());
            if (answer["messages"].size() < 200)
                return out;
        }
    }

    std::unique_ptr<EngineProcess> first;
    std::unique_ptr<EngineProcess> second;
};

} // namespace

TEST_F(SeveralProcesses, AChangeThroughOneReachesTheStreamsAndPagesOfTheOther)
{
    HttpClient bruno = as(*second, "bruno");
    // Asked once, so that the second process keeps the page and must let it go.
    ASSERT_EQ(bruno.get("/v1/folders/INBOX/messages").json()["total"], 0);
    SseReader events(second->port(), "/v1/events", bruno.token);
    ASSERT_EQ(events.status(), 200);

    HttpClient ana = as(*first, "ana");
    ASSERT_EQ(ana.post("/v1/send", {{"to", to("bruno@ostrel.test")}, {"subject", "Pelo primeiro"}, {"text", "oi"}}).status, 200);
    const auto delivered = events.next(5s);
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->name, "mailbox");
    EXPECT_EQ(nlohmann::json::parse(delivered->data), (nlohmann::json{{"folder", "INBOX"}}));
    const auto page = bruno.get("/v1/folders/INBOX/messages").json();
    ASSERT_EQ(page["total"], 1);
    EXPECT_EQ(page["messages"][0]["subject"], "Pelo primeiro");

    // The other way: an action through the second process reaches a stream of the first.
    HttpClient brunoFirst = as(*first, "bruno");
    SseReader firstEvents(first->port(), "/v1/events", brunoFirst.token);
    ASSERT_EQ(firstEvents.status(), 200);
    const auto uid = page["messages"][0]["uid"];
    ASSERT_EQ(bruno.post("/v1/folders/INBOX/messages/actions", {{"action", "flag"}, {"uids", {uid}}}).status, 200);
    const auto flagged = firstEvents.next(5s);
    ASSERT_TRUE(flagged);
    EXPECT_EQ(nlohmann::json::parse(flagged->data), (nlohmann::json{{"folder", "INBOX"}}));
    EXPECT_EQ(brunoFirst.get("/v1/folders/INBOX/messages").json()["messages"][0]["flagged"], true);
}

TEST_F(SeveralProcesses, SessionsAndTheirRefreshHoldAcrossProcesses)
{
    HttpClient onSecond(second->port());
    const auto signedIn = onSecond.login("ana@ostrel.test", "senha-da-ana");
    HttpClient onFirst(first->port());
    onFirst.token = onSecond.token;
    EXPECT_EQ(onFirst.get("/v1/me").status, 200);
    // The first access token, used through the first process for a page too (that process then
    // keeps both checks), until the session is ended through the second below.
    HttpClient original(first->port());
    original.token = onSecond.token;
    EXPECT_EQ(original.get("/v1/folders/INBOX/messages").status, 200);

    // Refreshed through one process; the replaced refresh token shown to the other ends the session.
    HttpClient anon(first->port());
    const auto renewed = anon.post("/v1/auth/refresh", {{"refresh_token", signedIn["refresh_token"]}});
    ASSERT_EQ(renewed.status, 200) << renewed.body;
    HttpClient anonSecond(second->port());
    EXPECT_EQ(anonSecond.post("/v1/auth/refresh", {{"refresh_token", signedIn["refresh_token"]}}).status, 401);
    onSecond.token = renewed.json()["access_token"].get<std::string>();
    EXPECT_EQ(onSecond.get("/v1/me").status, 401);
    onFirst.token = onSecond.token;
    EXPECT_EQ(onFirst.get("/v1/me").status, 401);
    EXPECT_EQ(original.get("/v1/folders/INBOX/messages").status, 401);
    EXPECT_EQ(original.get("/v1/me").status, 401);
}

TEST_F(SeveralProcesses, AKilledProcessLosesNoAcknowledgedSendAndTheOtherGoesOn)
{
    std::set<std::string> acknowledged;
    std::atomic<int> count{0};
    std::thread sender([&] {
        HttpClient ana = as(*first, "ana");
        for (int i = 0; i < 500; ++i) {
            const std::string subject = "Envio " + std::to_string(i);
            HttpResult r;
            try {
                r = ana.post("/v1/send", {{"to", to("bruno@ostrel.test")}, {"subject", subject}, {"text", "corpo"}});
            } catch (const std::exception &) {
                return; // the process is gone
            }
            if (r.status != 200)
                return;
            acknowledged.insert(subject);
            ++count;
        }
    });
    while (count < 20)
        std::this_thread::sleep_for(5ms);
    first->kill(); // SIGKILL, in the middle of the sends
    sender.join();
    ASSERT_GE(acknowledged.size(), 20u);

    HttpClient bruno = as(*second, "bruno");
    const std::set<std::string> stored = subjects(bruno);
    for (const auto &subject : acknowledged)
        EXPECT_TRUE(stored.count(subject)) << subject << " was acknowledged and is missing";

    HttpClient ana = as(*second, "ana");
    ASSERT_EQ(ana.post("/v1/send", {{"to", to("bruno@ostrel.test")}, {"subject", "Depois"}, {"text", "oi"}}).status, 200);
    EXPECT_TRUE(subjects(bruno).count("Depois"));
}

TEST_F(SeveralProcesses, PasswordGuessesAreCountedAcrossProcesses)
{
    HttpClient viaFirst(first->port());
    HttpClient viaSecond(second->port());
    // Guesses alternate between the processes, as a load balancer would spread them.
    for (int i = 0; i < 5; ++i) {
        HttpClient &http = i % 2 ? viaSecond : viaFirst;
        EXPECT_EQ(http.post("/v1/auth/login", {{"email", "ana@ostrel.test"}, {"password", "errada-" + std::to_string(i)}}).status, 401);
    }
    for (HttpClient *http : {&viaFirst, &viaSecond}) {
        const auto refused = http->post("/v1/auth/login", {{"email", "ana@ostrel.test"}, {"password", "senha-da-ana"}});
        EXPECT_EQ(refused.status, 429) << refused.body;
        EXPECT_FALSE(refused.headers.at("retry-after").empty());
    }
}

TEST(SeveralProcessesSync, AMailboxOnAServerIsSyncedByOneProcessThenTakenOverWhenItDies)
{
    if (!ScratchDatabase::usingPostgres())
        GTEST_SKIP() << "several processes share a PostgreSQL database";
    const std::string gmail = "maria.silva@gmail.com";
    const std::string appPassword = "abcdefghijklmnop";
    MailServers dovecot(true);
    dovecot.addUser(gmail, appPassword);
    dovecot.deliver(gmail, MailServers::message("ana@example.com", gmail, "Antes", "a", "antes@example.com"));
    EngineProcess first;
    first.addAccount("maria@ostrel.test", "senha-da-maria");
    const std::vector<std::string> options = {"--provider", "gmail=" + dovecot.imapsUrl() + ",smtps://localhost:1",
                                              "--ca-file", dovecot.caFile(), "--sync-lease", "3"};
    first.start(options);
    HttpClient http(first.port());
    http.login("maria@ostrel.test", "senha-da-maria");
    const std::string space = http.get("/v1/me").json()["spaces"][0]["id"].get<std::string>();
    ASSERT_EQ(http.post("/v1/me/mailboxes", {{"email", gmail}, {"password", appPassword}, {"space_id", space}, {"provider", "gmail"}})
                  .status,
              200);
    const std::string inbox = "/v1/folders/INBOX/messages?mailbox=" + HttpClient::encode(gmail);
    ASSERT_TRUE(eventually([&] { return http.get(inbox).json()["total"] == 1; }));

    // The second process comes while the first holds the mailbox: it serves the same mail, and
    // new mail is filed once, not by both.
    EngineProcess second(EngineProcess::SameDatabaseAs{first});
    second.start(options);
    HttpClient other(second.port());
    other.login("maria@ostrel.test", "senha-da-maria");
    dovecot.deliver(gmail, MailServers::message("ana@example.com", gmail, "Durante", "b", "durante@example.com"));
    ASSERT_TRUE(eventually([&] { return other.get(inbox).json()["total"] == 2; })) << other.get(inbox).body;
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(other.get(inbox).json()["total"], 2);

    // The first dies without giving its lease back: the second takes the mailbox over once the
    // lease has run out, and syncs what came meanwhile.
    first.kill();
    dovecot.deliver(gmail, MailServers::message("ana@example.com", gmail, "Depois", "c", "depois@example.com"));
    ASSERT_TRUE(eventually([&] { return other.get(inbox).json()["total"] == 3; }, 30s)) << other.get(inbox).body;
    EXPECT_EQ(other.get(inbox).json()["messages"][0]["subject"], "Depois");
    // What the user does through it reaches the server too.
    const auto uid = other.get(inbox).json()["messages"][0]["uid"];
    ASSERT_EQ(other.post("/v1/folders/INBOX/messages/actions?mailbox=" + HttpClient::encode(gmail),
                         {{"action", "flag"}, {"uids", {uid}}})
                  .status,
              200);
    EXPECT_TRUE(eventually([&] { return dovecot.fetch(gmail, "INBOX", "flags").find("\\Flagged") != std::string::npos; }))
        << dovecot.fetch(gmail, "INBOX", "flags");
}
