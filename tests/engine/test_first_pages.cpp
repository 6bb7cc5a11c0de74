// First pages of folders and tabs are kept serialised between requests: every way of changing a
// mailbox must show on the next page, and a kept page must never reach someone without access.
#include "support/engine_process.h"
#include "support/http_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace ostrel::engine::test;

namespace {

// Runs a real engine process and drives it over HTTP to show that a repeated first page is
// identical until its mailbox changes, and then renewed. One test walks a table of changes: each
// gets its own account, reads a page twice, applies the change, reads again and compares with a
// search that lists the same messages. The other takes pages through linking, a password change,
// unlinking and sign-out, expecting a refusal wherever access has ended. Both tests share one
// engine and its database, so each account address may be used only once.
class FirstPagesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        engine = new EngineProcess();
        engine->addAccount("remetente@ostrel.test", "senha-remetente");
        engine->start();
    }
    static void TearDownTestSuite()
    {
        delete engine;
        engine = nullptr;
    }
    static EngineProcess *engine;

    // Signs in afresh on every call, so delivering mail never touches the session of the account
    // being watched. The assertion returns from this function only; a caller goes on after a
    // failed delivery, with the failure recorded.
    static void send(const std::string &to, const std::string &subject)
    {
        HttpClient sender(engine->port());
        sender.login("remetente@ostrel.test", "senha-remetente");
        const auto r = sender.post("/v1/send", {{"to", {{{"name", ""}, {"email", to}}}}, {"subject", subject}, {"text", "corpo"}});
        ASSERT_EQ(r.status, 200) << r.body;
    }

    // A new account whose inbox holds three messages; signed in.
    static HttpClient freshAccount(const std::string &email)
    {
        // The engine is already running when this account is added, unlike the sender, which is
        // created before the start.
        engine->addAccount(email, "senha-segura-1");
        // The subjects run from "Mensagem 0" to "Mensagem 2" in order of delivery. The Archive
        // case relies on number 2 being the newest, and others on there being exactly three.
        for (int i = 0; i < 3; ++i)
            send(email, "Mensagem " + std::to_string(i));
        HttpClient http(engine->port());
        http.login(email, "senha-segura-1");
        return http;
    }
};

EngineProcess *FirstPagesTest::engine = nullptr;

// One row of the table: which page to watch, how to change the mailbox and what must differ. The
// check gets the parsed page from both sides of the change, so counts can be compared rather than
// fixed.
struct Change
{
    const char *name;
    // Need not be the folder that is changed: one row archives out of INBOX and watches Archive.
    const char *folder; // of the page watched
    // An empty string adds nothing to the address. It must never be null, since its first
    // character is read to decide.
    const char *query; // its parameters besides page=1
    // Changes the mailbox; `uid` is the newest message of the inbox.
    std::function<void(HttpClient &, const std::string &email, std::int64_t uid)> apply;
    // What the page must show afterwards.
    std::function<void(const nlohmann::json &before, const nlohmann::json &after, std::int64_t uid)> check;
};

// Finds a message among the rows of one page, or gives nullptr when it is not listed there. The
// pointer leads into `page` and is good only while that object lives. The page must have a
// "messages" key, as a const lookup cannot create it.
const nlohmann::json *row(const nlohmann::json &page, std::int64_t uid)
{
    for (const auto &m : page["messages"])
        if (m["uid"] == uid)
            return &m;
    return nullptr;
}

// Posts an action on INBOX, whatever folder the case watches. The body picks its messages either
// by a "uids" list or with "all" set to true.
void act(HttpClient &http, const nlohmann::json &body)
{
    const auto r = http.post("/v1/folders/INBOX/messages/actions", body);
    ASSERT_EQ(r.status, 200) << r.body;
}

// Shared by the archive, move and trash rows. The count is checked as well as the row: with three
// messages the total must go from 3 to 2, so a page that dropped the row but kept an old total
// would fail.
void gone(const nlohmann::json &before, const nlohmann::json &after, std::int64_t uid)
{
    EXPECT_EQ(row(after, uid), nullptr);
    EXPECT_EQ(after["total"].get<int>(), before["total"].get<int>() - 1);
}

