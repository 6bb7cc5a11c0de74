// Mailboxes on real IMAP servers: a private Dovecot laid out like Gmail or like a company
// server, with TLS from a CA made for the test, and the engine linking, syncing and writing
// back to it.
#include "support/engine_process.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "servers/mail_servers.h"
#include "support/sse_reader.h"

#include "engine/store/database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <thread>

using namespace ostrel::engine::test;
using namespace std::chrono_literals;

namespace {

const std::string kAccount = "maria@ostrel.test";
const std::string kAccountPassword = "senha-da-maria";
const std::string kGmail = "maria.silva@gmail.com";
const std::string kAppPassword = "abcdefghijklmnop";
// Tests kill an engine and start another on its database: on PostgreSQL the dead one's sync
// leases keep the mailboxes from the next until they run out (on SQLite they go at its start).
const std::vector<std::string> kShortLease = {"--sync-lease", "4"};

// Everything the engine's database holds, to look through: the bytes of the SQLite file and its
// write-ahead log, or every row of every table of the PostgreSQL database in its text form (a
// bytea in hex).
std::string storedBytes(const std::string &location)
{
    std::string bytes;
    if (!ScratchDatabase::usingPostgres()) {
        for (const char *suffix : {"", "-wal"}) {
            std::ifstream file(location + suffix, std::ios::binary);
            bytes.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        return bytes;
    }
    using ostrel::engine::Database;
    const auto db = Database::open(location, Database::Mode::ReadOnly);
    std::vector<std::string> tables;
    ostrel::engine::Statement &list = db->prepare("SELECT table_name FROM information_schema.tables "
                                                  "WHERE table_schema = current_schema() AND table_type = 'BASE TABLE'");
    while (list.step())
        tables.push_back(list.text(0));
    for (const std::string &table : tables) {
        auto rows = db->prepareOnce("SELECT CAST(t AS text) FROM \"" + table + "\" t");
        while (rows->step())
            bytes += rows->text(0) + "\n";
    }
    return bytes;
}

std::string hexOf(const std::string &text)
{
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : text)
        out += {digits[c >> 4], digits[c & 15]};
    return out;
}

struct Linked
{
    MailServers dovecot{true};
    EngineProcess engine;
    // A pointer because the client needs the engine's port, which is asked for after start. A test
    // that restarts the engine makes its own HttpClient and stops using link() and inbox(), which
    // go through this one.
    std::unique_ptr<HttpClient> http;
    std::string space;

    explicit Linked(bool withCa = true)
    {
        dovecot.addUser(kGmail, kAppPassword);
        engine.addAccount(kAccount, kAccountPassword);
        std::vector<std::string> options = {"--provider", "gmail=" + dovecot.imapsUrl() + ",smtps://localhost:1"};
        options.insert(options.end(), kShortLease.begin(), kShortLease.end());
        if (withCa) {
            options.push_back("--ca-file");
            options.push_back(dovecot.caFile());
        }
        engine.start(options);
        http = std::make_unique<HttpClient>(engine.port());
        http->login(kAccount, kAccountPassword);
        space = http->get("/v1/me").json()["spaces"][0]["id"].get<std::string>();
    }

    // Returns the whole result instead of asserting success, so tests can also check how a link is
    // refused.
    HttpResult link(const std::string &password)
    {
        return http->post("/v1/me/mailboxes",
                          {{"email", kGmail}, {"password", password}, {"space_id", space}, {"provider", "gmail"}});
    }

    // The status is not checked. An error object without "total" gives null there, which equals no
    // number, so a poll that compares the total tries again.
    nlohmann::json inbox()
    {
        return http->get("/v1/folders/INBOX/messages?mailbox=" + HttpClient::encode(kGmail)).json();
    }
};

} // namespace

TEST(Providers, LinkingChecksThePasswordWithTheServerAndMapsGmailFolders)
{
    Linked t;
    t.dovecot.deliver(kGmail, MailServers::message("ana@example.com", kGmail, "Primeira", "Olá", "one@example.com"));

    const auto wrong = t.link("senha-errada");
    EXPECT_EQ(wrong.status, 403);
    EXPECT_EQ(wrong.error(), "Endereço ou senha da caixa incorretos.");

    const auto linked = t.link(kAppPassword);
    ASSERT_EQ(linked.status, 200) << linked.body;
    const auto mailboxes = linked.json()["spaces"][0]["mailboxes"];
    ASSERT_EQ(mailboxes.size(), 2u);
    EXPECT_EQ(mailboxes[1]["email"], kGmail);
    EXPECT_EQ(mailboxes[1]["provider"], "gmail");

    // The folder list is there at once, with the roles of Gmail's special-use folders.
    const auto folders = t.http->get("/v1/folders?mailbox=" + HttpClient::encode(kGmail)).json()["folders"];
    std::map<std::string, std::string> roles;
    for (const auto &f : folders)
        roles[f["name"].get<std::string>()] = f.value("role", "");
    EXPECT_EQ(roles["INBOX"], "inbox");
    EXPECT_EQ(roles["[Gmail]/Sent Mail"], "sent");
    EXPECT_EQ(roles["[Gmail]/Trash"], "trash");
    EXPECT_EQ(roles["[Gmail]/Spam"], "junk");
    EXPECT_EQ(roles["[Gmail]/All Mail"], "all");
    EXPECT_EQ(folders[0]["name"], "INBOX");

    ASSERT_TRUE(eventually([&] { return t.inbox()["total"] == 1; })) << t.inbox().dump();
    EXPECT_EQ(t.inbox()["messages"][0]["subject"], "Primeira");

    // The password is kept sealed: not in the database in the clear.
    std::string out;
    EXPECT_NE(EngineProcess::run({"--version"}, &out), -1);
    const std::string bytes = storedBytes(t.engine.db());
    ASSERT_NE(bytes.find(kGmail), std::string::npos); // the mailbox is in what was read
    EXPECT_EQ(bytes.find(kAppPassword), std::string::npos);
    EXPECT_EQ(bytes.find(hexOf(kAppPassword)), std::string::npos);
}

