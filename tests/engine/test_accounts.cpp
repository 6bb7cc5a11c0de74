// Spaces and linked mailboxes over HTTP: every change answers the whole account, and the
// refusals (wrong mailbox password, non-empty or last space, primary mailbox, other providers).
#include "support/engine_process.h"
#include "support/http_client.h"
#include "support/sse_reader.h"

#include <gtest/gtest.h>

using namespace ostrel::engine::test;
using namespace std::chrono_literals;

namespace {

// The tests share one engine and its accounts, so what one test changes is visible to those after
// it. Lucas's tests undo their changes, while Rita's account stays changed once her space has been
// replaced and a mailbox linked.
class AccountsTest : public ::testing::Test
{
protected:
    // Runs once for the suite. lucas and rita are accounts that can log in; loja and clube are
    // mailboxes for the tests to link.
    static void SetUpTestSuite()
    {
        engine = new EngineProcess();
        engine->addAccount("lucas@ostrel.test", "senha-do-lucas");
        engine->addAccount("rita@ostrel.test", "senha-da-rita");
        engine->addMailbox("loja@ostrel.test", "senha-da-loja");
        engine->addMailbox("clube@ostrel.test", "senha-do-clube");
        engine->start({"--keepalive", "1"});
    }
    static void TearDownTestSuite()
    {
        delete engine;
        engine = nullptr;
    }
    static EngineProcess *engine;