TEST_F(FirstPagesTest, EveryChangeShowsOnTheNextPage)
{
    const std::vector<Change> changes = {
        {"new mail", "INBOX", "page_size=50",
         [](HttpClient &, const std::string &email, std::int64_t) { send(email, "Chegou agora"); },
         [](const nlohmann::json &before, const nlohmann::json &after, std::int64_t) {
             // From 3 to 4, with the new message in the first row and counted as unseen in its
             // category.
             EXPECT_EQ(after["total"].get<int>(), before["total"].get<int>() + 1);
             EXPECT_EQ(after["messages"][0]["subject"], "Chegou agora");
             EXPECT_EQ(after["categories"]["primary"]["unseen"].get<int>(),
                       before["categories"]["primary"]["unseen"].get<int>() + 1);
         }},
        {"import by another process", "INBOX", "",
         [](HttpClient &, const std::string &email, std::int64_t) {
             const std::string path = engine->dir() + "/importada-" + email + ".eml";
             // The stream is a temporary, destroyed at the end of this statement. That flushes and
             // closes the file before the import below opens it.
             std::ofstream(path) << "From: Loja <loja@exemplo.com.br>\r\nTo: " << email
                                 << "\r\nSubject: Importada\r\nDate: Tue, 01 Jan 2030 10:00:00 +0000\r\n"
                                    "Message-ID: <imp@exemplo.com.br>\r\n\r\nCorpo importado.\r\n";
             std::string out;
             // The import is given the database path and runs as its own process, so no request to
             // the running engine announces the new message.
             ASSERT_EQ(EngineProcess::run({"import", "--db", engine->db(), "--mailbox", email, path}, &out), 0) << out;
         },
         [](const nlohmann::json &before, const nlohmann::json &after, std::int64_t) {
             EXPECT_EQ(after["total"].get<int>(), before["total"].get<int>() + 1);
             EXPECT_EQ(after["messages"][0]["subject"], "Importada");
         }},
        {"marked read", "INBOX", "",
         [](HttpClient &http, const std::string &, std::int64_t uid) { act(http, {{"action", "read"}, {"uids", {uid}}}); },
         [](const nlohmann::json &before, const nlohmann::json &after, std::int64_t uid) {
             // Stops here if the row is missing, because the next line dereferences the pointer.
             ASSERT_NE(row(after, uid), nullptr);
             EXPECT_EQ((*row(after, uid))["seen"], true);
             EXPECT_EQ(after["categories"]["primary"]["unseen"].get<int>(),
                       before["categories"]["primary"]["unseen"].get<int>() - 1);
         }},
        {"opened", "INBOX", "",
         [](HttpClient &http, const std::string &, std::int64_t uid) {
             // Merely fetching the message must set its seen mark; no action is posted.
             ASSERT_EQ(http.get("/v1/folders/INBOX/messages/" + std::to_string(uid)).status, 200);
         },
         [](const nlohmann::json &, const nlohmann::json &after, std::int64_t uid) {
             ASSERT_NE(row(after, uid), nullptr);
             EXPECT_EQ((*row(after, uid))["seen"], true);
         }},
        {"whole list marked read", "INBOX", "",
         [](HttpClient &http, const std::string &, std::int64_t) { act(http, {{"action", "read"}, {"all", true}}); },
         [](const nlohmann::json &, const nlohmann::json &after, std::int64_t) {
             for (const auto &m : after["messages"])
                 EXPECT_EQ(m["seen"], true) << m["uid"];
             // The rows cover only what is on this page, while the count speaks for the category.
             EXPECT_EQ(after["categories"]["primary"]["unseen"], 0);
         }},
        {"flagged", "INBOX", "",
         [](HttpClient &http, const std::string &, std::int64_t uid) { act(http, {{"action", "flag"}, {"uids", {uid}}}); },
         [](const nlohmann::json &, const nlohmann::json &after, std::int64_t uid) {
             ASSERT_NE(row(after, uid), nullptr);
             EXPECT_EQ((*row(after, uid))["flagged"], true);
         }},
        {"archived", "INBOX", "",
         [](HttpClient &http, const std::string &, std::int64_t uid) { act(http, {{"action", "archive"}, {"uids", {uid}}}); },
         gone},
        {"moved", "INBOX", "",
         [](HttpClient &http, const std::string &, std::int64_t uid) {
             act(http, {{"action", "move"}, {"uids", {uid}}, {"to", "Junk"}});
         },
         gone},
        {"trashed", "INBOX", "",
         [](HttpClient &http, const std::string &, std::int64_t uid) { act(http, {{"action", "trash"}, {"uids", {uid}}}); },
         gone},
        {"arrived in the destination folder", "Archive", "",
         [](HttpClient &http, const std::string &, std::int64_t uid) { act(http, {{"action", "archive"}, {"uids", {uid}}}); },
         [](const nlohmann::json &before, const nlohmann::json &after, std::int64_t) {
             // The page watched starts out empty, so an empty answer must be renewed like a full
             // one.
             EXPECT_EQ(before["total"], 0);
             EXPECT_EQ(after["total"], 1);
             EXPECT_EQ(after["messages"][0]["subject"], "Mensagem 2");
         }},
        {"re-sorted by a sender rule", "INBOX", "category=primary",
         [](HttpClient &http, const std::string &, std::int64_t) {
             ASSERT_EQ(http.put("/v1/me/rules", {{"sender", "remetente@ostrel.test"}, {"category", "social"}}).status, 200);
         },
         [](const nlohmann::json &before, const nlohmann::json &after, std::int64_t) {
             // The rule has to reach mail already delivered: the three messages leave the primary
             // list, 3 to 0, and turn up in the social count.
             EXPECT_EQ(before["total"], 3);
             EXPECT_EQ(after["total"], 0);
             EXPECT_TRUE(after["messages"].empty());
             EXPECT_EQ(after["categories"]["social"]["total"], 3);
         }},
        {"tab added", "INBOX", "",
         [](HttpClient &http, const std::string &, std::int64_t) {
             // The PUT carries the complete list, so the present tabs are read first and the new
             // one is appended to them.
             auto tabs = http.get("/v1/me/tabs").json()["tabs"];
             tabs.push_back({{"name", "Avisos"}, {"icon", "label"}, {"color", "#8E24AA"}, {"hidden", false}});
             ASSERT_EQ(http.put("/v1/me/tabs", {{"tabs", tabs}}).status, 200);
         },
         [](const nlohmann::json &before, const nlohmann::json &after, std::int64_t) {
             // Also guards the next line, as taking the last element of an empty array is
             // undefined.
             ASSERT_EQ(after["tabs"].size(), before["tabs"].size() + 1);
             EXPECT_EQ(after["tabs"].back()["name"], "Avisos");
         }},
    };

    int n = 0;
    for (const auto &change : changes) {
        SCOPED_TRACE(change.name);
        // The counter gives "paginas0", "paginas1" and so on, so no row sees mail or settings left
        // by another and rows can be added in any position.
        const std::string email = "paginas" + std::to_string(n++) + "@ostrel.test";
        HttpClient http = freshAccount(email);
        // For the first row this gives "/v1/folders/INBOX/messages?page=1&page_size=50"; with an
        // empty query it ends at "page=1".
        const std::string page = std::string("/v1/folders/") + change.folder + "/messages?page=1"
                                 + (*change.query ? std::string("&") + change.query : std::string());
        // Read from INBOX even when another folder is watched, because the actions name messages
        // by their uid there.
        const auto newest = http.get("/v1/folders/INBOX/messages").json()["messages"][0]["uid"].get<std::int64_t>();

        const auto first = http.get(page);
        ASSERT_EQ(first.status, 200) << first.body;
        // Asked again, the same bytes.
        EXPECT_EQ(http.get(page).body, first.body);

        change.apply(http, email, newest);

        const auto after = http.get(page);
        ASSERT_EQ(after.status, 200) << after.body;
        // A page left as it was fails here, even if the row's own check looks only at a detail.
        EXPECT_NE(after.body, first.body);
        change.check(first.json(), after.json(), newest);
        // Byte for byte what a list never asked for before gives (blank search words list the
        // same messages).
        EXPECT_EQ(after.body, http.get(page + "&q=%20").body);
    }
}

