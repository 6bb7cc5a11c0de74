// Sign-in, refresh, logout, token expiry and the login throttle, over HTTP against the engine.
#include "support/engine_process.h"
#include "support/http_client.h"
#include "support/sse_reader.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ostrel::engine::test;
using namespace std::chrono_literals;

namespace {

// The tests share one engine process, so its accounts, sessions and count of failed sign-ins carry
// over from test to test. Clients are made inside each test, which keeps their tokens apart, and
// the logout test starts an engine of its own.
class AuthTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        engine = new EngineProcess();
        // Accounts go into the database before start(), so they exist by the time the first
        // request is served.
        engine->addAccount("maria@ostrel.test", "senha-da-maria");
        engine->addAccount("pedro@ostrel.test", "senha-do-pedro");
        // Access tokens live 2 seconds here so expiry can be seen without a long wait.
        engine->start({"--access-ttl", "2", "--keepalive", "1"});
    }
    static void TearDownTestSuite()
    {
        delete engine;
        // Cleared after the delete so the static pointer does not keep the address of a destroyed
        // process.
        engine = nullptr;
    }
    static EngineProcess *engine;
};

// A static data member that is not inline needs this one definition outside the class. It stays
// null until SetUpTestSuite runs.
EngineProcess *AuthTest::engine = nullptr;

TEST_F(AuthTest, LoginGivesTokensAndTheAccount)
{
    HttpClient http(engine->port());
    const auto answer = http.login("  Maria@Ostrel.test ", "senha-da-maria");
    EXPECT_EQ(answer["email"], "maria@ostrel.test");
    ASSERT_TRUE(answer["refresh_token"].is_string());
    EXPECT_NE(answer["access_token"], answer["refresh_token"]);
    // No token is set by hand here. login() leaves the access token in the client, and later
    // requests send it.
    const auto me = http.get("/v1/me");
    ASSERT_EQ(me.status, 200) << me.body;
    EXPECT_EQ(me.json()["email"], "maria@ostrel.test");
}

TEST_F(AuthTest, WrongPasswordAndUnknownAddressAreRefusedAlike)
{
    HttpClient http(engine->port());
    const auto wrong = http.post("/v1/auth/login", {{"email", "pedro@ostrel.test"}, {"password", "errada"}});
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.error(), "E-mail ou senha incorretos.");
    const auto unknown = http.post("/v1/auth/login", {{"email", "ninguem@ostrel.test"}, {"password", "errada"}});
    EXPECT_EQ(unknown.status, 401);
    // Equal texts as well as equal statuses, so the answer does not tell a caller whether an
    // address has an account.
    EXPECT_EQ(unknown.error(), wrong.error());
}

TEST_F(AuthTest, MalformedBodiesAre400WithAText)
{
    HttpClient http(engine->port());
    // A std::string goes out as the raw body, which is how text that is not JSON at all can be
    // sent.
    const auto notJson = http.request("POST", "/v1/auth/login", std::string("{nope"));
    EXPECT_EQ(notJson.status, 400);
    EXPECT_FALSE(notJson.error().empty());
    // Valid JSON with a value of the wrong type: the e-mail is a number. It has to end as a 400,
    // not as a failed sign-in (401).
    const auto wrongKind = http.post("/v1/auth/login", {{"email", 5}, {"password", "x"}});
    EXPECT_EQ(wrongKind.status, 400);
    EXPECT_FALSE(wrongKind.error().empty());
    // Also valid JSON, but the top level is a list where an object is needed.
    const auto array = http.request("POST", "/v1/auth/login", std::string("[1,2]"));
    EXPECT_EQ(array.status, 400);
}

TEST_F(AuthTest, RepeatedFailuresAreSlowedDown)
{
    HttpClient http(engine->port());
    // Declared outside the loop so that the last of the six answers is the one checked. The
    // throttle must have set in by the sixth try; the test does not fix the exact try at which it
    // starts.
    int status = 0;
    std::string text;
    for (int i = 0; i < 6; ++i) {
        // This address has no account and appears in no other test, so the throttle covers unknown
        // addresses too and its block does not spill into the other tests.
        const auto r = http.post("/v1/auth/login", {{"email", "alvo@ostrel.test"}, {"password", "chute" + std::to_string(i)}});
        status = r.status;
        text = r.error();
    }
    EXPECT_EQ(status, 429);
    EXPECT_NE(text.find("Muitas tentativas"), std::string::npos) << text;
    // Other addresses are not affected.
    const auto other = http.post("/v1/auth/login", {{"email", "pedro@ostrel.test"}, {"password", "senha-do-pedro"}});
    // The same client signs in right after its 429, so the block follows the address tried and not
    // the client.
    EXPECT_EQ(other.status, 200);
}

TEST_F(AuthTest, MissingOrBadTokenIs401)
{
    HttpClient http(engine->port());
    EXPECT_EQ(http.get("/v1/me").status, 401);
    // First no token at all, then one that is malformed: both get the same status.
    http.token = "not-a-token";
    EXPECT_EQ(http.get("/v1/folders").status, 401);
}