TEST(Providers, UnreachableOrUntrustedServersAnswer502)
{
    {
        Linked t(false); // the engine does not trust the test's CA
        const auto untrusted = t.link(kAppPassword);
        EXPECT_EQ(untrusted.status, 502) << untrusted.body;
        EXPECT_NE(untrusted.error().find("conexão segura"), std::string::npos);
    }
    MailServers dovecot(true);
    EngineProcess engine;
    engine.addAccount(kAccount, kAccountPassword);
    // The engine's temporary files go to its own directory here, to be looked at after it is killed.
    const std::string tmp = engine.dir() + "/tmp";
    std::filesystem::create_directory(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    engine.start({"--provider", "gmail=imaps://localhost:1,smtps://localhost:1", "--ca-file", dovecot.caFile()});
    ::unsetenv("TMPDIR");
    HttpClient http(engine.port());
    http.login(kAccount, kAccountPassword);
    const std::string space = http.get("/v1/me").json()["spaces"][0]["id"].get<std::string>();
    const auto down = http.post("/v1/me/mailboxes",
                                {{"email", kGmail}, {"password", kAppPassword}, {"space_id", space}, {"provider", "gmail"}});
    EXPECT_EQ(down.status, 502);
    EXPECT_NE(down.error().find("Não foi possível falar com o servidor"), std::string::npos);

    // Killed, it leaves nothing behind there (its bundle of authorities included).
    engine.kill();
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST(Providers, NewMailIsPushedAndActionsReachTheServer)
{
    Linked t;
    // Three messages are there before linking. The test waits for all of them, so the first sync's
    // rows are in before the new message arrives and the total can go from 3 to 4.
    for (int i = 0; i < 3; ++i)
        t.dovecot.deliver(kGmail, MailServers::message("ana@example.com", kGmail, "Antiga " + std::to_string(i), "texto",
                                                       "old" + std::to_string(i) + "@example.com"));
    ASSERT_EQ(t.link(kAppPassword).status, 200);
    ASSERT_TRUE(eventually([&] { return t.inbox()["total"] == 3; })) << t.inbox().dump();

    // Delivered while the engine idles on the inbox: an event, then the row.
    SseReader events(t.engine.port(), "/v1/events?mailbox=" + HttpClient::encode(kGmail), t.http->token);
    // The stream is open before the message is delivered; opened afterwards, it could miss the
    // event.
    ASSERT_EQ(events.status(), 200);
    std::this_thread::sleep_for(500ms); // let the worker settle into IDLE
    t.dovecot.deliver(kGmail, MailServers::message("bia@example.com", kGmail, "Nova", "chegou agora", "new@example.com"));
    bool sawInbox = false;
    // Events of other kinds or for other folders may come first, so up to ten are read until one
    // names the inbox. Five seconds without an event ends the test.
    for (int i = 0; i < 10 && !sawInbox; ++i) {
        const auto e = events.next(5s);
        ASSERT_TRUE(e.has_value()) << "no event for the delivered message";
        sawInbox = e->name == "mailbox" && e->data.find("INBOX") != std::string::npos;
    }
    ASSERT_TRUE(eventually([&] { return t.inbox()["total"] == 4; }));
    const auto page = t.inbox();
    // Rows come newest first, so the new message is at index 0 and the old ones follow it.
    EXPECT_EQ(page["messages"][0]["subject"], "Nova");
    const auto uid = page["messages"][0]["uid"].get<std::int64_t>();

    // Reading fetches the text if the background has not yet; it marks the message seen there.
    const auto opened = t.http->get("/v1/folders/INBOX/messages/" + std::to_string(uid) + "?mailbox=" + HttpClient::encode(kGmail));
    ASSERT_EQ(opened.status, 200);
    EXPECT_NE(opened.json()["text"].get<std::string>().find("chegou agora"), std::string::npos);
    // The search index follows a synced folder: the text fetched later, and moves below.
    const auto found = [&](const std::string &folder, const std::string &q) {
        return t.http->get("/v1/folders/" + HttpClient::encode(folder) + "/messages?mailbox=" + HttpClient::encode(kGmail)
                           + "&q=" + HttpClient::encode(q))
            .json()
            .value("total", -1);
    };
    // Each old subject starts with "Antiga" and is found by "antiga", so the search also ignores
    // case.
    EXPECT_EQ(found("INBOX", "chegou"), 1);
    EXPECT_EQ(found("INBOX", "antiga"), 3);
    const std::string actions = "/v1/folders/INBOX/messages/actions?mailbox=" + HttpClient::encode(kGmail);
    ASSERT_EQ(t.http->post(actions, {{"action", "flag"}, {"uids", {uid}}}).status, 200);
    // Two changes are expected on the server: \Seen from opening the message above and \Flagged
    // from the action. Both are polled, because the engine may answer before the server has them.
    EXPECT_TRUE(eventually([&] {
        const auto flags = t.dovecot.fetch(kGmail, "INBOX", "flags");
        return flags.find("\\Flagged") != std::string::npos && flags.find("\\Seen") != std::string::npos;
    })) << t.dovecot.fetch(kGmail, "INBOX", "flags");

    // Trash moves it on the server; deleting from the trash removes it there for good.
    const auto second = page["messages"][1]["uid"].get<std::int64_t>();
    ASSERT_EQ(t.http->post(actions, {{"action", "trash"}, {"uids", {second}}}).status, 200);
    // Both folders are checked, since a copy without a removal would leave four messages in the
    // inbox. Four less the moved one is three.
    EXPECT_TRUE(eventually([&] { return t.dovecot.count(kGmail, "[Gmail]/Trash") == 1 && t.dovecot.count(kGmail, "INBOX") == 3; }));
    const std::string trash = "/v1/folders/" + HttpClient::encode("[Gmail]/Trash") + "/messages";
    const auto trashed = t.http->get(trash + "?mailbox=" + HttpClient::encode(kGmail)).json();
    ASSERT_EQ(trashed["total"], 1) << trashed.dump();
    EXPECT_EQ(found("[Gmail]/Trash", "antiga"), 1);
    EXPECT_EQ(found("INBOX", "antiga"), 2);
    // IMAP uids belong to one folder, so the moved message has to be looked up again in the trash;
    // its inbox uid would not name it there.
    const auto inTrash = trashed["messages"][0]["uid"].get<std::int64_t>();
    // The action is the same "trash" as before. It is the folder it is asked in that turns a move
    // into a removal.
    ASSERT_EQ(t.http->post(trash + "/actions?mailbox=" + HttpClient::encode(kGmail), {{"action", "trash"}, {"uids", {inTrash}}}).status, 200);
    EXPECT_TRUE(eventually([&] { return t.dovecot.count(kGmail, "[Gmail]/Trash") == 0; }));
    // Nothing came back or doubled in the meantime.
    std::this_thread::sleep_for(1s);
    // Three old messages and one new one, less the one moved to the trash, leave three.
    EXPECT_EQ(t.inbox()["total"], 3);
}

TEST(Providers, APasswordChangedAtTheProviderAsksForTheNewOne)
{
    Linked t;
    ASSERT_EQ(t.link(kAppPassword).status, 200);
    // The provider now takes another password; the engine learns it at its next login.
    t.dovecot.setPassword(kGmail, "nova-senha-de-app");
    // Waits until the server really refuses the old password. Restarting the engine sooner could
    // let it log in once more with the old one and stay connected.
    ASSERT_TRUE(eventually([&] { return !t.dovecot.accepts(kGmail, kAppPassword); }));
    // The restart drops the open connections, so the engine has to log in again with the password
    // it stored.
    t.engine.stop();
    t.engine.start({"--provider", "gmail=" + t.dovecot.imapsUrl() + ",smtps://localhost:1", "--ca-file",
                     t.dovecot.caFile(), "--keepalive", "1"});
    HttpClient http(t.engine.port());
    http.login(kAccount, kAccountPassword);
    const std::string folders = "/v1/folders?mailbox=" + HttpClient::encode(kGmail);
    // The refusal becomes known when a background login fails, so the folder list is polled until
    // its answer carries the code. Before that there is no code, and the default of an empty
    // string keeps the poll going.
    ASSERT_TRUE(eventually([&] { return http.get(folders).json().value("code", "") == "mailbox_password"; }, 60s))
        << http.get(folders).body;
    SseReader after(t.engine.port(), "/v1/events?mailbox=" + HttpClient::encode(kGmail), http.token);
    EXPECT_EQ(after.status(), 403);
    // The new password is checked with the server before it is accepted: a wrong one gets 403, and
    // the mailbox can still be repaired by the next call.
    EXPECT_EQ(http.patch("/v1/me/mailboxes/" + HttpClient::encode(kGmail), {{"password", "errada"}}).status, 403);
    ASSERT_EQ(http.patch("/v1/me/mailboxes/" + HttpClient::encode(kGmail), {{"password", "nova-senha-de-app"}}).status, 200);
    // Not polled: the folder list has to work as soon as the new password is accepted.
    EXPECT_EQ(http.get(folders).status, 200);
    // The worker goes on with the new password: mail delivered now shows.
    t.dovecot.deliver(kGmail, MailServers::message("ana@example.com", kGmail, "Depois", "texto", "after@example.com"));
    // Dovecot slows every login from an address that failed a few (its auth penalty): be patient.
    EXPECT_TRUE(eventually([&] {
        return http.get("/v1/folders/INBOX/messages?mailbox=" + HttpClient::encode(kGmail)).json().value("total", 0) == 1;
    }, 60s)) << http.get("/v1/folders/INBOX/messages?mailbox=" + HttpClient::encode(kGmail)).body;
}

TEST(Providers, ACompanyDomainLivesOnItsOwnServerWithSTARTTLS)
{
    MailServers servers(false); // INBOX. prefix, no special-use flags
    const std::string me = "joao@empresa.test";
    servers.addUser(me, "senha-do-joao");
    servers.deliver(me, MailServers::message("ana@empresa.test", me, "Relatório", "Segue o relatório.", "r1@empresa.test"));
    EngineProcess engine;
    engine.addAccount(kAccount, kAccountPassword);
    // The server is chosen by the domain of the address, so the link below sends an empty
    // provider. The IMAP URL is the STARTTLS one, where the connection begins in plain text and is
    // then upgraded, unlike the imaps URL of the Gmail tests.
    engine.start({"--domain", "empresa.test=" + servers.imapStarttlsUrl() + ",smtp://localhost:1", "--ca-file",
                  servers.caFile()});
    HttpClient http(engine.port());
    http.login(kAccount, kAccountPassword);
    const std::string space = http.get("/v1/me").json()["spaces"][0]["id"].get<std::string>();
    const auto linked = http.post("/v1/me/mailboxes", {{"email", me}, {"password", "senha-do-joao"}, {"space_id", space}, {"provider", ""}});
    ASSERT_EQ(linked.status, 200) << linked.body;
    EXPECT_EQ(linked.json()["spaces"][0]["mailboxes"][1]["provider"], "");
    // Roles by name where the server has no special-use flags.
    std::map<std::string, std::string> roles;
    const auto folders = http.get("/v1/folders?mailbox=" + HttpClient::encode(me)).json()["folders"];
    for (const auto &f : folders)
        roles[f["name"].get<std::string>()] = f.value("role", "");
    EXPECT_EQ(roles["INBOX.Sent"], "sent");
    EXPECT_EQ(roles["INBOX.Trash"], "trash");
    EXPECT_EQ(roles["INBOX.Archive"], "archive");
    const std::string inbox = "/v1/folders/INBOX/messages?mailbox=" + HttpClient::encode(me);
    ASSERT_TRUE(eventually([&] { return http.get(inbox).json()["total"] == 1; }));
    // Archive moves it into INBOX.Archive on the server.
    const auto uid = http.get(inbox).json()["messages"][0]["uid"].get<std::int64_t>();
    ASSERT_EQ(http.post("/v1/folders/INBOX/messages/actions?mailbox=" + HttpClient::encode(me), {{"action", "archive"}, {"uids", {uid}}}).status, 200);
    // Checking both counts tells a move from a copy: one message in the archive and none left in
    // the inbox.
    EXPECT_TRUE(eventually([&] { return servers.count(me, "INBOX.Archive") == 1 && servers.count(me, "INBOX") == 0; }));
}

TEST(Providers, AnActionOwedToADownServerSurvivesAKilledEngine)
{
    Linked t;
    t.dovecot.deliver(kGmail, MailServers::message("ana@example.com", kGmail, "Guardada", "texto", "kept@example.com"));
    ASSERT_EQ(t.link(kAppPassword).status, 200);
    ASSERT_TRUE(eventually([&] { return t.inbox()["total"] == 1; }));
    const auto uid = t.inbox()["messages"][0]["uid"].get<std::int64_t>();

    // The server goes away; the user's star is taken at once and owed to the server.
    t.dovecot.stop();
    const std::string actions = "/v1/folders/INBOX/messages/actions?mailbox=" + HttpClient::encode(kGmail);
    ASSERT_EQ(t.http->post(actions, {{"action", "flag"}, {"uids", {uid}}}).status, 200);
    EXPECT_EQ(t.inbox()["messages"][0]["flagged"], true);
    t.engine.kill(); // nothing of a clean shutdown runs

    t.dovecot.start();
    t.engine.start({"--provider", "gmail=" + t.dovecot.imapsUrl() + ",smtps://localhost:1", "--ca-file", t.dovecot.caFile(),
                    kShortLease[0], kShortLease[1]});
    HttpClient http(t.engine.port());
    http.login(kAccount, kAccountPassword);
    EXPECT_TRUE(eventually([&] { return t.dovecot.fetch(kGmail, "INBOX", "flags").find("\\Flagged") != std::string::npos; }))
        << t.dovecot.fetch(kGmail, "INBOX", "flags");
    // Still one copy, still starred.
    const auto page = http.get("/v1/folders/INBOX/messages?mailbox=" + HttpClient::encode(kGmail)).json();
    EXPECT_EQ(page["total"], 1);
    EXPECT_EQ(page["messages"][0]["flagged"], true);
}

TEST(Providers, MailSentFromAProviderMailboxGoesOutThroughItsSmtpServer)
{
    MailServers servers(false);
    if (!servers.startSmtp())
        GTEST_SKIP() << "a private Postfix needs root";
    const std::string me = "joao@empresa.test";
    const std::string colleague = "ana@empresa.test";
    // Both people have mailboxes on the same private server, so delivery can be checked from the
    // recipient's side as well as the sender's.
    servers.addUser(me, "senha-do-joao");
    servers.addUser(colleague, "senha-da-ana");
    servers.deliver(me, MailServers::message(colleague, me, "Proposta", "Pode revisar?", "pedido@empresa.test"));
    EngineProcess engine;
    engine.addAccount(kAccount, kAccountPassword);
    engine.start({"--domain", "empresa.test=" + servers.imapStarttlsUrl() + "," + servers.submissionUrl(), "--ca-file",
                  servers.caFile()});
    HttpClient http(engine.port());
    http.login(kAccount, kAccountPassword);
    const std::string space = http.get("/v1/me").json()["spaces"][0]["id"].get<std::string>();
    ASSERT_EQ(http.post("/v1/me/mailboxes", {{"email", me}, {"password", "senha-do-joao"}, {"space_id", space}, {"provider", ""}}).status,
              200);
    const std::string q = "?mailbox=" + HttpClient::encode(me);
    ASSERT_TRUE(eventually([&] { return http.get("/v1/folders/INBOX/messages" + q).json()["total"] == 1; }));
    // The reply names its original by folder and uid. The engine has to turn that into the
    // Message-ID, which is checked in the In-Reply-To header of the message that arrives.
    const auto original = http.get("/v1/folders/INBOX/messages" + q).json()["messages"][0]["uid"].get<std::int64_t>();

    // A reply with an attachment: AUTH and STARTTLS on the submission port, delivered to the
    // colleague by the server, and a copy kept in the mailbox's own Sent folder there.
    const auto sent = http.post("/v1/send" + q, {{"to", {{{"name", "Ana"}, {"email", colleague}}}},
                                                 {"subject", "Re: Proposta"},
                                                 {"text", "Revisado, segue anexo."},
                                                 {"reply_to", {{"folder", "INBOX"}, {"uid", original}}},
                                                 {"attachments", {{{"filename", "notas.txt"}, {"content_type", "text/plain"}, {"data", "b2zDoQ=="}}}}});
    ASSERT_EQ(sent.status, 200) << sent.body;
    ASSERT_TRUE(eventually([&] { return servers.count(colleague, "INBOX") == 1; }, 30s));
    const auto arrived = servers.fetch(colleague, "INBOX", "hdr.subject hdr.in-reply-to body.text");
    EXPECT_NE(arrived.find("hdr.subject: Re: Proposta"), std::string::npos) << arrived;
    EXPECT_NE(arrived.find("in-reply-to: <pedido@empresa.test>"), std::string::npos) << arrived;
    EXPECT_NE(arrived.find("filename=notas.txt"), std::string::npos) << arrived;
    EXPECT_TRUE(eventually([&] { return servers.count(me, "INBOX.Sent") == 1; }, 30s));
    // The engine's own Sent shows the one copy, before and after the server's copy is synced back.
    const std::string sentFolder = "/v1/folders/" + HttpClient::encode("INBOX.Sent") + "/messages" + q;
    // The total is one right after the send, without polling. Two seconds later it must still be
    // one: had the server's copy been taken for a new message, it would be two.
    EXPECT_EQ(http.get(sentFolder).json()["total"], 1);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(http.get(sentFolder).json()["total"], 1);
    EXPECT_EQ(servers.count(me, "INBOX.Sent"), 1);

    // A send the server cannot take is an error, and nothing is filed as sent.
    servers.stopSmtp();
    const auto refused = http.post("/v1/send" + q, {{"to", {{{"name", "Ana"}, {"email", colleague}}}}, {"subject", "Não vai"}, {"text", "x"}});
    EXPECT_EQ(refused.status, 502) << refused.body;
    EXPECT_EQ(http.get(sentFolder).json()["total"], 1);
    // A password changed at the provider asks for the new one, as the IMAP side does.
    ASSERT_TRUE(servers.startSmtp());
    // SMTP is running again before the password changes, so the next refusal is about the password
    // and not about an unreachable server: 403 this time, not 502.
    servers.setPassword(me, "outra-senha");
    ASSERT_TRUE(eventually([&] { return !servers.accepts(me, "senha-do-joao"); }));
    const auto denied = http.post("/v1/send" + q, {{"to", {{{"name", "Ana"}, {"email", colleague}}}}, {"subject", "Também não"}, {"text", "x"}});
    EXPECT_EQ(denied.status, 403) << denied.body;
    // The colleague still has just the first message, so neither failed send got through.
    EXPECT_EQ(servers.count(colleague, "INBOX"), 1);
}

TEST(Providers, GmailFilesSentMailItselfSoNoCopyIsAppended)
{
    MailServers servers(true);
    if (!servers.startSmtp())
        GTEST_SKIP() << "a private Postfix needs root";
    const std::string friendAddress = "bia.souza@gmail.com";
    servers.addUser(kGmail, kAppPassword);
    servers.addUser(friendAddress, "outra");
    EngineProcess engine;
    engine.addAccount(kAccount, kAccountPassword);
    engine.start({"--provider", "gmail=" + servers.imapsUrl() + "," + servers.smtpsUrl(), "--ca-file", servers.caFile()});
    HttpClient http(engine.port());
    http.login(kAccount, kAccountPassword);
    const std::string space = http.get("/v1/me").json()["spaces"][0]["id"].get<std::string>();
    ASSERT_EQ(http.post("/v1/me/mailboxes", {{"email", kGmail}, {"password", kAppPassword}, {"space_id", space}, {"provider", "gmail"}}).status,
              200);
    const std::string q = "?mailbox=" + HttpClient::encode(kGmail);
    const auto sent = http.post("/v1/send" + q, {{"to", {{{"name", "Bia"}, {"email", friendAddress}}}}, {"subject", "Oi"}, {"text", "Tudo bem?"}});
    ASSERT_EQ(sent.status, 200) << sent.body;
    ASSERT_TRUE(eventually([&] { return servers.count(friendAddress, "INBOX") == 1; }, 30s));
    // The engine lists the sent message in its own view straight away, although it uploads
    // nothing.
    EXPECT_EQ(http.get("/v1/folders/" + HttpClient::encode("[Gmail]/Sent Mail") + "/messages" + q).json()["total"], 1);
    // The provider keeps its own copy of what it sent; the engine does not add a second one.
    std::this_thread::sleep_for(2s);
    // The private server does not file sent mail by itself as Gmail does, so a count of zero shows
    // that the engine appended no copy. The sleep gives a late append time to appear.
    EXPECT_EQ(servers.count(kGmail, "[Gmail]/Sent Mail"), 0);
}

namespace {

// Every subject of a folder, page after page.
std::multiset<std::string> subjectsOf(HttpClient &http, const std::string &mailbox)
{
    // A multiset keeps repeated subjects, so a message stored twice can be seen by the caller.
    std::multiset<std::string> all;
    // Pages count from 1 and hold up to 200 rows, so 400 messages take two requests.
    for (int page = 1;; ++page) {
        const auto body = http.get("/v1/folders/INBOX/messages?page_size=200&page=" + std::to_string(page) + "&mailbox="
                                   + HttpClient::encode(mailbox))
                              .json();
        for (const auto &m : body["messages"])
            all.insert(m["subject"].get<std::string>());
        // Stops once as many rows as the reported total have been read. The check for an empty
        // page ends the loop when the total promises more rows than the pages deliver.
        if (body["messages"].empty() || static_cast<int>(all.size()) >= body["total"].get<int>())
            return all;
    }
}

} // namespace

TEST(Providers, NothingIsLostOrDoubledWhenTheServerOrTheEngineGoesDownMidSync)
{
    Linked t;
    constexpr int kCount = 400;
    std::vector<std::string> raws;
    // The oldest is larger than one read of the sync brings: its header comes first, its text
    // (the word at its very end) in a second read.
    std::string large;
    while (large.size() < 300 * 1024)
        large += "linha de enchimento do pedido grande\r\n";
    for (int i = 0; i < kCount; ++i)
        raws.push_back(MailServers::message("loja@example.com", kGmail, "Pedido " + std::to_string(i),
                                            i == 0 ? large + "a palavra quindim só aqui" : "texto", "p" + std::to_string(i) + "@example.com"));
    t.dovecot.deliverMany(kGmail, raws);
    ASSERT_EQ(t.link(kAppPassword).status, 200);

    // The server restarts while the first batches come in; then the engine dies with no warning
    // once the headers are in, while the texts still come in behind them.
    t.dovecot.stop();
    std::this_thread::sleep_for(1s);
    t.dovecot.start();
    eventually([&] { return t.inbox().value("total", 0) > 50; }, 20s);
    t.engine.kill();
    t.engine.start({"--provider", "gmail=" + t.dovecot.imapsUrl() + ",smtps://localhost:1", "--ca-file", t.dovecot.caFile(),
                    kShortLease[0], kShortLease[1]});
    HttpClient http(t.engine.port());
    http.login(kAccount, kAccountPassword);
    const std::string inbox = "/v1/folders/INBOX/messages?mailbox=" + HttpClient::encode(kGmail);
    ASSERT_TRUE(eventually([&] { return http.get(inbox).json().value("total", 0) == kCount; }, 60s)) << http.get(inbox).body;
    const auto subjects = subjectsOf(http, kGmail);
    EXPECT_EQ(subjects.size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(std::set<std::string>(subjects.begin(), subjects.end()).size(), static_cast<std::size_t>(kCount));
    // The texts come in behind, the oldest last: search finds a word of the oldest message.
    EXPECT_TRUE(eventually([&] { return http.get(inbox + "&q=quindim").json().value("total", 0) == 1; }, 60s))
        << http.get(inbox + "&q=quindim").body;
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(http.get(inbox).json()["total"], kCount);
}

TEST(Providers, ALargeAttachmentStaysOnTheServerUntilTheMessageIsOpened)
{
    Linked t;
    std::string pdf;
    for (int i = 0; i < 600 * 1024; ++i)
        pdf += static_cast<char>((i * 7) % 251);
    static const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (std::size_t i = 0; i < pdf.size(); i += 3) {
        const auto byte = [&](std::size_t k) { return k < pdf.size() ? static_cast<unsigned char>(pdf[k]) : 0u; };
        const unsigned n = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        encoded += digits[(n >> 18) & 63];
        encoded += digits[(n >> 12) & 63];
        encoded += i + 1 < pdf.size() ? digits[(n >> 6) & 63] : '=';
        encoded += i + 2 < pdf.size() ? digits[n & 63] : '=';
        if ((i / 3 + 1) % 19 == 0)
            encoded += "\r\n";
    }
    t.dovecot.deliver(kGmail,
                      "From: ana@example.com\r\nTo: " + kGmail + "\r\nSubject: Contrato\r\nMessage-ID: <contrato@example.com>\r\n"
                      "Date: Wed, 16 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
                      "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                      "O contrato da jabuticaba segue em anexo, com a revis=E3o.\r\n--b1\r\n"
                      "Content-Type: application/pdf; name=\"contrato.pdf\"\r\n"
                      "Content-Disposition: attachment; filename=\"contrato.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                      + encoded + "\r\n--b1--\r\n");
    ASSERT_EQ(t.link(kAppPassword).status, 200);
    const std::string inbox = "/v1/folders/INBOX/messages?mailbox=" + HttpClient::encode(kGmail);
    // Its text is read on its own and searchable (decoded from its charset), its attachment not
    // fetched: the engine holds the header block and the text, far less than the message.
    ASSERT_TRUE(eventually([&] { return t.http->get(inbox + "&q=revisao").json().value("total", 0) == 1; }, 30s))
        << t.http->get(inbox + "&q=revisao").body;
    const auto row = t.inbox()["messages"][0];
    EXPECT_EQ(row["has_attachments"], true);
    EXPECT_NE(row["snippet"].get<std::string>().find("jabuticaba"), std::string::npos) << row.dump();
    {
        using ostrel::engine::Database;
        const auto db = Database::open(t.engine.db(), Database::Mode::ReadOnly);
        ostrel::engine::Statement &st = db->prepare("SELECT body_pending, length(raw), size FROM messages WHERE subject = 'Contrato'");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.integer(0), 2);
        EXPECT_LT(st.integer(1), 4096);
        EXPECT_GT(st.integer(2), 600 * 1024); // the server's size of the whole message
    }

    // Opening it brings the whole message: the attachment is listed and downloads intact.
    const auto uid = std::to_string(row["uid"].get<std::int64_t>());
    const auto opened = t.http->get("/v1/folders/INBOX/messages/" + uid + "?mailbox=" + HttpClient::encode(kGmail));
    ASSERT_EQ(opened.status, 200);
    EXPECT_NE(opened.json()["text"].get<std::string>().find("revisão"), std::string::npos);
    ASSERT_EQ(opened.json()["attachments"].size(), 1u) << opened.body;
    EXPECT_EQ(opened.json()["attachments"][0]["filename"], "contrato.pdf");
    const auto file = t.http->get("/v1/folders/INBOX/messages/" + uid + "/attachments/0?mailbox=" + HttpClient::encode(kGmail));
    ASSERT_EQ(file.status, 200);
    EXPECT_TRUE(file.body == pdf) << file.body.size();
}

TEST(Providers, ADroppedIdleConnectionIsMadeAgain)
{
    Linked t;
    ASSERT_EQ(t.link(kAppPassword).status, 200);
    t.dovecot.deliver(kGmail, MailServers::message("ana@example.com", kGmail, "Antes", "texto", "before@example.com"));
    ASSERT_TRUE(eventually([&] { return t.inbox()["total"] == 1; }));
    std::this_thread::sleep_for(500ms); // idling on the inbox
    t.dovecot.kick(kGmail);
    // Delivered right after the connection is cut, when the engine may not be listening.
    // Reconnecting is not enough: it also has to look for what arrived in between.
    t.dovecot.deliver(kGmail, MailServers::message("ana@example.com", kGmail, "Depois", "texto", "after@example.com"));
    EXPECT_TRUE(eventually([&] { return t.inbox()["total"] == 2; }, 30s)) << t.inbox().dump();
    EXPECT_EQ(t.inbox()["messages"][0]["subject"], "Depois");
    // Removed by another client while new mail comes: the one goes, the other shows.
    t.dovecot.expunge(kGmail, "INBOX", "Antes");
    t.dovecot.deliver(kGmail, MailServers::message("ana@example.com", kGmail, "Mais uma", "texto", "more@example.com"));
    // The total is two before and after, as one message goes and one comes. The subjects are
    // compared too, otherwise the old state would pass.
    EXPECT_TRUE(eventually([&] {
        const auto page = t.inbox();
        return page["total"] == 2 && page["messages"][0]["subject"] == "Mais uma" && page["messages"][1]["subject"] == "Depois";
    }, 30s)) << t.inbox().dump();
}

TEST(Providers, MailForAddressesTheEngineDoesNotHoldGoesOutThroughTheRelay)
{
    MailServers servers(false);
    if (!servers.startSmtp())
        GTEST_SKIP() << "a private Postfix needs root";
    const std::string outside = "joao@empresa.test";
    servers.addUser(outside, "senha-do-joao");
    // The engine logs in to the relay as this user, who is neither the sender nor a recipient of
    // the messages.
    servers.addUser("envio@empresa.test", "senha-do-relay");
    const std::string secret = servers.dir() + "/relay.pw";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the engine starts. The line break after the password is not part of it.
    std::ofstream(secret) << "senha-do-relay\n";
    EngineProcess engine;
    engine.addAccount(kAccount, kAccountPassword);
    engine.addAccount("carla@ostrel.test", "senha-da-carla");
    // Kept in a vector because the engine is started again later and must get the same relay
    // settings.
    const std::vector<std::string> relay = {"--relay", servers.submissionUrl(), "--relay-user", "envio@empresa.test",
                                            "--relay-password-file", secret, "--ca-file", servers.caFile()};
    engine.start(relay);
    HttpClient http(engine.port());
    http.login(kAccount, kAccountPassword);
    auto send = [&](const std::string &subject) {
        return http.post("/v1/send", {{"to", {{{"name", "João"}, {"email", outside}}, {{"name", "Carla"}, {"email", "carla@ostrel.test"}}}},
                                      {"subject", subject},
                                      {"text", "Olá."}});
    };
    // Gives -1 when the answer has no total, so an error is not taken for an empty folder.
    auto total = [&](HttpClient &client, const std::string &folder) {
        return client.get("/v1/folders/" + folder + "/messages").json().value("total", -1);
    };

    // One recipient outside, one inside: each gets it their way, the sender's copy in Sent.
    ASSERT_EQ(send("Proposta").status, 200);
    EXPECT_TRUE(eventually([&] { return servers.count(outside, "INBOX") == 1; }, 30s));
    EXPECT_NE(servers.fetch(outside, "INBOX", "hdr.subject").find("Proposta"), std::string::npos);
    HttpClient carla(engine.port());
    carla.login("carla@ostrel.test", "senha-da-carla");
    // Not polled, unlike the outside recipient: local delivery does not wait for the relay.
    EXPECT_EQ(total(carla, "INBOX"), 1);
    EXPECT_EQ(total(http, "Sent"), 1);

    // The relay is down: the send is taken and waits in the database, through a killed engine,
    // until the relay is back.
    servers.stopSmtp();
    ASSERT_EQ(send("Na fila").status, 200);
    // Gives the engine time to try the stopped relay and fail before it is killed.
    std::this_thread::sleep_for(500ms);
    engine.kill();
    ASSERT_TRUE(servers.startSmtp());
    engine.start(relay);
    EXPECT_TRUE(eventually([&] { return servers.count(outside, "INBOX") == 2; }, 30s));
    HttpClient carlaAfter(engine.port());
    carlaAfter.login("carla@ostrel.test", "senha-da-carla");
    // Two messages and not three: resuming the queued send must not deliver to the inside
    // recipient a second time.
    EXPECT_EQ(total(carlaAfter, "INBOX"), 2);

    // What the relay has not taken by the time to give up comes back to the sender.
    servers.stopSmtp();
    engine.stop();
    // A copy of the relay options with a short time to give up, so the test does not have to wait
    // for the default.
    std::vector<std::string> impatient = relay;
    impatient.insert(impatient.end(), {"--relay-give-up-after", "2"});
    engine.start(impatient);
    HttpClient again(engine.port());
    again.login(kAccount, kAccountPassword);
    ASSERT_EQ(again.post("/v1/send", {{"to", {{{"name", "João"}, {"email", outside}}}}, {"subject", "Sem volta"}, {"text", "x"}}).status, 200);
    // No message in this test is addressed to the sender, so the first one in that inbox is the
    // notice of failed delivery.
    ASSERT_TRUE(eventually([&] { return total(again, "INBOX") == 1; }, 30s));
    const auto notice = again.get("/v1/folders/INBOX/messages").json()["messages"][0];
    EXPECT_EQ(notice["subject"], "Não entregue: Sem volta");
    const auto opened = again.get("/v1/folders/INBOX/messages/" + std::to_string(notice["uid"].get<std::int64_t>())).json();
    // The notice must name the address that was not reached, so the sender knows who did not get
    // the message.
    EXPECT_NE(opened["text"].get<std::string>().find(outside), std::string::npos) << opened.dump();
    // Still the two earlier messages: the one given up on was not delivered as well.
    EXPECT_EQ(servers.count(outside, "INBOX"), 2);
}