TEST_F(FirstPagesTest, AKeptPageReachesOnlyThoseWhoMayReadTheMailbox)
{
    // The two inboxes end up with 3 and 4 messages, so a page served to the wrong account shows in
    // its total.
    HttpClient owner = freshAccount("dona@ostrel.test");
    HttpClient other = freshAccount("outra@ostrel.test");
    send("outra@ostrel.test", "Só da outra");
    engine->addMailbox("clube-paginas@ostrel.test", "senha-do-clube");
    send("clube-paginas@ostrel.test", "Do clube");

    // Same folder and parameters, different mailboxes: each its own page.
    const auto mine = owner.get("/v1/folders/INBOX/messages");
    const auto theirs = other.get("/v1/folders/INBOX/messages");
    ASSERT_EQ(mine.status, 200);
    ASSERT_EQ(theirs.status, 200);
    EXPECT_EQ(mine.json()["total"], 3);
    EXPECT_EQ(theirs.json()["total"], 4);
    // Asked again after both pages have been served, so one mailbox's page cannot have replaced
    // the other's unnoticed.
    EXPECT_EQ(owner.get("/v1/folders/INBOX/messages").body, mine.body);
    EXPECT_EQ(other.get("/v1/folders/INBOX/messages").body, theirs.body);

    const std::string club = "/v1/folders/INBOX/messages?mailbox=clube-paginas%40ostrel.test";
    // Linking a mailbox needs the id of a space to put it in; the account's first one serves.
    const std::string space = owner.get("/v1/me").json()["spaces"][0]["id"];
    ASSERT_EQ(owner.post("/v1/me/mailboxes", {{"email", "clube-paginas@ostrel.test"}, {"password", "senha-do-clube"}, {"space_id", space}, {"provider", "ostrel"}}).status, 200);
    const auto kept = owner.get(club);
    ASSERT_EQ(kept.status, 200) << kept.body;
    EXPECT_EQ(kept.json()["messages"][0]["subject"], "Do clube");
    // The second identical answer sets up the steps below: the refusals must hold for a page that
    // has already been served.
    EXPECT_EQ(owner.get(club).body, kept.body);

    // Not linked: refused, kept page or not.
    EXPECT_EQ(other.get(club).status, 403);

    // A changed mailbox password is asked for again before the page.
    std::string out;
    // Changed from the command line while the engine runs, so the link still holds the old
    // password at the next request.
    ASSERT_EQ(EngineProcess::run({"set-mailbox-password", "--db", engine->db(), "--email", "clube-paginas@ostrel.test", "--password", "nova-senha-clube"}, &out), 0) << out;
    const auto refused = owner.get(club);
    EXPECT_EQ(refused.status, 403);
    // The code tells this refusal, which a new password cures, from other answers with status 403.
    EXPECT_EQ(refused.json()["code"], "mailbox_password");
    ASSERT_EQ(owner.patch("/v1/me/mailboxes/clube-paginas%40ostrel.test", {{"password", "nova-senha-clube"}}).status, 200);
    // The mailbox itself has not changed, so the page comes back with the same bytes once the
    // password is right.
    EXPECT_EQ(owner.get(club).body, kept.body);

    // Unlinked: refused again.
    ASSERT_EQ(owner.del("/v1/me/mailboxes/clube-paginas%40ostrel.test").status, 200);
    EXPECT_EQ(owner.get(club).status, 403);

    // Signed out: no page at all.
    ASSERT_EQ(owner.post("/v1/auth/logout", nlohmann::json::object()).status, 200);
    // Without a session the answer is 401, not the 403 given to a signed-in account that lacks the
    // mailbox.
    EXPECT_EQ(owner.get("/v1/folders/INBOX/messages").status, 401);
}

} // namespace