    // Returns a pointer into the given account, or null when no space has that name. The account
    // must outlive the pointer, which is why callers keep each answer in a local variable before
    // searching it.
    static const nlohmann::json *spaceNamed(const nlohmann::json &account, const std::string &name)
    {
        for (const auto &s : account["spaces"])
            if (s["name"] == name)
                return &s;
        return nullptr;
    }
};

EngineProcess *AccountsTest::engine = nullptr;

// Relies on Rita's account being untouched, so it has to run before the tests that move or link
// her mailboxes.
TEST_F(AccountsTest, NewAccountHasOneSpaceWithItsPrimaryMailbox)
{
    HttpClient http(engine->port());
    http.login("rita@ostrel.test", "senha-da-rita");
    const auto me = http.get("/v1/me").json();
    EXPECT_EQ(me["email"], "rita@ostrel.test");
    ASSERT_EQ(me["spaces"].size(), 1u);
    const auto &space = me["spaces"][0];
    EXPECT_TRUE(space["id"].is_string());
    EXPECT_TRUE(space["color"].get<std::string>().starts_with("#"));
    ASSERT_EQ(space["mailboxes"].size(), 1u);
    EXPECT_EQ(space["mailboxes"][0]["email"], "rita@ostrel.test");
    EXPECT_EQ(space["mailboxes"][0]["primary"], true);
    EXPECT_EQ(space["notify"]["mode"], "always");
}

TEST_F(AccountsTest, SpacesAreCreatedEditedAndDeletedWhenEmpty)
{
    HttpClient http(engine->port());
    http.login("lucas@ostrel.test", "senha-do-lucas");
    // The name is sent with spaces around it and looked up below without them, which checks that
    // the engine trims it.
    auto created = http.post("/v1/me/spaces", {{"name", "  Clientes "}, {"color", "#1E88E5"}, {"icon", "work"}});
    ASSERT_EQ(created.status, 200) << created.body;
    const auto createdAccount = created.json();
    const auto *space = spaceNamed(createdAccount, "Clientes");
    ASSERT_NE(space, nullptr);
    // The id stays valid when the space is renamed, so the later steps use it even though the name
    // changes.
    const std::string id = (*space)["id"];
    EXPECT_EQ((*space)["mailboxes"].size(), 0u);

    auto edited = http.patch("/v1/me/spaces/" + HttpClient::encode(id), {{"name", "Freelas"}, {"color", "#43A047"}, {"icon", "star"}});
    ASSERT_EQ(edited.status, 200) << edited.body;
    const auto editedAccount = edited.json();
    ASSERT_NE(spaceNamed(editedAccount, "Freelas"), nullptr);
    EXPECT_EQ((*spaceNamed(editedAccount, "Freelas"))["color"], "#43A047");

    // The days go in as 5, 1 and are expected back sorted as 1, 5. The time range runs past
    // midnight and must be accepted as it is.
    const nlohmann::json notify = {{"mode", "schedule"}, {"days", {5, 1}}, {"start", "22:00"}, {"end", "06:00"}, {"tabs", "all"}, {"silent", true}};
    // Sends only the notify part. Finding the space as "Freelas" afterwards shows that the other
    // fields were kept.
    auto notified = http.patch("/v1/me/spaces/" + HttpClient::encode(id), {{"notify", notify}});
    ASSERT_EQ(notified.status, 200) << notified.body;
    const auto notifiedAccount = notified.json();
    const auto n = (*spaceNamed(notifiedAccount, "Freelas"))["notify"];
    EXPECT_EQ(n["mode"], "schedule");
    EXPECT_EQ(n["days"], nlohmann::json({1, 5}));
    EXPECT_EQ(n["start"], "22:00");
    EXPECT_EQ(n["tabs"], "all");
    EXPECT_EQ(n["silent"], true);

    // The space never received a mailbox, so it may be deleted, which also leaves Lucas's account
    // as it was for the next tests.
    auto deleted = http.del("/v1/me/spaces/" + HttpClient::encode(id));
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    const auto deletedAccount = deleted.json();
    EXPECT_EQ(spaceNamed(deletedAccount, "Freelas"), nullptr);
}

TEST_F(AccountsTest, BadSpaceInputIs400)
{
    HttpClient http(engine->port());
    http.login("lucas@ostrel.test", "senha-do-lucas");
    // Each request breaks one rule: a name that is blank after trimming, a colour that is not a
    // hex code, and a name of the wrong type.
    EXPECT_EQ(http.post("/v1/me/spaces", {{"name", "   "}, {"color", "#1E88E5"}, {"icon", "work"}}).status, 400);
    EXPECT_EQ(http.post("/v1/me/spaces", {{"name", "X"}, {"color", "azul"}, {"icon", "work"}}).status, 400);
    EXPECT_EQ(http.post("/v1/me/spaces", {{"name", 3}}).status, 400);
    const auto me = http.get("/v1/me").json();
    // A real id is used here so that the 400 can come only from the unknown mode. An id that does
    // not exist gives 404 instead.
    const std::string id = me["spaces"][0]["id"];
    EXPECT_EQ(http.patch("/v1/me/spaces/" + id, {{"notify", {{"mode", "sometimes"}}}}).status, 400);
    EXPECT_EQ(http.patch("/v1/me/spaces/nope", {{"name", "X"}}).status, 404);
}

// Leaves Rita with "Nova" as her single space, holding her mailbox. Later tests read spaces[0]
// afresh and so do not depend on the old id.
TEST_F(AccountsTest, NonEmptyAndLastSpacesCannotBeDeleted)
{
    HttpClient http(engine->port());
    http.login("rita@ostrel.test", "senha-da-rita");
    const auto me = http.get("/v1/me").json();
    const std::string only = me["spaces"][0]["id"];
    // This space holds the primary mailbox, so the refusal must be a 409 with a text to show.
    const auto nonEmpty = http.del("/v1/me/spaces/" + only);
    EXPECT_EQ(nonEmpty.status, 409);
    EXPECT_FALSE(nonEmpty.error().empty());

    // An empty space that is the only one left: move the mailbox away first.
    const auto created = http.post("/v1/me/spaces", {{"name", "Nova"}, {"color", "#E0A526"}, {"icon", "folder"}}).json();
    const std::string fresh = (*spaceNamed(created, "Nova"))["id"];
    // Moving the mailbox empties the first space, and the same delete that was refused above now
    // succeeds.
    ASSERT_EQ(http.patch("/v1/me/mailboxes/rita%40ostrel.test", {{"space_id", fresh}}).status, 200);
    const auto deleted = http.del("/v1/me/spaces/" + only);
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    const auto last = http.del("/v1/me/spaces/" + fresh);
    EXPECT_EQ(last.status, 409);
}

// Follows one mailbox through a refused link, a link, a duplicate, a second account, a password
// update and its removal.
TEST_F(AccountsTest, LinkingNeedsTheMailboxPassword)
{
    HttpClient http(engine->port());
    http.login("lucas@ostrel.test", "senha-do-lucas");
    const std::string space = http.get("/v1/me").json()["spaces"][0]["id"];
    const auto wrong = http.post("/v1/me/mailboxes", {{"email", "loja@ostrel.test"}, {"password", "errada"}, {"space_id", space}, {"provider", "ostrel"}});
    EXPECT_GE(wrong.status, 400);
    EXPECT_LT(wrong.status, 500);
    EXPECT_NE(wrong.status, 401); // a 401 would end the user's session in the client
    EXPECT_FALSE(wrong.error().empty());

    const auto linked = http.post("/v1/me/mailboxes", {{"email", " LOJA@ostrel.test "}, {"password", "senha-da-loja"}, {"space_id", space}, {"provider", "ostrel"}});
    ASSERT_EQ(linked.status, 200) << linked.body;
    const auto boxes = linked.json()["spaces"][0]["mailboxes"];
    // The primary mailbox comes first and the linked one after it, so index 1 is the new one.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1]["email"], "loja@ostrel.test");
    EXPECT_EQ(boxes[1]["primary"], false);
    // The address and password are right, so the 409 comes from the mailbox being linked already.
    // The provider is left out here and in Rita's request below, which succeeds, so it is
    // optional.
    EXPECT_EQ(http.post("/v1/me/mailboxes", {{"email", "loja@ostrel.test"}, {"password", "senha-da-loja"}, {"space_id", space}}).status, 409);

    // The same mailbox can be linked by another account too.
    HttpClient rita(engine->port());
    rita.login("rita@ostrel.test", "senha-da-rita");
    const std::string ritaSpace = rita.get("/v1/me").json()["spaces"][0]["id"];
    EXPECT_EQ(rita.post("/v1/me/mailboxes", {{"email", "loja@ostrel.test"}, {"password", "senha-da-loja"}, {"space_id", ritaSpace}}).status, 200);
    // Reading the folders shows that the link gives real access and is not just an entry in the
    // account.
    EXPECT_EQ(rita.get("/v1/folders?mailbox=loja%40ostrel.test").status, 200);

    // Updating the stored password checks it.
    EXPECT_EQ(http.patch("/v1/me/mailboxes/loja%40ostrel.test", {{"password", "errada"}}).status, 403);
    // Sends the password that is already stored, so the link keeps working for the steps that
    // follow.
    EXPECT_EQ(http.patch("/v1/me/mailboxes/loja%40ostrel.test", {{"password", "senha-da-loja"}}).status, 200);

    const auto removed = http.del("/v1/me/mailboxes/loja%40ostrel.test");
    ASSERT_EQ(removed.status, 200);
    EXPECT_EQ(removed.json()["spaces"][0]["mailboxes"].size(), 1u);
    // Access ends with the link: the same kind of request that worked for Rita is now forbidden to
    // Lucas.
    EXPECT_EQ(http.get("/v1/folders?mailbox=loja%40ostrel.test").status, 403);
}

TEST_F(AccountsTest, OtherProvidersAndSpacesOfOthersAreRefused)
{
    HttpClient http(engine->port());
    http.login("lucas@ostrel.test", "senha-do-lucas");
    const std::string space = http.get("/v1/me").json()["spaces"][0]["id"];
    // Gmail is a provider the engine knows (its servers are tested in test_providers); one it
    // does not know is refused before anything is tried.
    const auto other = http.post("/v1/me/mailboxes", {{"email", "alguem@yahoo.com"}, {"password", "x"}, {"space_id", space}, {"provider", "yahoo"}});
    // The error has to name the provider, so the user can see what was refused.
    EXPECT_EQ(other.status, 422);
    EXPECT_NE(other.error().find("yahoo"), std::string::npos);

    HttpClient rita(engine->port());
    rita.login("rita@ostrel.test", "senha-da-rita");
    // Lucas's space id means nothing to Rita.
    EXPECT_EQ(rita.patch("/v1/me/spaces/" + space, {{"name", "Minha"}}).status, 404);
    // The answer is 404, the same as for an id that does not exist, so it does not reveal that the
    // space belongs to another account.
    EXPECT_EQ(rita.del("/v1/me/spaces/" + space).status, 404);
    // The mailbox and its password are valid, so the space id is the only reason left for the
    // refusal. The mailbox stays unlinked for the last test.
    EXPECT_EQ(rita.post("/v1/me/mailboxes", {{"email", "clube@ostrel.test"}, {"password", "senha-do-clube"}, {"space_id", space}}).status, 404);
}

// Separates two refusals: the account's own primary mailbox gives 409, while a mailbox that exists
// but is not linked to this account gives 404.
TEST_F(AccountsTest, ThePrimaryMailboxCannotBeRemoved)
{
    HttpClient http(engine->port());
    http.login("lucas@ostrel.test", "senha-do-lucas");
    const auto r = http.del("/v1/me/mailboxes/lucas%40ostrel.test");
    EXPECT_EQ(r.status, 409);
    EXPECT_FALSE(r.error().empty());
    EXPECT_EQ(http.del("/v1/me/mailboxes/rita%40ostrel.test").status, 404);
}

// Covers a linked mailbox whose password changes elsewhere: access stops and the open stream says
// why, until the user supplies the new password.
TEST_F(AccountsTest, AChangedMailboxPasswordMustBeGivenAgain)
{
    HttpClient http(engine->port());
    http.login("lucas@ostrel.test", "senha-do-lucas");
    const std::string space = http.get("/v1/me").json()["spaces"][0]["id"];
    ASSERT_EQ(http.post("/v1/me/mailboxes", {{"email", "clube@ostrel.test"}, {"password", "senha-do-clube"}, {"space_id", space}}).status, 200);
    // The stream is opened before the password changes, because the test needs to see the event
    // arrive on a connection that is already running.
    SseReader events(engine->port(), "/v1/events?mailbox=clube%40ostrel.test", http.token);
    ASSERT_EQ(events.status(), 200);

    std::string out;
    // Changes the password with a separate command on the same database, not over HTTP, so the
    // running engine has to pick it up. The command's output is shown if it fails.
    ASSERT_EQ(EngineProcess::run({"set-mailbox-password", "--db", engine->db(), "--email", "clube@ostrel.test", "--password", "nova-senha-do-clube"}, &out), 0) << out;

    // next() skips keep-alive comments, so the first real event must be the notice about the
    // password.
    const auto ended = events.next(5s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->name, "mailbox_password");
    const auto refused = http.get("/v1/folders?mailbox=clube%40ostrel.test");
    EXPECT_EQ(refused.status, 403);
    // The code tells this 403 apart from the one for a mailbox that is not linked, so a client can
    // ask for the password again.
    EXPECT_EQ(refused.json()["code"], "mailbox_password");
    EXPECT_FALSE(refused.error().empty());
    // The account itself stays signed in.
    EXPECT_EQ(http.get("/v1/folders").status, 200);

    // The old password was accepted when linking, so this shows that the check uses the current
    // one. Giving the new one restores access.
    EXPECT_EQ(http.patch("/v1/me/mailboxes/clube%40ostrel.test", {{"password", "senha-do-clube"}}).status, 403);
    EXPECT_EQ(http.patch("/v1/me/mailboxes/clube%40ostrel.test", {{"password", "nova-senha-do-clube"}}).status, 200);
    EXPECT_EQ(http.get("/v1/folders?mailbox=clube%40ostrel.test").status, 200);

    // Removing the mailbox closes its open streams without ending the session.
    SseReader again(engine->port(), "/v1/events?mailbox=clube%40ostrel.test", http.token);
    ASSERT_EQ(again.status(), 200);
    ASSERT_EQ(http.del("/v1/me/mailboxes/clube%40ostrel.test").status, 200);
    // next() returns none for a time-out as well as for a closed stream, so ended() is needed to
    // prove that the engine closed it.
    EXPECT_FALSE(again.next(5s));
    EXPECT_TRUE(again.ended());
}

} // namespace