// Every refresh replaces the refresh token. A replaced one presented again means someone else
// holds the session's tokens too: the session ends for everybody holding them.
TEST_F(AuthTest, ExpiredAccessTokenIs401AndRefreshRotatesWithReuseDetection)
{
    HttpClient http(engine->port());
    const auto answer = http.login("pedro@ostrel.test", "senha-do-pedro");
    const std::string first = answer["refresh_token"];
    // Used once before it runs out, with nothing changed in the store afterwards: a check kept
    // from that use must still end with the token's time.
    EXPECT_EQ(http.get("/v1/me").status, 200);
    std::this_thread::sleep_for(2500ms);
    const auto expired = http.get("/v1/me");
    EXPECT_EQ(expired.status, 401);

    HttpClient anon(engine->port());
    const auto renewed = anon.post("/v1/auth/refresh", {{"refresh_token", first}});
    ASSERT_EQ(renewed.status, 200) << renewed.body;
    EXPECT_EQ(renewed.json()["email"], "pedro@ostrel.test");
    const std::string second = renewed.json()["refresh_token"];
    EXPECT_NE(second, first);
    http.token = renewed.json()["access_token"];
    EXPECT_EQ(http.get("/v1/me").status, 200);

    const auto again = anon.post("/v1/auth/refresh", {{"refresh_token", second}});
    ASSERT_EQ(again.status, 200) << again.body;
    const std::string third = again.json()["refresh_token"];
    http.token = again.json()["access_token"];
    SseReader stream(engine->port(), "/v1/events", http.token);
    ASSERT_EQ(stream.status(), 200);

    // The first token, replaced twice already, comes back: the session ends.
    EXPECT_EQ(anon.post("/v1/auth/refresh", {{"refresh_token", first}}).status, 401);
    EXPECT_EQ(anon.post("/v1/auth/refresh", {{"refresh_token", third}}).status, 401);
    EXPECT_EQ(http.get("/v1/me").status, 401);
    const auto ended = stream.next(5000ms);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->name, "expired");
}

TEST_F(AuthTest, RefreshWithoutOrWithUnknownTokenIs401)
{
    HttpClient http(engine->port());
    // A missing token and an unknown one are both 401, while a token of the wrong JSON type is a
    // malformed request and gets 400.
    EXPECT_EQ(http.request("POST", "/v1/auth/refresh").status, 401);
    EXPECT_EQ(http.post("/v1/auth/refresh", {{"refresh_token", "made-up"}}).status, 401);
    EXPECT_EQ(http.post("/v1/auth/refresh", {{"refresh_token", 12}}).status, 400);
}

TEST_F(AuthTest, LogoutRevokesTheSessionAndEndsItsEventStreams)
{
    // Its own engine with the usual token lifetime: the suite's 2-second tokens could run out
    // (and end the streams for that reason) on a busy machine before the logout is tried.
    EngineProcess local;
    local.addAccount("maria@ostrel.test", "senha-da-maria");
    local.start({"--keepalive", "1"});
    HttpClient http(local.port());
    const auto answer = http.login("maria@ostrel.test", "senha-da-maria");
    HttpClient other(local.port());
    other.login("maria@ostrel.test", "senha-da-maria"); // a second session of the same account

    // Both streams must be open before the logout, one for each session, so that one can be seen
    // ending and the other going on.
    SseReader events(local.port(), "/v1/events", http.token);
    ASSERT_EQ(events.status(), 200);
    SseReader otherEvents(local.port(), "/v1/events", other.token);
    ASSERT_EQ(otherEvents.status(), 200);

    EXPECT_EQ(http.request("POST", "/v1/auth/logout").status, 200);
    const auto ended = events.next(5s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->name, "expired");
    // An empty result alone could be a mere timeout. ended() tells that the engine closed the
    // stream after its last event.
    EXPECT_FALSE(events.next(2s));
    EXPECT_TRUE(events.ended());

    EXPECT_EQ(http.get("/v1/me").status, 401);
    HttpClient anon(local.port());
    // The refresh token from the sign-in must die with the session, or a signed-out client could
    // still renew itself.
    EXPECT_EQ(anon.post("/v1/auth/refresh", {{"refresh_token", answer["refresh_token"]}}).status, 401);
    // The other session lives on.
    EXPECT_EQ(other.get("/v1/me").status, 200);
    // With a keep-alive of 1 second, a comment line within 3 seconds proves that the other
    // session's stream is still being served.
    const auto keepAlive = otherEvents.nextWithComments(3s);
    ASSERT_TRUE(keepAlive);
    EXPECT_EQ(keepAlive->name, ":");
}

TEST_F(AuthTest, EventsNeedAValidToken)
{
    SseReader events(engine->port(), "/v1/events", "bad-token");
    EXPECT_EQ(events.status(), 401);
}

TEST_F(AuthTest, BodiesOver40MegabytesAre413)
{
    HttpClient http(engine->port());
    // Signed in first, so that the refusal is about the size and not a 401.
    http.login("maria@ostrel.test", "senha-da-maria");
    // 40 * 1024 * 1024 is 41,943,040 bytes, and this body is 10 bytes longer. It is not JSON
    // either, so a 413 instead of a 400 shows that the size is judged before the content.
    const std::string big(40u * 1024 * 1024 + 10, 'a');
    const auto r = http.request("POST", "/v1/send", big);
    EXPECT_EQ(r.status, 413);
    EXPECT_FALSE(r.error().empty());
}

} // namespace
